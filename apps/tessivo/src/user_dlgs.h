#pragma once
// The user details dialog (fingers, BLOB data, finger delete and template
// export of one user of the open database) and the user-id dialog of an
// enrollment.
#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "norvik51.h"
#include "velmora/finger_radios.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CUserDetailsDlg final : public QDialog {
    Q_OBJECT
public:
    // What the caller gives and reads back.
    struct Target {
        char userId[24] = {};
        bool deleteUser = false;
    };
    // The export of one finger, as the control dialog makes it: its status.
    using Exporter = std::function<QVLibStatus(const char* userId, uint16_t finger)>;

    CUserDetailsDlg(Target& target, Exporter exporter, QWidget* parent);

    void OnDeleteFinger();
    void OnBlobNone();
    void OnBlobSet();
    void OnExport();
    // The finger checked, in the dialog's scan order; 0 when none.
    int SelectedFinger() const;

    QLineEdit& IdEdit() const { return *m_id; }
    QLabel& FingerCount() const { return *m_count; }
    QLabel& BlobState() const { return *m_blobState; }
    QRadioButton& FingerRadio(int finger) const { return m_fingers->Radio(finger); }
    QRadioButton& BlobSet() const { return *m_set; }
    QRadioButton& BlobNone() const { return *m_none; }
    QPushButton& DeleteFinger() const { return *m_deleteFinger; }
    QPushButton& ExportButton() const { return *m_export; }

    // The test data the "Set" choice writes: one word, 400 times.
    static std::vector<uint8_t> TestBlob();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Refresh();
    bool BlobCheck();
    void Box(const QString& text, bool warning = false);

    Target& m_target;
    Exporter m_exporter;
    QVUserInfo m_info{};
    QLineEdit* m_id;
    QLabel *m_count, *m_blobState;
    QGroupBox* m_group;
    QButtonGroup* m_buttons;
    std::unique_ptr<CFingerRadios> m_fingers;
    QRadioButton *m_set, *m_none;
    QPushButton *m_deleteFinger, *m_export;
};

class CEnterUserIdDlg final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kLongestId = 23;
    CEnterUserIdDlg(bool smallChecked, bool smallEnabled, QWidget* parent);

    QString UserId() const;
    uint16_t Finger() const { return m_finger; }
    bool ExportSmall() const;

    QLineEdit& IdEdit() const { return *m_edit; }
    QCheckBox& SmallCheck() const { return *m_small; }
    QRadioButton& FingerRadio(int finger) const { return m_fingers->Radio(finger); }

    void accept() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* m_edit;
    QCheckBox* m_small;
    std::unique_ptr<CFingerRadios> m_fingers;
    uint16_t m_finger = 7;
};
