// The add-sensor page on emulated boards served from this process: the first
// board a finger touches is the new sensor, its image streams into the
// window, and Next stores the typed name and the rotation in its record.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "add_sensor_page.h"
#include "apps/common/trace.h"
#include "emu/board_host.h"
#include "gui_support.h"
#include "korvell/fingerprint_wnd.h"
#include "plat/named_event.h"
#include "plat/registry.h"
#include "plat/serial.h"
#include "wizard_pages.h"

namespace {

using guitest::App;
using guitest::Pump;
using guitest::PumpUntil;

// A sensor record of the registry: its values by name.
struct SensorRecord {
    uint32_t chipRev = 0, rotation = 0;
    bool named = false;
    std::u16string name;
};

std::map<std::u16string, SensorRecord> SensorRecords() {
    std::map<std::u16string, SensorRecord> records;
    plat::RegKey sensors;
    if (plat::RegKey::open(plat::Hive::LocalMachine, u"Software\\Quorvanel\\Norvik\\Sensors", plat::RegAccess::Read,
                           sensors) != plat::RegResult::Ok)
        return records;
    std::vector<std::u16string> subkeys;
    sensors.subkeys(subkeys);
    for (const auto& subkey : subkeys) {
        plat::RegKey key;
        plat::RegKey::open(plat::Hive::LocalMachine, u"Software\\Quorvanel\\Norvik\\Sensors\\" + subkey,
                           plat::RegAccess::Read, key);
        std::vector<plat::RegNamedValue> values;
        key.values(values);
        SensorRecord& r = records[subkey];
        for (const auto& v : values) {
            uint32_t word = 0;
            if (v.value.data.size() == 4) std::memcpy(&word, v.value.data.data(), 4);
            if (v.name == u"Chip Rev") r.chipRev = word;
            if (v.name == u"Rotation") r.rotation = word;
            if (v.name == u"Friendly Name") {
                r.named = true;
                r.name.assign(reinterpret_cast<const char16_t*>(v.value.data.data()), v.value.data.size() / 2);
                while (!r.name.empty() && r.name.back() == 0) r.name.pop_back();
            }
        }
    }
    return records;
}

class KorvellAddSensor : public ::testing::Test {
protected:
    void SetUp() override { App(); }
    void TearDown() override {
        sheet.reset();
        emulator.Shutdown();
        apps::setPrompts(nullptr);
        apps::setTraceSink({});
    }

    void AddBoard(const char* setup) {
        std::string why;
        ASSERT_TRUE(emulator.AddBoard(setup, &why)) << why;
    }
    std::string Do(const std::string& command) { return emulator.Execute(command); }

    // The wizard with the real add page, reached through the sensor type
    // page as `choose` sets it: USB at 180 degrees without.
    void Start(std::function<void(QWidget* typePage)> choose = {}) {
        sheet = std::make_unique<CWizardSheet>("Quorvanel Korvell");
        sheet->LoadTexts();
        sheet->AddPage(new CWizardWelcome(sheet.get()));
        sheet->AddPage(new CWizardSensorType(sheet.get()));
        sheet->AddPage(page = new CWizardAddSensorName(sheet.get()));
        sheet->AddPage(new CWizardSuccess(sheet.get()));
        sheet->AddPage(new CWizardFailure(sheet.get()));
        sheet->show();
        Pump();
        Click("next");
        if (choose) choose(sheet->ActivePage());
        Pump();
        Click("next");
    }
    // Serial, on the port of list index `port`.
    static std::function<void(QWidget*)> Serial(int port) {
        return [port](QWidget* typePage) {
            typePage->findChild<QAbstractButton*>("radio1002")->click();
            typePage->findChild<QComboBox*>("list1008")->setCurrentIndex(port);
        };
    }
    void Click(const QString& what) {
        QAbstractButton* button = sheet->findChild<QPushButton*>(what);
        if (!button) button = sheet->ActivePage()->findChild<QAbstractButton*>(what);
        ASSERT_NE(button, nullptr) << what.toStdString();
        button->click();
        Pump();
    }
    QLineEdit* Name() { return page->findChild<QLineEdit*>("edit1012"); }
    bool Detected() { return Name()->isVisible() && sheet->NextButton()->isEnabled(); }

    emu::Emulator emulator{emu::Publishing::InProcess};
    std::unique_ptr<CWizardSheet> sheet;
    CWizardAddSensorName* page = nullptr;
};

// Board B (a 96 x 96 Plessor) touched first among two unnamed boards.
TEST_F(KorvellAddSensor, TheFirstBoardTouchedIsTheNewSensorAndItsRecordTakesTheNameAndRotation) {
    AddBoard("usb:QLUSB-0:corvane");
    AddBoard("usb:QLUSB-1:plessor");
    Start();
    ASSERT_EQ(sheet->ActivePageId(), CWizardSheet::kAddSensor);
    ASSERT_TRUE(PumpUntil([&] { return page->ArmedManagers() == 2; }));
    EXPECT_EQ(sheet->WizardButtons(), 0u);
    EXPECT_FALSE(Name()->isVisible());
    EXPECT_EQ(page->findChild<QLabel*>("static1000")->text(), "Please place your finger on the new sensor.");
    guitest::SaveGrab(*sheet, "page_109_add_sensor_waiting");

    Do("finger on @1");
    ASSERT_TRUE(PumpUntil([&] { return Detected() && page->FingerprintWnd()->hasImage(); }, 10000));
    CFingerprintWnd& window = *page->FingerprintWnd();
    EXPECT_EQ(window.geometry(), QRect(320, 80, 96, 96));
    EXPECT_EQ(sheet->WizardButtons(), uint32_t{CWizardSheet::kNext});
    EXPECT_TRUE(Name()->hasFocus());
    const QImage shown = guitest::SaveGrab(*sheet, "page_109_add_sensor_image");
    EXPECT_EQ(shown.pixelColor(317, 100), QColor(Qt::black)) << "the black border";
    EXPECT_EQ(shown.pixelColor(300, 120), QColor(223, 223, 223)) << "the plate";

    Do("finger off @1");
    ASSERT_TRUE(PumpUntil([&] { return !window.hasImage(); }, 10000));
    const QImage cleared = guitest::SaveGrab(*sheet, "page_109_add_sensor_finger_off");
    EXPECT_EQ(cleared.pixelColor(368, 128), QColor(128, 128, 0)) << "the empty fill";
    EXPECT_EQ(cleared.pixelColor(317, 100), QColor(Qt::black));

    // The other board's images are no longer taken.
    Do("finger on @0");
    PumpUntil([] { return false; }, 2500);
    EXPECT_FALSE(window.hasImage());
    EXPECT_EQ(window.geometry(), QRect(320, 80, 96, 96));
    Do("finger off @0");

    QTest::keyClicks(Name(), "Desk");
    Click("next");
    EXPECT_EQ(sheet->ActivePageId(), CWizardSheet::kSuccess);
    EXPECT_EQ(page->ArmedManagers(), 0u);
    int named = 0;
    for (const auto& [subkey, record] : SensorRecords()) {
        const bool plessor = (record.chipRev & 0xFFFF0000u) == 0xAC010000u;
        if (!record.named) continue;
        ++named;
        EXPECT_TRUE(plessor) << "the board touched first";
        EXPECT_EQ(record.name, u"Desk");
        EXPECT_EQ(record.rotation, 180u);
    }
    EXPECT_EQ(named, 1);
}

TEST_F(KorvellAddSensor, AnEmptyNameStoresTheSensorUnnamedWithItsRotation) {
    AddBoard("usb:QLUSB-0:plessor");
    Start();
    ASSERT_TRUE(PumpUntil([&] { return page->ArmedManagers() == 1; }));
    Do("finger on");
    ASSERT_TRUE(PumpUntil([&] { return Detected(); }, 10000));
    Click("next");
    EXPECT_EQ(sheet->ActivePageId(), CWizardSheet::kSuccess);
    const auto records = SensorRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records.begin()->second.named);
    EXPECT_EQ(records.begin()->second.rotation, 180u);
}

// A name cannot begin with a backslash, which the record would not keep,
// nor run past the record's 254 characters.
TEST_F(KorvellAddSensor, TheNameEditRefusesWhatTheRecordCannotKeep) {
    guitest::ScriptedPrompts prompts;  // no sensor is there to arm
    apps::setPrompts(&prompts);
    CWizardSheet wizard("Quorvanel Korvell");
    wizard.AddPage(page = new CWizardAddSensorName(&wizard));
    QLineEdit* name = Name();
    name->show();
    name->setFocus();
    QTest::keyClicks(name, "\\Desk");
    EXPECT_EQ(name->text(), "Desk");
    name->clear();
    QTest::keyClicks(name, "A\\B");
    EXPECT_EQ(name->text(), "A\\B");
    EXPECT_EQ(name->maxLength(), 254);
}

TEST_F(KorvellAddSensor, WithoutAFreeUnnamedSensorItSaysSoAndFails) {
    guitest::ScriptedPrompts prompts;
    apps::setPrompts(&prompts);
    Start();
    ASSERT_TRUE(PumpUntil([&] { return sheet->ActivePageId() == CWizardSheet::kFailure; }, 10000));
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "No new sensors detected!");
    EXPECT_EQ(prompts.shown[0].buttons, apps::Buttons::Ok);
    EXPECT_EQ(page->ArmedManagers(), 0u);
}

TEST_F(KorvellAddSensor, ASerialSensorOnItsPortIsNamed) {
    AddBoard("serial:COM3:plessor");
    Start(Serial(2));
    ASSERT_EQ(sheet->ActivePageId(), CWizardSheet::kAddSensor);
    ASSERT_TRUE(PumpUntil([&] { return page->ArmedManagers() == 1; }, 10000));
    Do("finger on");
    ASSERT_TRUE(PumpUntil([&] { return Detected(); }, 15000));
    QTest::keyClicks(Name(), "Bench");
    Click("next");
    EXPECT_EQ(sheet->ActivePageId(), CWizardSheet::kSuccess);
    const auto records = SensorRecords();
    const auto com3 = records.find(u"COM3");
    ASSERT_NE(com3, records.end());
    EXPECT_EQ(com3->second.name, u"Bench");
    EXPECT_EQ(com3->second.rotation, 180u);
}

// Each failure before a sensor is armed leads to the failure page with its
// trace line.
TEST_F(KorvellAddSensor, ASerialPortThatDoesNotOpenIsTracedAndFails) {
    std::vector<std::string> traced;
    apps::setTraceSink([&](uint32_t, std::string_view line) { traced.emplace_back(line); });
    // COM1 stands for something that is no port.
    std::filesystem::create_directories(plat::SerialDirectory() + "/COM1");
    Start(Serial(0));
    ASSERT_TRUE(PumpUntil([&] { return sheet->ActivePageId() == CWizardSheet::kFailure; }, 10000));
    EXPECT_EQ(traced, std::vector<std::string>{"CWizardAddSensorName::OnBeginImageAquire() QVOpenSpecifiedSensor failed!"});
}

TEST_F(KorvellAddSensor, AManagerThatCannotBeMadeIsTracedAndFails) {
    std::vector<std::string> traced;
    apps::setTraceSink([&](uint32_t, std::string_view line) { traced.emplace_back(line); });
    // Another sensor server runs: no manager can be made.
    bool existed = true;
    auto server = plat::NamedEvent::createOrOpen("QuarrinServerRunningSignal", existed);
    guitest::ScriptedPrompts prompts;
    apps::setPrompts(&prompts);
    AddBoard("usb:QLUSB-0:plessor");
    Start();
    ASSERT_TRUE(PumpUntil([&] { return sheet->ActivePageId() == CWizardSheet::kFailure; }, 10000));
    EXPECT_EQ(traced, std::vector<std::string>{"CWizardAddSensorName::OnBeginImageAquire() QVCreate failed!"});
}

// Cancelled while both boards stream: the wizard ends, and once it is gone
// every manager is closed: both boards open again.
TEST_F(KorvellAddSensor, CancelWhileImagesStreamClosesEveryManager) {
    AddBoard("usb:QLUSB-0:plessor");
    AddBoard("usb:QLUSB-1:plessor");
    guitest::ScriptedPrompts prompts;
    apps::setPrompts(&prompts);
    Start();
    ASSERT_TRUE(PumpUntil([&] { return page->ArmedManagers() == 2; }));
    Do("finger on @0");
    Do("finger on @1");
    ASSERT_TRUE(PumpUntil([&] { return page->FingerprintWnd()->hasImage(); }, 10000));
    Click("cancel");
    EXPECT_FALSE(sheet->isVisible());
    sheet.reset();
    for (int i = 0; i < 2; ++i) {
        norvik51::CQVServicesMgr again;
        ASSERT_EQ(again.QVCreate(), QV_LIB_OK);
        QVOpenSensorRequest request{};
        EXPECT_EQ(again.QVOpenSpecifiedSensor(&request), QV_LIB_OK) << "board " << i;
        EXPECT_EQ(again.QVClose(), QV_LIB_OK);
    }
}

}  // namespace
