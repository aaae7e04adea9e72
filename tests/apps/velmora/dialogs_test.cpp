// The sensor choice and user identification dialogs: the first name
// selected, a double click taking another; the user id checks; the finger
// buttons at their fingertips.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "apps/common/dlu.h"
#include "apps/common/modal_script.h"
#include "gui_support.h"
#include "velmora/select_sensor_dlg.h"
#include "velmora/user_identification_dlg.h"

namespace {

using guitest::App;

TEST(VelmoraSelectSensor, TheFirstNameIsSelectedAndADoubleClickTakesAnother) {
    App();
    CSelectSensorDlg dialog;
    QStringList offered;
    int selected = -1;
    apps::whenModal([&](QWidget*) {
        for (int i = 0; i < dialog.List().count(); ++i) offered << dialog.List().item(i)->text();
        selected = dialog.List().currentRow();
        guitest::SaveGrab(dialog, "select_sensor");
        const QRect where = dialog.List().visualItemRect(dialog.List().item(1));
        // A double click is a press and a release, then the second press.
        QTest::mouseClick(dialog.List().viewport(), Qt::LeftButton, {}, where.center());
        QTest::mouseDClick(dialog.List().viewport(), Qt::LeftButton, {}, where.center());
        if (dialog.isVisible()) dialog.reject();  // not taken: the test fails below
    });
    EXPECT_EQ(dialog.ChooseFrom({"Desk sensor", "<Unnamed>"}), "<Unnamed>");
    EXPECT_EQ(offered, QStringList({"Desk sensor", "<Unnamed>"}));
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(dialog.windowTitle(), "Select Sensor to Attach to");
    EXPECT_EQ(dialog.List().geometry(), apps::dlu(20, 15, 200, 90));
    EXPECT_EQ(dialog.findChild<QPushButton*>("button1")->geometry(), apps::dlu(95, 120, 50, 14));

    // OK takes the selection; closed without OK, nothing is chosen.
    apps::whenModal([&](QWidget*) { dialog.findChild<QPushButton*>("button1")->click(); });
    EXPECT_EQ(dialog.ChooseFrom({"Desk sensor", "<Unnamed>"}), "Desk sensor");
    apps::whenModal([&](QWidget*) { dialog.reject(); });
    EXPECT_EQ(dialog.ChooseFrom({"Desk sensor"}), "");
    // With nothing selected OK leaves the dialog up.
    apps::whenModal([&](QWidget*) {
        dialog.List().clearSelection();
        dialog.List().setCurrentRow(-1);
        dialog.OnOK();
        EXPECT_TRUE(dialog.isVisible());
        dialog.reject();
    });
    EXPECT_EQ(dialog.ChooseFrom({"Desk sensor"}), "");
}

class VelmoraUserIdentification : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        apps::setPrompts(&prompts);
    }
    void TearDown() override { apps::setPrompts(nullptr); }
    guitest::ScriptedPrompts prompts;
};

// Fingers as the library numbers them, each radio button at its place
// from the corner of its hand's picture; the pictures in the group box.
TEST_F(VelmoraUserIdentification, EachFingersButtonStandsAtItsFingertip) {
    CUserIdentificationDlg dialog;
    const QRect group = apps::dlu(12, 48, 183, 82);
    EXPECT_EQ(dialog.LeftHand(), QPoint(group.left() + 24, group.top() + 24));
    EXPECT_EQ(dialog.RightHand(),
              QPoint(group.right() + 1 - (group.right() + 1 - group.left()) / 2 + 24, group.top() + 24));
    struct Place {
        int finger, radio;
        bool left;
        int x, y;
    } places[] = {{1, 1004, true, 61, 60},   {2, 1006, true, 68, 16},  {3, 1008, true, 60, 0},
                  {4, 1007, true, 45, -4},   {5, 1005, true, 25, -4},  {6, 1012, false, -8, 60},
                  {7, 1009, false, -10, 14}, {8, 1013, false, -1, -1}, {9, 1011, false, 15, -6},
                  {10, 1010, false, 33, -6}};
    for (const Place& p : places) {
        SCOPED_TRACE(p.finger);
        QRadioButton& button = dialog.FingerButton(p.finger);
        EXPECT_EQ(button.objectName(), QString("radio%1").arg(p.radio));
        EXPECT_EQ(button.pos(), (p.left ? dialog.LeftHand() : dialog.RightHand()) + QPoint(p.x, p.y));
        EXPECT_EQ(button.size(), QSize(apps::dluX(10), apps::dluY(8)));
    }
    EXPECT_EQ(dialog.Finger(), 7);
    EXPECT_TRUE(dialog.FingerButton(7).isChecked());
    dialog.show();
    guitest::Pump();
    guitest::SaveGrab(dialog, "user_identification");
    dialog.FingerButton(3).click();
    EXPECT_EQ(dialog.Finger(), 3);
    dialog.FingerButton(10).click();
    EXPECT_EQ(dialog.Finger(), 10);
}

TEST_F(VelmoraUserIdentification, TheUserIdMustBeGivenAndAtMostTwentyThreeCharacters) {
    struct Case {
        QString id;
        const char* refusal;  // null: accepted
    } cases[] = {{"", "Name cannot be blank."},
                 {QString(23, 'a'), nullptr},
                 {QString(24, 'a'), "Name cannot be longer than 23 characters."},
                 {"alice", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        prompts.shown.clear();
        CUserIdentificationDlg dialog;
        dialog.show();
        dialog.IdEdit().setText(c.id);
        dialog.findChild<QPushButton*>("button1")->click();
        if (c.refusal) {
            ASSERT_EQ(prompts.shown.size(), 1u);
            EXPECT_EQ(prompts.shown[0].text, c.refusal);
            EXPECT_EQ(prompts.shown[0].icon, apps::Icon::Warning);
            EXPECT_TRUE(dialog.isVisible()) << "the dialog stays";
        } else {
            EXPECT_TRUE(prompts.shown.empty());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(dialog.UserId(), c.id);
            EXPECT_EQ(dialog.Finger(), 7) << "the right index finger unless another is picked";
        }
    }
    // Without the checks (as another program uses it) any id is taken.
    prompts.shown.clear();
    CUserIdentificationDlg unchecked(false);
    unchecked.show();
    unchecked.findChild<QPushButton*>("button1")->click();
    EXPECT_EQ(unchecked.result(), QDialog::Accepted);
    EXPECT_TRUE(prompts.shown.empty());
}

}  // namespace
