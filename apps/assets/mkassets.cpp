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

// An open hand (71 x 80), thumb to the right for the left hand: a palm and
// five rounded fingers on a transparent ground.
QImage HandPicture(bool left) {
    QImage image(71, 80, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(120, 80, 50), 1.5));
    p.setBrush(QColor(244, 206, 170));
    if (!left) {  // the right hand is the left one mirrored
        p.translate(71, 0);
        p.scale(-1, 1);
    }
    // Little, ring, middle and index fingers, then the thumb.
    const QRectF fingers[] = {{19, 12, 10, 32}, {31, 4, 11, 38}, {44, 2, 11, 40}, {56, 14, 11, 30}};
    for (const QRectF& f : fingers) p.drawRoundedRect(f, 5, 5);
    p.save();
    p.translate(58, 58);
    p.rotate(-40);
    p.drawRoundedRect(QRectF(-5, -14, 11, 24), 5.5, 5.5);
    p.restore();
    p.drawRoundedRect(QRectF(17, 38, 44, 40), 12, 12);
    return image;
}

// The maker's logo (32 x 32): a blue disc with a white print on it.
QImage Logo() {
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(QColor(0xC0, 0xC0, 0xC0));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 60, 160));
    p.drawEllipse(QRectF(1, 1, 30, 30));
    DrawRidges(p, QRectF(7, 5, 18, 22), QPointF(16, 17), 2.6, QColor(255, 255, 255));
    return image;
}

// The multi-client program's banner (567 x 99): the program's name and the
// maker's over a band of ridges.
QImage PolymoraBanner() {
    QImage image(567, 99, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient band(0, 0, image.width(), 0);
    band.setColorAt(0, QColor(0, 40, 120));
    band.setColorAt(1, QColor(0, 110, 190));
    p.fillRect(QRectF(0, 8, 567, 83), band);
    for (int i = 0; i < 3; ++i)
        DrawRidges(p, QRectF(8 + 64 * i, 12, 56, 75), QPointF(36 + 64 * i, 58), 3.4, QColor(120, 170, 230));
    p.setPen(Qt::white);
    p.setFont(QFont("DejaVu Serif", 34, QFont::Bold, true));
    p.drawText(QRectF(210, 8, 350, 58), Qt::AlignLeft | Qt::AlignVCenter, "Polymora");
    p.setFont(QFont("DejaVu Serif", 13, QFont::Bold, true));
    p.drawText(QRectF(214, 62, 340, 26), Qt::AlignLeft | Qt::AlignVCenter, "Quorvanel");
    return image;
}

// A main-menu button (48 x 48) in its normal or pressed look: a raised tile
// (sunken when pressed) with the screen's symbol.
enum class Symbol { Enroll, DataCapture, Identify, Validate, Database, Cancel, Back, Delete, DeleteAll };

QImage MenuButton(Symbol symbol, bool pressed) {
    QImage image(48, 48, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(image.rect(), QColor(0xC0, 0xC0, 0xC0));
    const QColor light = pressed ? QColor(64, 64, 64) : Qt::white, dark = pressed ? Qt::white : QColor(64, 64, 64);
    p.setPen(QPen(light, 2));
    p.drawLine(1, 1, 46, 1);
    p.drawLine(1, 1, 1, 46);
    p.setPen(QPen(dark, 2));
    p.drawLine(47, 1, 47, 47);
    p.drawLine(1, 47, 47, 47);
    if (pressed) p.translate(1, 1);
    const QRectF pad(10, 8, 26, 32);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(235, 225, 205));
    p.drawRoundedRect(pad, 10, 12);
    DrawRidges(p, pad, pad.center() + QPointF(0, 3), 3.0, QColor(90, 70, 60));
    p.setPen(QPen(QColor(0, 0, 200), 3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    switch (symbol) {
        case Symbol::Enroll:  // a plus
            p.drawLine(QPointF(36, 30), QPointF(36, 42));
            p.drawLine(QPointF(30, 36), QPointF(42, 36));
            break;
        case Symbol::Identify:  // a magnifier
            p.drawEllipse(QRectF(28, 28, 10, 10));
            p.drawLine(QPointF(37, 37), QPointF(43, 43));
            break;
        case Symbol::Validate:  // a tick
            p.setPen(QPen(QColor(0, 140, 0), 3, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(29, 36), QPointF(34, 41));
            p.drawLine(QPointF(34, 41), QPointF(43, 29));
            break;
        case Symbol::DataCapture:  // a film frame
            p.drawRect(QRectF(29, 30, 13, 11));
            break;
        case Symbol::Cancel:  // a red cross
            p.setPen(QPen(QColor(200, 0, 0), 3, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(29, 29), QPointF(42, 42));
            p.drawLine(QPointF(42, 29), QPointF(29, 42));
            break;
        case Symbol::Delete:  // a minus
            p.setPen(QPen(QColor(200, 0, 0), 3, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(29, 36), QPointF(43, 36));
            break;
        case Symbol::DeleteAll:  // two minuses
            p.setPen(QPen(QColor(200, 0, 0), 3, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(29, 32), QPointF(43, 32));
            p.drawLine(QPointF(29, 40), QPointF(43, 40));
            break;
        case Symbol::Back:  // an arrow to the left
            p.drawLine(QPointF(29, 36), QPointF(43, 36));
            p.drawLine(QPointF(29, 36), QPointF(34, 31));
            p.drawLine(QPointF(29, 36), QPointF(34, 41));
            break;
        case Symbol::Database:  // a drum
            p.drawEllipse(QRectF(29, 27, 13, 5));
            p.drawLine(QPointF(29, 30), QPointF(29, 41));
            p.drawLine(QPointF(42, 30), QPointF(42, 41));
            p.drawArc(QRectF(29, 38, 13, 5), 180 * 16, 180 * 16);
            break;
    }
    return image;
}

const std::map<QString, std::function<QImage()>> kPictures = {
    {"logo102", Logo},
    {"enroll117", [] { return MenuButton(Symbol::Enroll, false); }},
    {"enroll118", [] { return MenuButton(Symbol::Enroll, true); }},
    {"capture119", [] { return MenuButton(Symbol::DataCapture, false); }},
    {"capture120", [] { return MenuButton(Symbol::DataCapture, true); }},
    {"identify122", [] { return MenuButton(Symbol::Identify, false); }},
    {"identify123", [] { return MenuButton(Symbol::Identify, true); }},
    {"validate124", [] { return MenuButton(Symbol::Validate, false); }},
    {"validate125", [] { return MenuButton(Symbol::Validate, true); }},
    {"database126", [] { return MenuButton(Symbol::Database, false); }},
    {"database127", [] { return MenuButton(Symbol::Database, true); }},
    {"back105", [] { return MenuButton(Symbol::Back, false); }},
    {"back106", [] { return MenuButton(Symbol::Back, true); }},
    {"cancel107", [] { return MenuButton(Symbol::Cancel, false); }},
    {"delete109", [] { return MenuButton(Symbol::Delete, false); }},
    {"delete110", [] { return MenuButton(Symbol::Delete, true); }},
    {"deleteall111", [] { return MenuButton(Symbol::DeleteAll, false); }},
    {"deleteall112", [] { return MenuButton(Symbol::DeleteAll, true); }},
    {"cancel108", [] { return MenuButton(Symbol::Cancel, true); }},
    {"side129", SidePicture},
    {"banner130", PolymoraBanner},
    {"hand_left115", [] { return HandPicture(true); }},
    {"hand_right116", [] { return HandPicture(false); }},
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
