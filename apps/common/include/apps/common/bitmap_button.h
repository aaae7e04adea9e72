#pragma once
// A push button drawn as one of two pictures: its normal one, and its
// pressed one while it is held down. Its size is the normal picture's.
#include <QAbstractButton>
#include <QPixmap>

namespace apps {

class BitmapButton : public QAbstractButton {
    Q_OBJECT
public:
    BitmapButton(const QPixmap& normal, const QPixmap& pressed, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_normal;
    QPixmap m_pressed;
};

}  // namespace apps
