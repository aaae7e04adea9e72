#pragma once
// The wizard: a dialog of pages, one shown at a time, over a button row
// (Back, Next or Finish, Cancel, Help hidden) that the pages set. A page
// leads on to any page by its dialog id, forward or back. The sheet holds
// the texts the pages show and the choices passed from page to page.
#include <QDialog>
#include <QString>
#include <array>
#include <memory>
#include <vector>

class QPushButton;
class QStackedWidget;
class CWizardPage;

class CWizardSheet : public QDialog {
    Q_OBJECT
public:
    // The wizard buttons a page asks for.
    enum Button : uint32_t { kBack = 1, kNext = 2, kFinish = 4 };
    // The pages, by their dialogs' ids.
    enum PageId : int { kWelcome = 107, kSensorType = 108, kAddSensor = 109, kSuccess = 110, kFailure = 111, kDeleteSensor = 112 };
    enum Mode : uint32_t { kModeAdd = 0, kModeDelete = 1, kModeEdit = 2 };

    explicit CWizardSheet(const QString& applicationTitle);
    ~CWizardSheet() override;
    // The program's wizard: the sheet with its pages in their order.
    static std::unique_ptr<CWizardSheet> MakeWizard(const QString& applicationTitle);

    bool LoadTexts();
    // Text `id` (2 to 25).
    const QString& Text(int id) const;

    // Adds a page at the end of the order; the sheet owns it.
    void AddPage(CWizardPage* page);
    CWizardPage* Page(int id) const;
    CWizardPage* ActivePage() const;
    int ActivePageId() const;

    // Asked for by the pages; the buttons change once the event loop runs,
    // as when a window message is posted. A pressed button acts whether it
    // is enabled or not.
    void SetWizardButtons(uint32_t flags);
    void PressButton(Button button);
    void ShowCancel(bool shown);
    uint32_t WizardButtons() const { return m_buttons; }

    // Where a sheet of `sheet` size goes on a screen of `screen` size when it
    // is first shown: centred on a screen at least as wide, at y 0 on one
    // lower than the sheet; a sheet wider than the screen stays at `current`.
    static QPoint CentredPosition(QSize sheet, QSize screen, QPoint current);

    QPushButton* BackButton() const { return m_back; }
    QPushButton* NextButton() const { return m_next; }
    QPushButton* FinishButton() const { return m_finish; }
    QPushButton* CancelButton() const { return m_cancel; }
    QPushButton* HelpButton() const { return m_help; }

    // The choices: USB (1) or serial (0), the serial port and its rate, the
    // sensor's rotation in degrees, and what the wizard does.
    uint32_t usb = 1;
    uint32_t baudRate = 115200;
    QString port = "COM1";
    uint32_t rotation = 0;
    uint32_t mode = kModeAdd;

public slots:
    // Cancel asks first; No keeps the wizard.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Activate(int index);
    void GoTo(int id);
    void OnBack();
    void OnNext();
    void OnFinish();
    void ApplyButtons(uint32_t flags);

    QString m_applicationTitle;
    std::array<QString, 26> m_texts;
    std::vector<CWizardPage*> m_pages;
    QStackedWidget* m_stack;
    QPushButton* m_back;
    QPushButton* m_next;
    QPushButton* m_finish;
    QPushButton* m_cancel;
    QPushButton* m_help;
    uint32_t m_buttons = 0;
    bool m_firstShow = true;
};

// A page: the side picture at its top-left corner, its controls at their
// dialog-unit places. The sheet calls the handlers as the person moves on.
class CWizardPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNextInOrder = 0;
    static constexpr int kStay = -1;

    CWizardPage(CWizardSheet* sheet, int dialogId);
    int DialogId() const { return m_dialogId; }

    // The first time the page is shown, before OnSetActive: its controls
    // take their texts (the dialog's creation).
    virtual void OnCreate() {}
    virtual void OnSetActive() {}
    // The page to go to: kNextInOrder (or, back, the previous), kStay, or a
    // page's dialog id.
    virtual int OnWizardNext() { return kNextInOrder; }
    virtual int OnWizardBack() { return kNextInOrder; }
    // True lets the wizard end.
    virtual bool OnWizardFinish() { return true; }

    bool Created() const { return m_created; }
    void MarkCreated() { m_created = true; }

protected:
    void paintEvent(QPaintEvent* event) override;
    CWizardSheet* m_pSheet;

private:
    int m_dialogId;
    bool m_created = false;
};
