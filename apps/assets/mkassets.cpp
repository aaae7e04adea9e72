// Draws the programs' pictures into PNG files:
//   norvik-mkassets FOLDER NAME...
// Each picture is painted from code here, the same on every run.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

namespace {

// Concentric ridge arcs round `centre`, clipped to `area`: a stylised print.
void DrawRidges(QPainter& p, const QRectF& area, QPointF centre, double spacing, const QColor& ridge) {
    QRandomGenerator noise(129);
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(area, area.width() / 3, area.height() / 4);
    p.setClipPath(clip);
    QPen pen(ridge, spacing * 0.45, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    for (int ring = 1; ring < 30; ++ring) {
        const double rx = ring * spacing, ry = ring * spacing * 1.35;
        QPainterPath arc;
        for (int step = 0; step <= 72; ++step) {
            const double a = step * 2 * M_PI / 72;
            const double wobble = 1 + 0.025 * std::sin(3 * a + ring) + 0.01 * (noise.bounded(100) - 50) / 50.0;
            const QPointF point(centre.x() + rx * wobble * std::cos(a), centre.y() - ry * wobble * std::sin(a));
            step == 0 ? arc.moveTo(point) : arc.lineTo(point);
        }
        p.drawPath(arc);
    }
    p.restore();
}

// The set-up program's side picture (162 x 345): a night-blue field, the
// sensor and a print on it.
QImage SidePicture() {
    QImage image(162, 345, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, image.height());
    sky.setColorAt(0, QColor(0, 0, 96));
    sky.setColorAt(1, QColor(0, 64, 192));
    p.fillRect(image.rect(), sky);
    const QRectF body(31, 150, 100, 150);
    p.setPen(QPen(QColor(20, 20, 40), 2));
    p.setBrush(QColor(60, 60, 80));
    p.drawRoundedRect(body, 14, 14);
    const QRectF window(51, 175, 60, 60);
    p.setBrush(QColor(200, 200, 210));
    p.drawRect(window);
    DrawRidges(p, window.adjusted(2, 2, -2, -2), window.center() + QPointF(0, 6), 4.2, QColor(60, 60, 90));
    p.setPen(QPen(QColor(120, 200, 255), 3));
    p.drawLine(QPointF(61, 262), QPointF(101, 262));
    DrawRidges(p, QRectF(36, 20, 90, 110), QPointF(81, 80), 5.5, QColor(130, 170, 255, 200));
    return image;
}

const std::map<QString, std::function<QImage()>> kPictures = {
    {"side129", SidePicture},
};

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fputs("usage: norvik-mkassets FOLDER NAME...\n", stderr);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    for (int i = 2; i < argc; ++i) {
        const QString name = QString::fromLocal8Bit(argv[i]);
        const auto picture = kPictures.find(name);
        if (picture == kPictures.end()) {
            std::fprintf(stderr, "norvik-mkassets: no picture is called %s\n", argv[i]);
            return 2;
        }
        const QString path = folder.filePath(name + ".png");
        if (!picture->second().save(path)) {
            std::fprintf(stderr, "norvik-mkassets: %s could not be written\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
