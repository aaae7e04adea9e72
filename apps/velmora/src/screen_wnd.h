#pragma once
// One screen of the program, below the banner: the main menu, the database,
// data capture, identify, validate or enroll. A screen that runs a
// transaction starts it in Start(); one that cannot start says why itself
// and answers false, and the frame keeps the screen it had.
#include <QWidget>

class CScreenWnd : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual bool Start() { return true; }
};
