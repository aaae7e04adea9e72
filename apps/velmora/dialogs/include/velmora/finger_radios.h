#pragma once
// The ten finger radio buttons drawn at the fingertips of two hand pictures
// inside a group box (fingers as the sensor library numbers them: 1 left
// thumb to 5 left little finger, 6 right thumb to 10 right little finger),
// shared by the dialogs that pick a finger.
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <array>

class QButtonGroup;
class QPainter;
class QRadioButton;
class QWidget;

class CFingerRadios {
public:
    // Makes the radios on `parent` around the group box at `group` (in the
    // parent's coordinates); each is in `buttons` with its finger as id.
    CFingerRadios(QWidget* parent, const QRect& group, QButtonGroup* buttons);

    QRadioButton& Radio(int finger) const { return *m_radios[std::size_t(finger - 1)]; }
    QPoint LeftHand() const { return m_leftHand; }
    QPoint RightHand() const { return m_rightHand; }
    void PaintHands(QPainter& painter) const;

    // The order in which the dialogs look for the selected or the first
    // enrolled finger.
    static constexpr std::array<int, 10> kScanOrder{5, 4, 3, 2, 1, 10, 9, 8, 7, 6};

private:
    std::array<QRadioButton*, 10> m_radios{};
    QPixmap m_leftPicture, m_rightPicture;
    QPoint m_leftHand, m_rightHand;
};
