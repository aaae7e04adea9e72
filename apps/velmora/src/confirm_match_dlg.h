#pragma once
// "Confirm Match Result": the data collection asks whether a match was
// right. "Correct" confirms it; "Incorrect" asks for the right user id and
// finger, which "Finished" takes. The dialog ends only through those two.
#include <QDialog>

#include "norvik51.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CConfirmMatchDlg : public QDialog {
    Q_OBJECT
public:
    // Fills `record` in when it ends.
    CConfirmMatchDlg(QVPDCConfirmRecord& record, QWidget* parent = nullptr);

    int Mode() const { return m_mode; }
    void OnCorrect();
    void OnIncorrect();
    void OnFinished();

    QLabel& Question() { return *m_question; }
    QLineEdit& UserIdEdit() { return *m_userId; }
    QComboBox& FingerList() { return *m_finger; }

    void reject() override {}  // Escape and the close button do nothing

private:
    void EnterMode(int mode);

    QVPDCConfirmRecord& m_record;
    int m_mode = 0;
    QLabel* m_question;
    QPushButton *m_correct, *m_incorrect, *m_finished;
    QLabel *m_userIdLabel, *m_fingerLabel;
    QLineEdit* m_userId;
    QComboBox* m_finger;
};
