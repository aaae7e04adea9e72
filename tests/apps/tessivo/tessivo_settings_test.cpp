// Tessivo's settings: the nineteen registry values written on the first
// start and read back unchanged; the sheet's checks as a page is left; OK,
// Apply and Cancel as they reach the control dialog and the registry.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <cstring>

#include "apps/common/modal_script.h"
#include "demo_ctl_dlg.h"
#include "gui_support.h"
#include "plat/registry.h"
#include "settings_sheet.h"

namespace {

using guitest::App;

plat::RegKey Key() {
    plat::RegKey key;
    EXPECT_EQ(plat::RegKey::create(plat::Hive::LocalMachine, DemoSettings::kKey, key), plat::RegResult::Ok);
    return key;
}

std::vector<plat::RegNamedValue> StoredValues() {
    std::vector<plat::RegNamedValue> values;
    Key().values(values);
    return values;
}

void StoreDword(const char16_t* name, uint32_t v) {
    ASSERT_EQ(Key().setValue(name, plat::RegType::Dword, &v, sizeof v), plat::RegResult::Ok);
}

void ForgetSettings() {
    plat::RegKey parent;
    if (plat::RegKey::open(plat::Hive::LocalMachine, u"Software\\Quorvanel", plat::RegAccess::ReadWrite, parent) ==
        plat::RegResult::Ok)
        parent.deleteSubkey(u"Tessivo");
}

TEST(TessivoSettings, TheFirstStartWritesEveryValueAndEachFieldComesBackUnchanged) {
    ForgetSettings();
    DemoSettings loaded;
    ASSERT_TRUE(LoadDemoSettings(loaded));
    EXPECT_EQ(loaded, DemoSettings{});
    std::vector<std::u16string> names;
    for (const auto& v : StoredValues()) names.push_back(v.name);
    const std::vector<std::u16string> expected = {u"EnrollMode",
                                                  u"EnrollIntoIntDb",
                                                  u"ExportEnrollTmplt",
                                                  u"MaxTouchCount",
                                                  u"DfltExtnlTmpl",
                                                  u"DisableIntDb",
                                                  u"DbName",
                                                  u"DbAccessMode",
                                                  u"AltDbOpenSize",
                                                  u"UseSysDfltOpenSize",
                                                  u"EnableAuthentication",
                                                  u"SizeAuthenticationRec",
                                                  u"ContinousAcquireImages",
                                                  u"TimeBetweenImageAcquires",
                                                  u"BufferImages",
                                                  u"BufferedImageLimit",
                                                  u"ApiEventMsgMode",
                                                  u"EnblPublicEncryptionForExtTmplts",
                                                  u"EnblProcessAsyncNotifications"};
    EXPECT_EQ(names, expected);

    DemoSettings changed;
    changed.enrollMode = 2;
    changed.enrollIntoIntDb = 0;
    changed.exportEnrollTmplt = 1;
    changed.maxTouchCount = 9;
    changed.dfltExtnlTmpl = 1;
    changed.disableIntDb = 1;
    changed.dbName = "D:\\elsewhere\\Test 2.dat";
    changed.dbAccessMode = 2;
    changed.altDbOpenSize = 123456;
    changed.useSysDfltOpenSize = 0;
    changed.enableAuthentication = 1;
    changed.sizeAuthenticationRec = 1024;
    changed.continousAcquireImages = 1;
    changed.timeBetweenImageAcquires = 9999;
    changed.bufferImages = 0;
    changed.bufferedImageLimit = 99;
    changed.apiEventMsgMode = 0;
    changed.enblPublicEncryptionForExtTmplts = 1;
    changed.enblProcessAsyncNotifications = 1;
    ASSERT_TRUE(SaveDemoSettings(changed));
    DemoSettings again;
    ASSERT_TRUE(LoadDemoSettings(again));
    EXPECT_EQ(again, changed);

    // The 16-bit fields keep the low 16 bits of what the value holds; a
    // value of another type is written back with the default.
    StoreDword(u"MaxTouchCount", 0x00050007);
    StoreDword(u"DbAccessMode", 0x00010001);
    const char16_t text[] = u"7";
    ASSERT_EQ(Key().setValue(u"AltDbOpenSize", plat::RegType::Sz, text, sizeof text), plat::RegResult::Ok);
    ASSERT_TRUE(LoadDemoSettings(again));
    EXPECT_EQ(again.maxTouchCount, 7);
    EXPECT_EQ(again.dbAccessMode, 1);
    EXPECT_EQ(again.altDbOpenSize, 20u);
    ForgetSettings();
}

// Each page's check, as a page is left or applied.
TEST(TessivoSettings, ThePagesCheckWhatTheyHoldAsTheyAreLeft) {
    App();
    guitest::ScriptedPrompts prompts;
    apps::setPrompts(&prompts);
    const QString noDestination =
        "Must specify whether to use internal database AND/OR to export templates when using auto enroll mode. Auto "
        "enroll must have one or more destinations to place generated templates.";
    const QString noName = "A database name must be specified in order to use the database.";
    const struct {
        const char* what;
        int page;
        std::function<void(CSettingsPropSht&)> change;
        QString refusal;
    } cases[] = {
        {"automated enrolment with no destination", CSettingsPropSht::kEnrollPage,
         [](CSettingsPropSht& s) {
             auto& p = static_cast<CEnrollSttngsPage&>(s.Page(0));
             p.intoDatabase->setChecked(false);
             p.exportTemplates->setChecked(false);
         },
         noDestination},
        {"enrolment from images with no destination", CSettingsPropSht::kEnrollPage,
         [](CSettingsPropSht& s) {
             auto& p = static_cast<CEnrollSttngsPage&>(s.Page(0));
             p.fromImages->setChecked(true);
             p.intoDatabase->setChecked(false);
         },
         ""},
        {"an empty name for the database in use", CSettingsPropSht::kDatabasePage,
         [](CSettingsPropSht& s) { static_cast<CDbSttngsPage&>(s.Page(1)).name->clear(); }, noName},
        {"an empty name with the database disabled", CSettingsPropSht::kDatabasePage,
         [](CSettingsPropSht& s) {
             auto& p = static_cast<CDbSttngsPage&>(s.Page(1));
             p.name->clear();
             p.disable->setChecked(true);
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prompts.shown.clear();
        DemoSettings target;
        CSettingsPropSht sheet(target, nullptr, c.page);
        c.change(sheet);
        sheet.Tabs().setCurrentIndex(CSettingsPropSht::kGeneralPage);
        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(prompts.shown.empty());
            EXPECT_EQ(sheet.Tabs().currentIndex(), CSettingsPropSht::kGeneralPage);
        } else {
            ASSERT_EQ(prompts.shown.size(), 1u);
            EXPECT_EQ(prompts.shown[0].text, c.refusal);
            EXPECT_EQ(sheet.Tabs().currentIndex(), c.page) << "the page stays";
        }
    }
    apps::setPrompts(nullptr);
}

// The edits take what the pages allow, and a stored mode of neither kind
// is shown and stored as automated enrolment.
TEST(TessivoSettings, TheEditsTakeFourAndTwoDigitsAndAnUnknownModeReadsAsAutomated) {
    App();
    DemoSettings target;
    target.enrollMode = 7;
    target.continousAcquireImages = 1;
    CSettingsPropSht sheet(target, nullptr, CSettingsPropSht::kEnrollPage);
    EXPECT_TRUE(static_cast<CEnrollSttngsPage&>(sheet.Page(0)).automated->isChecked());
    sheet.Tabs().setCurrentIndex(CSettingsPropSht::kAcquirePage);
    auto& acquire = static_cast<CAcqrImgsPage&>(sheet.Page(CSettingsPropSht::kAcquirePage));
    acquire.period->clear();
    QTest::keyClicks(acquire.period, "123456");
    acquire.limit->clear();
    QTest::keyClicks(acquire.limit, "1x23");
    EXPECT_EQ(acquire.period->text(), "1234");
    EXPECT_EQ(acquire.limit->text(), "12");
    EXPECT_TRUE(acquire.period->isEnabled());
    acquire.continuous->setChecked(false);
    EXPECT_FALSE(acquire.period->isEnabled());
    sheet.OnApply();
    EXPECT_TRUE(sheet.Applied());
    EXPECT_EQ(target.enrollMode, 1u);
    EXPECT_EQ(target.timeBetweenImageAcquires, 1234u);
    EXPECT_EQ(target.bufferedImageLimit, 12u);
    EXPECT_EQ(target.continousAcquireImages, 0u);
}

// Through the control dialog: Cancel changes nothing; OK after a change
// applies and saves it; an Apply stays applied when Cancel follows.
TEST(TessivoSettings, CancelKeepsTheSettingsOkAndApplyReachTheDialogAndTheRegistry) {
    App();
    ForgetSettings();
    guitest::ScriptedPrompts prompts;
    apps::setPrompts(&prompts);
    QWidget frame;
    CDemoCtlDlg dialog(&frame);
    StoreDword(u"DisableIntDb", 1);  // no database in this test
    dialog.OnInitDialog();
    const auto before = StoredValues();

    auto sheetStep = [&](int start, std::function<void(CSettingsPropSht&)> step) {
        apps::whenModal([step](QWidget* modal) {
            auto* sheet = qobject_cast<CSettingsPropSht*>(modal);
            ASSERT_NE(sheet, nullptr);
            guitest::SaveGrab(*sheet, QString("settings page %1").arg(sheet->Tabs().currentIndex()));
            step(*sheet);
        });
        dialog.ShowSettingsSheet(start);
    };
    // Every page, as it opens from its button, then Cancel after a change.
    for (int page : {CSettingsPropSht::kEnrollPage, CSettingsPropSht::kDatabasePage, CSettingsPropSht::kAcquirePage})
        sheetStep(page, [page](CSettingsPropSht& s) {
            EXPECT_EQ(s.Tabs().currentIndex(), page);
            EXPECT_FALSE(s.ApplyButton().isEnabled());
            s.CancelButton().click();
        });
    sheetStep(CSettingsPropSht::kEnrollPage, [](CSettingsPropSht& s) {
        s.Tabs().setCurrentIndex(CSettingsPropSht::kGeneralPage);
        guitest::SaveGrab(s, "settings page 3");
        static_cast<CGenSttngsPage&>(s.Page(3)).polled->click();
        EXPECT_TRUE(s.ApplyButton().isEnabled());
        s.CancelButton().click();
    });
    EXPECT_EQ(dialog.Settings().apiEventMsgMode, 1u);
    EXPECT_EQ(StoredValues().size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(StoredValues()[i].value.data, before[i].value.data);

    sheetStep(CSettingsPropSht::kEnrollPage, [](CSettingsPropSht& s) {
        s.Tabs().setCurrentIndex(CSettingsPropSht::kGeneralPage);
        static_cast<CGenSttngsPage&>(s.Page(3)).polled->click();
        s.OkButton().click();
    });
    EXPECT_EQ(dialog.Settings().apiEventMsgMode, 0u);
    DemoSettings saved;
    LoadDemoSettings(saved);
    EXPECT_EQ(saved.apiEventMsgMode, 0u);

    sheetStep(CSettingsPropSht::kAcquirePage, [](CSettingsPropSht& s) {
        static_cast<CAcqrImgsPage&>(s.Page(2)).continuous->click();
        s.ApplyButton().click();
        EXPECT_FALSE(s.ApplyButton().isEnabled());
        static_cast<CAcqrImgsPage&>(s.Page(2)).buffer->click();
        s.CancelButton().click();
    });
    EXPECT_EQ(dialog.Settings().continousAcquireImages, 1u) << "applied before the cancel";
    EXPECT_EQ(dialog.Settings().bufferImages, 1u) << "changed after the apply: dropped";
    LoadDemoSettings(saved);
    EXPECT_EQ(saved.continousAcquireImages, 1u);
    apps::setPrompts(nullptr);
    ForgetSettings();
}

}  // namespace
