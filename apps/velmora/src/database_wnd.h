#pragma once
// The database screen: the open database's users on the left; "Delete"
// (the selected user) and "Delete All" on the right, each asked first;
// "Back" to the main menu. A button or its blue title does the same.
#include <QRect>
#include <QString>
#include <array>

#include "screen_wnd.h"

class CVelmoraFrame;
class QListWidget;

namespace apps {
class BitmapButton;
}

class CDatabaseWnd : public CScreenWnd {
    Q_OBJECT
public:
    static constexpr int kMostUsers = 500;
    enum Command { kDelete = 301, kDeleteAll = 302, kBack = 300 };

    explicit CDatabaseWnd(CVelmoraFrame& frame);

    void FillUserList();
    void OnDelete();
    void OnDeleteAll();
    QListWidget& List() { return *m_list; }
    apps::BitmapButton& Button(int entry) { return *m_buttons[std::size_t(entry)]; }
    int RowSpacing() const;
    QRect TitleRect(int entry) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void Layout();
    void Command(int id);

    CVelmoraFrame& m_frame;
    QListWidget* m_list;
    std::array<apps::BitmapButton*, 3> m_buttons{};
};
