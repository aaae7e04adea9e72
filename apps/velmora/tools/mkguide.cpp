// Writes the Velmora user's guide as a PDF from its plain text:
//   velmora-mkguide GUIDE.txt OUT.pdf
// A line starting with "# " is a heading; a blank line ends a paragraph.
#include <QFile>
#include <QGuiApplication>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: velmora-mkguide GUIDE.txt OUT.pdf\n", stderr);
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "velmora-mkguide: %s cannot be read\n", argv[1]);
        return 1;
    }
    QString html = "<html><body style='font-family: sans-serif'>";
    QString paragraph;
    auto flush = [&] {
        if (!paragraph.isEmpty()) html += "<p>" + paragraph.toHtmlEscaped() + "</p>";
        paragraph.clear();
    };
    for (const QString& line : QString::fromUtf8(in.readAll()).split('\n')) {
        if (line.startsWith("# ")) {
            flush();
            html += "<h2>" + line.mid(2).toHtmlEscaped() + "</h2>";
        } else if (line.trimmed().isEmpty()) {
            flush();
        } else {
            paragraph += (paragraph.isEmpty() ? "" : " ") + line.trimmed();
        }
    }
    flush();
    html += "</body></html>";
    QPdfWriter pdf(QString::fromLocal8Bit(argv[2]));
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setTitle("Velmora User's Guide");
    pdf.setCreator("velmora-mkguide");
    QTextDocument document;
    document.setHtml(html);
    document.setPageSize(QSizeF(pdf.width(), pdf.height()));
    document.print(&pdf);
    return QFile::exists(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
