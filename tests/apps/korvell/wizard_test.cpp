// The wizard sheet and its fixed pages: where each click leads and which
// buttons it leaves, the Cancel question, the choices kept, the centring,
// every control where its dialog puts it, and a grab of each page.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include "apps/common/dlu.h"
#include "gui_support.h"
#include "wizard_pages.h"
#include "wizard_sheet.h"

namespace {

using guitest::App;
using guitest::Pump;

// Stands in for the sensor pages: asks for `buttons` and, when `pressNext`,
// presses Next at once, which leads to `next`.
class StandInPage : public CWizardPage {
public:
    StandInPage(CWizardSheet* sheet, int id, uint32_t buttons, bool pressNext, int next)
        : CWizardPage(sheet, id), m_buttons(buttons), m_pressNext(pressNext), m_next(next) {}
    void OnSetActive() override {
        m_pSheet->SetWizardButtons(m_buttons);
        if (m_pressNext) m_pSheet->PressButton(CWizardSheet::kNext);
    }
    int OnWizardNext() override { return m_next; }
    int OnWizardBack() override { return CWizardSheet::kWelcome; }

private:
    uint32_t m_buttons;
    bool m_pressNext;
    int m_next;
};

// The program's pages in their order, the sensor pages stood in for.
std::unique_ptr<CWizardSheet> Wizard(int addLeadsTo = CWizardSheet::kFailure, uint32_t addButtons = 0) {
    auto sheet = std::make_unique<CWizardSheet>("Quorvanel Korvell");
    sheet->LoadTexts();
    sheet->AddPage(new CWizardWelcome(sheet.get()));
    sheet->AddPage(new CWizardSensorType(sheet.get()));
    sheet->AddPage(new StandInPage(sheet.get(), CWizardSheet::kAddSensor, addButtons, addButtons == 0, addLeadsTo));
    sheet->AddPage(
        new StandInPage(sheet.get(), CWizardSheet::kDeleteSensor, CWizardSheet::kBack, false, CWizardSheet::kFailure));
    sheet->AddPage(new CWizardSuccess(sheet.get()));
    sheet->AddPage(new CWizardFailure(sheet.get()));
    sheet->show();
    Pump();
    return sheet;
}

// Clicks a named control of the page shown, or a sheet button.
void Click(CWizardSheet& sheet, const QString& what) {
    QAbstractButton* button = sheet.findChild<QPushButton*>(what);
    if (!button && sheet.ActivePage()) button = sheet.ActivePage()->findChild<QAbstractButton*>(what);
    ASSERT_NE(button, nullptr) << what.toStdString();
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << what.toStdString() << " cannot be clicked";
    button->click();
    Pump();
}

// The buttons as a person sees them.
std::string Buttons(const CWizardSheet& sheet) {
    std::string shown;
    if (sheet.BackButton()->isEnabled()) shown += "Back ";
    if (sheet.NextButton()->isVisible() && sheet.NextButton()->isEnabled()) shown += "Next ";
    if (sheet.FinishButton()->isVisible()) shown += "Finish ";
    if (sheet.CancelButton()->isVisible()) shown += "Cancel";
    return shown;
}

TEST(KorvellWizard, EachClickLeadsToItsPageWithItsButtons) {
    App();
    struct Row {
        const char* name;
        std::vector<QString> clicks;
        int addLeadsTo;
        int page;
        std::string buttons;
    };
    const Row rows[] = {
        {"start", {}, CWizardSheet::kFailure, CWizardSheet::kWelcome, "Next Cancel"},
        {"add", {"next"}, CWizardSheet::kFailure, CWizardSheet::kSensorType, "Back Next Cancel"},
        {"add and back", {"next", "back"}, CWizardSheet::kFailure, CWizardSheet::kWelcome, "Next Cancel"},
        {"no sensor", {"next", "next"}, CWizardSheet::kFailure, CWizardSheet::kFailure, "Back Cancel"},
        {"no sensor, back", {"next", "next", "back"}, CWizardSheet::kFailure, CWizardSheet::kWelcome, "Next Cancel"},
        {"sensor added", {"next", "next"}, CWizardSheet::kSuccess, CWizardSheet::kSuccess, "Back Finish "},
        {"added, back", {"next", "next", "back"}, CWizardSheet::kSuccess, CWizardSheet::kWelcome, "Next Cancel"},
        {"delete", {"radio1002", "next"}, CWizardSheet::kFailure, CWizardSheet::kDeleteSensor, "Back Cancel"},
        {"delete, back", {"radio1002", "next", "back"}, CWizardSheet::kFailure, CWizardSheet::kWelcome,
         "Next Cancel"},
        {"exit", {"radio1004"}, CWizardSheet::kFailure, CWizardSheet::kWelcome, "Finish Cancel"},
        {"exit, then add", {"radio1004", "radio1001"}, CWizardSheet::kFailure, CWizardSheet::kWelcome,
         "Next Cancel"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto sheet = Wizard(row.addLeadsTo);
        for (const QString& click : row.clicks) {
            Click(*sheet, click);
            guitest::PumpUntil([] { return false; }, 20);
        }
        EXPECT_EQ(sheet->ActivePageId(), row.page);
        EXPECT_EQ(Buttons(*sheet), row.buttons);
        EXPECT_FALSE(sheet->HelpButton()->isVisible());
    }
}

TEST(KorvellWizard, ExitAndFinishEndTheWizard) {
    App();
    auto sheet = Wizard();
    Click(*sheet, "radio1004");
    Click(*sheet, "finish");
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_FALSE(sheet->isVisible());
}

TEST(KorvellWizard, CancelAsksAndOnlyYesEndsTheWizard) {
    App();
    guitest::ScriptedPrompts prompts;
    apps::setPrompts(&prompts);
    auto sheet = Wizard();
    Click(*sheet, "next");
    prompts.answers = {apps::Answer::No, apps::Answer::Yes};
    Click(*sheet, "cancel");
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->ActivePageId(), CWizardSheet::kSensorType);
    Click(*sheet, "cancel");
    apps::setPrompts(nullptr);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[0].text, sheet->Text(2));
    EXPECT_TRUE(prompts.shown[0].text.startsWith("The Quorvanel Korvell has not completed."));
    EXPECT_EQ(prompts.shown[0].caption, "Quorvanel Korvell");
    EXPECT_EQ(prompts.shown[0].buttons, apps::Buttons::YesNo);
    EXPECT_EQ(prompts.shown[0].icon, apps::Icon::Question);
}

// Serial at 921K on COM3, then back and USB: the port and rate stay, the
// flag says USB; the rotation follows the list each time.
TEST(KorvellWizard, TheSerialChoicesStayAcrossASwitchToUsb) {
    App();
    auto sheet = Wizard(CWizardSheet::kFailure, CWizardSheet::kBack);
    Click(*sheet, "next");
    QWidget* page = sheet->ActivePage();
    auto* port = page->findChild<QComboBox*>("list1008");
    auto* rate = page->findChild<QComboBox*>("list1009");
    auto* rotation = page->findChild<QComboBox*>("list1007");
    EXPECT_FALSE(port->isVisible());
    EXPECT_EQ(rotation->currentText(), "180");
    Click(*sheet, "radio1002");
    EXPECT_TRUE(port->isVisible() && rate->isVisible());
    EXPECT_EQ(port->currentText(), "COM1");
    EXPECT_EQ(rate->currentText(), "115K");
    port->setCurrentIndex(2);
    rate->setCurrentIndex(3);
    Click(*sheet, "next");
    EXPECT_EQ(sheet->ActivePageId(), CWizardSheet::kAddSensor);
    EXPECT_EQ(sheet->usb, 0u);
    EXPECT_EQ(sheet->baudRate, 921600u);
    EXPECT_EQ(sheet->port, "COM3");
    EXPECT_EQ(sheet->rotation, 180u);

    Click(*sheet, "back");
    Click(*sheet, "next");
    Click(*sheet, "radio1001");
    EXPECT_FALSE(port->isVisible());
    rotation->setCurrentIndex(0);
    Click(*sheet, "next");
    EXPECT_EQ(sheet->usb, 1u);
    EXPECT_EQ(sheet->baudRate, 921600u);
    EXPECT_EQ(sheet->port, "COM3");
    EXPECT_EQ(sheet->rotation, 0u);
}

TEST(KorvellWizard, TheFailureTextIsTheModeOfItsFirstShowing) {
    App();
    auto adding = Wizard();
    Click(*adding, "next");
    Click(*adding, "next");
    ASSERT_EQ(adding->ActivePageId(), CWizardSheet::kFailure);
    auto* text = adding->ActivePage()->findChild<QLabel*>("static1000");
    EXPECT_EQ(text->text(), adding->Text(18));
    // Shown again from the delete page, it keeps the text it was made with.
    Click(*adding, "back");
    Click(*adding, "radio1002");
    Click(*adding, "next");
    adding->PressButton(CWizardSheet::kNext);
    Pump();
    ASSERT_EQ(adding->ActivePageId(), CWizardSheet::kFailure);
    EXPECT_EQ(text->text(), adding->Text(18));

    auto deleting = Wizard();
    Click(*deleting, "radio1002");
    Click(*deleting, "next");
    deleting->PressButton(CWizardSheet::kNext);
    Pump();
    ASSERT_EQ(deleting->ActivePageId(), CWizardSheet::kFailure);
    EXPECT_EQ(deleting->ActivePage()->findChild<QLabel*>("static1000")->text(), deleting->Text(23));
}

TEST(KorvellWizard, TheSheetIsCentredOnAScreenItFits) {
    App();
    struct Row {
        QSize sheet, screen;
        QPoint expected;
    };
    const QPoint current(17, 23);
    const Row rows[] = {
        {{612, 390}, {800, 600}, {94, 105}},
        {{612, 390}, {1920, 1080}, {654, 345}},
        {{612, 700}, {800, 600}, {94, 0}},   // taller than the screen: at the top
        {{612, 600}, {800, 600}, {94, 0}},   // as tall: at the top too
        {{900, 390}, {800, 600}, current},   // wider: not moved
        {{800, 390}, {800, 600}, {0, 105}},  // as wide: centred
    };
    for (const Row& row : rows)
        EXPECT_EQ(CWizardSheet::CentredPosition(row.sheet, row.screen, current), row.expected)
            << row.sheet.width() << "x" << row.sheet.height() << " on " << row.screen.width() << "x"
            << row.screen.height();

    auto sheet = Wizard();
    const QSize screen = sheet->screen()->geometry().size();
    EXPECT_EQ(sheet->pos(), CWizardSheet::CentredPosition(sheet->frameGeometry().size(), screen, QPoint()));
    EXPECT_EQ(sheet->windowTitle(), "Quorvanel Korvell");
}

// Every control of the fixed pages where its dialog puts it (x, y, width,
// height in dialog units; a drop-down list one line high), with its text.
TEST(KorvellWizard, EveryControlSitsWhereItsDialogPutsIt) {
    App();
    struct Control {
        const char* name;
        int x, y, width, height;
        QString text;
        bool visible;
    };
    struct Page {
        int id;
        const char* grab;
        std::vector<QString> clicks;
        std::vector<Control> controls;
    };
    auto sheet = Wizard(CWizardSheet::kSuccess);
    const auto text = [&](int id) { return sheet->Text(id); };
    const std::vector<Page> pages = {
        {CWizardSheet::kWelcome, "page_107_welcome", {},
         {{"static1000", 150, 30, 225, 30, text(3), true},
          {"static1005", 145, 85, 235, 8, "Please select one of the following options:", true},
          {"radio1001", 145, 103, 235, 10, "Add a New Sensor", true},
          {"radio1002", 146, 123, 235, 10, "Delete an Existing Sensor", true},
          {"radio1003", 146, 143, 235, 10, "Edit an Existing Sensor's Parameters", false},
          {"radio1004", 146, 163, 235, 10, "Exit", true}}},
        {CWizardSheet::kSensorType, "page_108_sensor_type", {"next", "radio1002"},
         {{"static1000", 150, 30, 225, 30, text(9), true},
          {"static1005", 145, 85, 235, 8, "Please select the type of sensor you want to add.", true},
          {"radio1001", 145, 103, 75, 10, "USB", true},
          {"radio1002", 145, 123, 75, 10, "Serial (RS 232)", true},
          {"static1010", 245, 105, 60, 8, "Select COM Port:", true},
          {"list1008", 245, 120, 48, 12, "COM1", true},
          {"static1011", 320, 105, 60, 8, "Select Baud Rate:", true},
          {"list1009", 320, 120, 60, 12, "115K", true},
          {"static1006", 150, 150, 235, 8, "Please select the orientation of the sensor.", true},
          {"list1007", 150, 170, 50, 12, "180", true}}},
        {CWizardSheet::kSuccess, "page_110_success", {"next"},
         {{"static1000", 150, 30, 225, 30, text(17), true}}},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.id);
        for (const QString& click : page.clicks) Click(*sheet, click);
        ASSERT_EQ(sheet->ActivePageId(), page.id);
        QWidget* shown = sheet->ActivePage();
        EXPECT_EQ(shown->size(), QSize(612, 345));
        for (const Control& c : page.controls) {
            SCOPED_TRACE(c.name);
            QWidget* control = shown->findChild<QWidget*>(c.name);
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(control->geometry(), apps::dlu(c.x, c.y, c.width, c.height));
            EXPECT_EQ(control->isVisible(), c.visible);
            QString shownText;
            if (auto* label = qobject_cast<QLabel*>(control)) shownText = label->text();
            if (auto* button = qobject_cast<QAbstractButton*>(control)) shownText = button->text();
            if (auto* list = qobject_cast<QComboBox*>(control)) shownText = list->currentText();
            EXPECT_EQ(shownText, c.text);
        }
        guitest::SaveGrab(*sheet, page.grab);
    }
    Click(*sheet, "back");
    auto failing = Wizard(CWizardSheet::kFailure);
    Click(*failing, "next");
    Click(*failing, "next");
    ASSERT_EQ(failing->ActivePageId(), CWizardSheet::kFailure);
    EXPECT_EQ(failing->ActivePage()->findChild<QLabel*>("static1000")->geometry(), apps::dlu(150, 30, 225, 30));
    guitest::SaveGrab(*failing, "page_111_failure");
}

// The dialog units: 1.5 pixels across and 1.625 down, rounded.
TEST(KorvellWizard, DialogUnitsMapAsTheDialogsFontDoes) {
    EXPECT_EQ(apps::dlu(408, 212, 408, 212), QRect(612, 345, 612, 345));
    EXPECT_EQ(apps::dlu(145, 103, 235, 10), QRect(218, 167, 353, 16));
    EXPECT_EQ(apps::dlu(1, 1, 3, 5), QRect(2, 2, 5, 8));
}

// The side picture is painted at each page's top-left corner.
TEST(KorvellWizard, EveryPageShowsTheSidePicture) {
    App();
    auto sheet = Wizard();
    const QImage side(":/assets/side129.png");
    ASSERT_EQ(side.size(), QSize(162, 345));
    const QImage page = sheet->ActivePage()->grab().toImage();
    int same = 0;
    for (int y = 0; y < 345; y += 5)
        for (int x = 0; x < 162; x += 5) same += page.pixelColor(x, y) == side.pixelColor(x, y);
    EXPECT_EQ(same, (345 / 5) * (162 / 5 + 1));
}

}  // namespace
