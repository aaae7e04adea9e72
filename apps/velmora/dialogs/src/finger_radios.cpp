#include "velmora/finger_radios.h"

#include <QButtonGroup>
#include <QPainter>
#include <QRadioButton>

#include "apps/common/dlu.h"

namespace {

struct FingerPlace {
    int radioId;
    bool left;
    int x, y;  // from the top-left corner of its hand's picture
};

// Fingers 1 to 10.
constexpr FingerPlace kPlaces[] = {
    {1004, true, 61, 60},  {1006, true, 68, 16},   {1008, true, 60, 0},   {1007, true, 45, -4},  {1005, true, 25, -4},
    {1012, false, -8, 60}, {1009, false, -10, 14}, {1013, false, -1, -1}, {1011, false, 15, -6}, {1010, false, 33, -6},
};

}  // namespace

CFingerRadios::CFingerRadios(QWidget* parent, const QRect& group, QButtonGroup* buttons)
    : m_leftPicture(":/assets/hand_left115.png"), m_rightPicture(":/assets/hand_right116.png") {
    const int left = group.left(), top = group.top(), right = group.right() + 1;
    m_leftHand = QPoint(left + 24, top + 24);
    m_rightHand = QPoint(right - (right - left) / 2 + 24, top + 24);
    for (int finger = 1; finger <= 10; ++finger) {
        const FingerPlace& place = kPlaces[finger - 1];
        auto* radio = new QRadioButton(parent);
        radio->setObjectName(QString("radio%1").arg(place.radioId));
        const QPoint hand = place.left ? m_leftHand : m_rightHand;
        radio->setGeometry(QRect(hand + QPoint(place.x, place.y), QSize(apps::dluX(10), apps::dluY(8))));
        buttons->addButton(radio, finger);
        m_radios[std::size_t(finger - 1)] = radio;
    }
}

void CFingerRadios::PaintHands(QPainter& painter) const {
    painter.drawPixmap(m_leftHand, m_leftPicture);
    painter.drawPixmap(m_rightHand, m_rightPicture);
}
