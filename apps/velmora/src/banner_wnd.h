#pragma once
// The 34-pixel strip across the top of the program: the current screen's
// title, centred left of the maker's logo; a click on the logo opens the
// maker's web page.
#include <QPixmap>
#include <QString>
#include <QUrl>
#include <QWidget>

class CBannerWnd : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 34;
    static constexpr int kLogoStrip = 48;

    explicit CBannerWnd(QWidget* parent = nullptr);

    // At most 255 characters; repaints at once.
    void SetTitle(const QString& title);
    const QString& Title() const { return m_title; }
    // The address a click on the logo opens: taken only when it is an http
    // or https address.
    void SetWebAddress(const QString& address);
    const QUrl& WebAddress() const { return m_web; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QString m_title;
    QPixmap m_logo;
    QUrl m_web;
};
