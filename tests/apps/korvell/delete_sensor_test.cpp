// The delete-sensor page on emulated boards served from this process, and
// the wizard end to end: a sensor added, then deleted, and its record gone.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <set>

#include "add_sensor_page.h"
#include "apps/common/trace.h"
#include "delete_sensor_page.h"
#include "emu/board_host.h"
#include "full_row_list_ctrl.h"
#include "gui_support.h"
#include "plat/registry.h"
#include "wizard_pages.h"

namespace {

using guitest::App;
using guitest::Pump;
using guitest::PumpUntil;

// Names the next unnamed USB sensor, as the add page would.
void NameNextSensor(const char* name) {
    norvik51::CQVServicesMgr manager;
    ASSERT_EQ(manager.QVCreate(), QV_LIB_OK);
    QVOpenSensorRequest request{};
    ASSERT_EQ(manager.QVOpenSpecifiedSensor(&request), QV_LIB_OK);
    QVSensorParams params{};
    for (int i = 0; name[i]; ++i) params.friendlyName[i] = uint16_t(name[i]);
    ASSERT_EQ(manager.QVStoreSensorParams(&params), QV_LIB_OK);
    EXPECT_EQ(manager.QVClose(), QV_LIB_OK);
}

// The rows as shown: number and name.
std::vector<std::pair<QString, QString>> Rows(const CFullRowListCtrl& list) {
    std::vector<std::pair<QString, QString>> rows;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        rows.emplace_back(list.topLevelItem(i)->text(0), list.topLevelItem(i)->text(1));
    return rows;
}

class KorvellDeleteSensor : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        apps::setPrompts(&prompts);
        apps::setTraceSink([this](uint32_t, std::string_view line) { traced.emplace_back(line); });
    }
    void TearDown() override {
        sheet.reset();
        emulator.Shutdown();
        apps::setPrompts(nullptr);
        apps::setTraceSink({});
    }
    void AddBoards(int n) {
        for (int i = 0; i < n; ++i) {
            std::string why;
            ASSERT_TRUE(emulator.AddBoard("usb:QLUSB-" + std::to_string(i) + ":plessor", &why)) << why;
        }
    }
    // The program's wizard, on the delete page.
    void Start() {
        sheet = CWizardSheet::MakeWizard("Quorvanel Korvell");
        sheet->show();
        Pump();
        Click("radio1002");
        Click("next");
        ASSERT_EQ(sheet->ActivePageId(), CWizardSheet::kDeleteSensor);
        page = static_cast<CWizardDeleteSensor*>(sheet->ActivePage());
        Pump();
    }
    void Click(const QString& what) {
        QAbstractButton* button = sheet->findChild<QPushButton*>(what);
        if (!button) button = sheet->ActivePage()->findChild<QAbstractButton*>(what);
        ASSERT_NE(button, nullptr) << what.toStdString();
        ASSERT_TRUE(button->isEnabled()) << what.toStdString();
        button->click();
        Pump();
    }
    QAbstractButton* DeleteButton() { return page->findChild<QAbstractButton*>("button1014"); }
    void DeleteRow(int row) {
        page->List()->setCurrentItem(page->List()->topLevelItem(row));
        prompts.answers = {apps::Answer::Yes};
        Click("button1014");
        PumpUntil([] { return false; }, 50);
    }

    emu::Emulator emulator{emu::Publishing::InProcess};
    guitest::ScriptedPrompts prompts;
    std::vector<std::string> traced;
    std::unique_ptr<CWizardSheet> sheet;
    CWizardDeleteSensor* page = nullptr;
};

TEST_F(KorvellDeleteSensor, DeletingRenumbersTheRowsAndTheLastOneLeavesFinish) {
    AddBoards(3);
    for (const char* name : {"Alpha", "Bravo", "Charlie"}) NameNextSensor(name);
    Start();
    const auto listed = Rows(*page->List());
    ASSERT_EQ(listed.size(), 3u);
    std::set<QString> names;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i].first, QString::number(i + 1));
        names.insert(listed[i].second);
    }
    EXPECT_EQ(names, (std::set<QString>{"Alpha", "Bravo", "Charlie"}));
    EXPECT_TRUE(page->List()->topLevelItem(0)->isSelected());
    EXPECT_TRUE(DeleteButton()->isEnabled());
    EXPECT_EQ(sheet->WizardButtons(), uint32_t{CWizardSheet::kBack});
    guitest::SaveGrab(*sheet, "page_112_delete_sensor");

    DeleteRow(1);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "Are you sure you want to delete this sensor?");
    EXPECT_EQ(prompts.shown[0].buttons, apps::Buttons::YesNo);
    const auto left = Rows(*page->List());
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].first, "1");
    EXPECT_EQ(left[1].first, "2");
    names.erase(listed[1].second);
    EXPECT_EQ((std::set<QString>{left[0].second, left[1].second}), names);
    EXPECT_EQ(sheet->WizardButtons(), uint32_t{CWizardSheet::kBack | CWizardSheet::kFinish});
    EXPECT_FALSE(sheet->CancelButton()->isVisible());

    DeleteRow(0);
    DeleteRow(0);
    EXPECT_EQ(page->List()->topLevelItemCount(), 0);
    EXPECT_FALSE(DeleteButton()->isEnabled());
    EXPECT_TRUE(sheet->FinishButton()->isVisible());
    EXPECT_FALSE(sheet->CancelButton()->isVisible());
    EXPECT_TRUE(traced.empty());
    Click("finish");
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
}

TEST_F(KorvellDeleteSensor, WithoutANamedSensorTheListIsEmptyAndDeleteDisabled) {
    AddBoards(1);  // attached, but never named
    Start();
    EXPECT_EQ(page->List()->topLevelItemCount(), 0);
    EXPECT_FALSE(DeleteButton()->isEnabled());
    EXPECT_EQ(sheet->WizardButtons(), uint32_t{CWizardSheet::kBack});
    Click("button1015");
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(page->List()->topLevelItemCount(), 0);
    Click("back");
    EXPECT_EQ(sheet->ActivePageId(), CWizardSheet::kWelcome);
}

// Another program holds the sensor: it cannot be opened exclusively, so it
// is not deleted; the list stays as it was.
TEST_F(KorvellDeleteSensor, ASensorInUseElsewhereIsNotDeleted) {
    AddBoards(2);
    NameNextSensor("Alpha");
    NameNextSensor("Bravo");
    norvik51::CQVServicesMgr other;
    ASSERT_EQ(other.QVCreate(), QV_LIB_OK);
    ASSERT_EQ(other.QVOpenSensor("Bravo", QV_LIB_ACCESS_SHARED), QV_LIB_OK);
    Start();
    const auto before = Rows(*page->List());
    int bravo = -1;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (before[i].second == "Bravo") bravo = int(i);
    ASSERT_GE(bravo, 0);
    DeleteRow(bravo);
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[1].text, sheet->Text(23));
    EXPECT_EQ(prompts.shown[1].buttons, apps::Buttons::Ok);
    EXPECT_EQ(Rows(*page->List()), before);
    EXPECT_EQ(traced, std::vector<std::string>{"CWizardDeleteSensor::OnButtonDeleteSensor() QVOpenSensor failed!"});
    EXPECT_EQ(sheet->WizardButtons(), uint32_t{CWizardSheet::kBack});
    EXPECT_EQ(other.QVClose(), QV_LIB_OK);
}

TEST(KorvellFullRowList, ShortenToFitCutsWithThreeDotsAndItsPadding) {
    App();
    const QFontMetrics m(QApplication::font());
    const int desk = m.horizontalAdvance("Desk"), dots = m.horizontalAdvance("...");
    const struct {
        QString text;
        int width, offset;
        QString expected;
    } rows[] = {
        {"", 0, 4, ""},
        {"Desk", desk + 4, 4, "Desk"},
        {"Desk", desk + 3, 4, "Des..."},
        {"Desk", m.horizontalAdvance("De") + dots + 4, 4, "De..."},
        {"Desk", m.horizontalAdvance("De") + dots + 3, 4, "D..."},
        {"Desk", 1, 4, "D..."},
        {"Desk", desk + 12, 12, "Desk"},
        {"Desk", desk + 11, 12, "Des..."},
    };
    for (const auto& row : rows) {
        // "Des..." only when it fits; else fewer characters.
        QString expected = row.expected;
        if (expected == "Des..." && m.horizontalAdvance("Des") + dots + row.offset > row.width)
            expected = m.horizontalAdvance("De") + dots + row.offset <= row.width ? "De..." : "D...";
        EXPECT_EQ(CFullRowListCtrl::ShortenToFit(m, row.text, row.width, row.offset), expected)
            << row.text.toStdString() << " in " << row.width;
    }
}

TEST(KorvellFullRowList, ALongNameIsShownCutAndTheRowFullyHighlighted) {
    App();
    CFullRowListCtrl list;
    list.resize(520, 146);  // wide enough to show the name column's end
    list.SetFullRowMode(CFullRowListCtrl::kFullRow);
    list.setHeaderLabels({"Sensor Number", "Sensor Name"});
    list.setColumnWidth(0, 90);
    list.setColumnWidth(1, 400);
    const QString name = "The sensor on the left of the reception desk by the window, second floor, east wing";
    auto* row = new QTreeWidgetItem(&list, {"1", name});
    new QTreeWidgetItem(&list, {"2", "Desk"});
    list.setCurrentItem(row);
    list.show();
    Pump();
    EXPECT_TRUE(list.ShownText(0, 1).endsWith("..."));
    EXPECT_LT(list.ShownText(0, 1).size(), name.size());
    EXPECT_EQ(list.ShownText(1, 1), "Desk");
    const QImage grab = guitest::SaveGrab(list, "full_row_list_long_name");
    const auto inWidget = [&](QRect r) { return r.translated(list.viewport()->mapTo(&list, QPoint(0, 0))); };
    const QRect first = inWidget(list.visualItemRect(row));
    const QColor highlight = list.palette().color(QPalette::Active, QPalette::Highlight);
    EXPECT_EQ(grab.pixelColor(first.left() + 1, first.center().y()), highlight) << "the number's cell";
    EXPECT_EQ(grab.pixelColor(first.left() + 93, first.top() + 1), highlight) << "the name's cell";
    list.SetTextBkColor(QColor(255, 255, 200));
    const QImage coloured = list.grab().toImage();
    const QRect second = inWidget(list.visualItemRect(list.topLevelItem(1)));
    EXPECT_EQ(coloured.pixelColor(second.left() + 1, second.bottom() - 1), QColor(255, 255, 200));
}

// A sensor added through the wizard, then deleted through it again: its
// record goes with it.
TEST_F(KorvellDeleteSensor, AddedThroughTheWizardAndDeletedAgain) {
    AddBoards(1);
    sheet = CWizardSheet::MakeWizard("Quorvanel Korvell");
    sheet->show();
    Pump();
    Click("next");
    Click("next");
    auto* add = static_cast<CWizardAddSensorName*>(sheet->ActivePage());
    ASSERT_TRUE(PumpUntil([&] { return add->ArmedManagers() == 1; }));
    emulator.Execute("finger on");
    ASSERT_TRUE(PumpUntil([&] { return sheet->NextButton()->isEnabled(); }, 10000));
    emulator.Execute("finger off");
    QTest::keyClicks(add->findChild<QLineEdit*>("edit1012"), "Lobby");
    Click("next");
    ASSERT_EQ(sheet->ActivePageId(), CWizardSheet::kSuccess);
    Click("finish");
    const auto countRecords = [] {
        plat::RegKey sensors;
        std::vector<std::u16string> subkeys;
        if (plat::RegKey::open(plat::Hive::LocalMachine, u"Software\\Quorvanel\\Norvik\\Sensors",
                               plat::RegAccess::Read, sensors) == plat::RegResult::Ok)
            sensors.subkeys(subkeys);
        return subkeys.size();
    };
    EXPECT_EQ(countRecords(), 1u);

    Start();
    ASSERT_EQ(Rows(*page->List()), (std::vector<std::pair<QString, QString>>{{"1", "Lobby"}}));
    DeleteRow(0);
    EXPECT_EQ(page->List()->topLevelItemCount(), 0);
    EXPECT_EQ(countRecords(), 0u);
}

}  // namespace
