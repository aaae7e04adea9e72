#pragma once
// One screen of the program, below the banner: the main menu, the database,
// data capture, identify, validate or enroll. A screen that runs a
// transaction starts it in Start(); one that cannot start says why itself
// and answers false, and the frame keeps the screen it had.
#include <QFont>
#include <QWidget>

class CScreenWnd : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual bool Start() { return true; }
};

// The font of the screens' blue clickable titles: 20 pixels, bold,
// underlined, sans serif.
inline QFont ClickableTitleFont(const QFont& base) {
    QFont font = base;
    font.setPixelSize(20);
    font.setBold(true);
    font.setUnderline(true);
    font.setStyleHint(QFont::SansSerif);
    return font;
}
