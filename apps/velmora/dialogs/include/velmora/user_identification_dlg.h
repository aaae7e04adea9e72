#pragma once
// "User Identification": a user id and one of the ten fingers, picked by
// radio buttons drawn at the fingertips of two hand pictures (fingers as the
// sensor library numbers them: 1 left thumb to 5 left little finger, 6 right
// thumb to 10 right little finger).
#include <QDialog>
#include <QPoint>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

#include "velmora/finger_radios.h"

class QGroupBox;
class QLineEdit;
class QRadioButton;

class CUserIdentificationDlg : public QDialog {
    Q_OBJECT
public:
    // `checkId`: refuse a blank id or one of 24 characters or more (the
    // enrol screen's dialog); without it any id is taken.
    explicit CUserIdentificationDlg(bool checkId = true, QWidget* parent = nullptr);

    QString UserId() const;
    uint16_t Finger() const { return m_finger; }

    QLineEdit& IdEdit() { return *m_edit; }
    QRadioButton& FingerButton(int finger) { return *m_radios[std::size_t(finger - 1)]; }
    QPoint LeftHand() const { return m_fingers->LeftHand(); }
    QPoint RightHand() const { return m_fingers->RightHand(); }

    void accept() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    const bool m_checkId;
    QLineEdit* m_edit;
    QGroupBox* m_group;
    std::array<QRadioButton*, 10> m_radios{};
    uint16_t m_finger = 7;
    std::unique_ptr<CFingerRadios> m_fingers;
};
