#pragma once
// The main menu screen: five large picture buttons, each beside its blue
// title and a one-line description; a button or its title sends the frame
// the screen's command.
#include <QRect>
#include <QString>
#include <array>
#include <functional>

#include "screen_wnd.h"

namespace apps {
class BitmapButton;
}

class CCommandWnd : public CScreenWnd {
    Q_OBJECT
public:
    static constexpr int kTextLeft = 96;
    static constexpr int kMinimumSpacing = 72;
    struct Entry {
        int command;
        QString title, description;
    };
    static const std::array<Entry, 5>& Entries();

    // `command` receives 200 (enroll) to 204 (database).
    CCommandWnd(std::function<void(int)> command, QWidget* parent = nullptr);

    int RowSpacing() const;
    apps::BitmapButton& Button(int entry) { return *m_buttons[std::size_t(entry)]; }
    // Where entry's title is drawn, the part of the screen a click takes.
    QRect TitleRect(int entry) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void Layout();
    QFont TitleFont() const;

    std::function<void(int)> m_command;
    std::array<apps::BitmapButton*, 5> m_buttons{};
};
