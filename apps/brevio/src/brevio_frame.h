#pragma once
// Brevio: a small frame whose menu sets a current user id and finger and
// calls the Brevio API's functions, showing their results in message boxes.
#include <QDialog>
#include <QMainWindow>
#include <vector>

class QAction;
class QComboBox;
class QLineEdit;

// "Set User ID": the user id (at most 23 characters) and the finger by name.
class CSetUserIdDlg : public QDialog {
public:
    explicit CSetUserIdDlg(QWidget* parent = nullptr);
    QLineEdit& UserIdEdit() { return *m_userId; }
    QComboBox& FingerCombo() { return *m_finger; }
    // 1-10 by the chosen name's place in the list, 0 for a text not in it.
    int Finger() const;

private:
    QLineEdit* m_userId;
    QComboBox* m_finger;
};

class CBrevioFrame : public QMainWindow {
public:
    CBrevioFrame();
    ~CBrevioFrame() override;

    enum Command { kExit, kUserInformation, kEnroll, kIdentify, kValidateId, kValidateLast, kAbout, kCommands };
    QAction& Action(Command command) { return *m_actions[command]; }
    QString UserId() const { return m_userId; }
    int Finger() const { return m_finger; }
    bool HasTemplate() const { return !m_template.empty(); }
    // The two lines the frame paints.
    QString UserLine() const;
    QString TemplateLine() const;

    void OnUserInformation();
    void OnEnroll();
    void OnIdentify();
    void OnValidateId();
    void OnValidateLast();
    void OnAbout();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void UpdateCommands();
    void ShowApiResult(int16_t status);
    void Tell(const QString& text);

    QAction* m_actions[kCommands] = {};
    QString m_userId;
    int m_finger = 0;
    QString m_enrolledUserId;
    int m_enrolledFinger = 0;
    std::vector<uint8_t> m_template;  // empty until an enrolment
};

// Opens the library, the database and the sensor, and shows the frame.
class CBrevioApp {
public:
    bool InitInstance();
    CBrevioFrame* Frame() { return m_frame.get(); }

private:
    std::unique_ptr<CBrevioFrame> m_frame;
};
