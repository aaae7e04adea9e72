// The set-up program's background window and its start: the bands and the
// title, the "FullScreen" setting, and the program run to its end.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPushButton>
#include <QTimer>
#include <cstring>

#include "apps/common/modal_script.h"
#include "gui_support.h"
#include "main_wnd.h"
#include "plat/registry.h"
#include "wizard_sheet.h"

namespace {

using guitest::App;

constexpr char16_t kKey[] = u"Software\\Quorvanel\\Korvell\\Settings";

std::optional<uint32_t> StoredFullScreen() {
    plat::RegKey key;
    plat::RegValue value;
    if (plat::RegKey::open(plat::Hive::LocalMachine, kKey, plat::RegAccess::Read, key) != plat::RegResult::Ok ||
        key.queryValue(u"FullScreen", value) != plat::RegResult::Ok || value.data.size() != 4)
        return std::nullopt;
    uint32_t stored = 0;
    std::memcpy(&stored, value.data.data(), 4);
    return stored;
}

void StoreFullScreen(uint32_t flag) {
    plat::RegKey key;
    ASSERT_EQ(plat::RegKey::create(plat::Hive::LocalMachine, kKey, key), plat::RegResult::Ok);
    ASSERT_EQ(key.setValue(u"FullScreen", plat::RegType::Dword, &flag, sizeof flag), plat::RegResult::Ok);
}

// Rows from the top: 256 bands of height / 256 rows, blue 255 down to 0,
// then black; the title's pixels white.
TEST(KorvellMainWnd, BandsRunFromBlueToBlackWithTheTitleInWhite) {
    App();
    CWizardApp app;
    CMainWnd window;
    ASSERT_TRUE(window.CreateWnd(&app));
    for (const int height : {300, 512, 600}) {
        SCOPED_TRACE(height);
        window.showNormal();
        window.setFixedSize(400, height);
        const QImage grab = guitest::SaveGrab(window, QString("main_window_%1").arg(height));
        ASSERT_EQ(grab.height(), height);
        const int band = height / 256;
        for (int y = 0; y < height; ++y) {
            const QColor expected = y < 256 * band ? QColor(0, 0, 255 - y / band) : QColor(Qt::black);
            ASSERT_EQ(grab.pixelColor(399, y), expected) << "row " << y;
        }
        int white = 0, whiteOutside = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 400; ++x) {
                if (grab.pixelColor(x, y) != QColor(Qt::white)) continue;
                ++white;
                whiteOutside += x < 10 || y < 10 || y > 60;
            }
        EXPECT_GT(white, 200) << "the title";
        EXPECT_EQ(whiteOutside, 0);
    }
}

TEST(KorvellMainWnd, AMissingFullScreenIsWrittenAndTheWindowCoversTheScreen) {
    App();
    CWizardApp app;
    CMainWnd window;
    ASSERT_TRUE(window.CreateWnd(&app));
    EXPECT_EQ(StoredFullScreen(), 1u);
    EXPECT_TRUE(window.FullScreen());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMaximized());
    EXPECT_EQ(window.windowTitle(), "Quorvanel Korvell Application");
}

TEST(KorvellMainWnd, FullScreenZeroShowsTheWizardAlone) {
    App();
    StoreFullScreen(0);
    CWizardApp app;
    CMainWnd window;
    ASSERT_TRUE(window.CreateWnd(&app));
    EXPECT_FALSE(window.FullScreen());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(StoredFullScreen(), 0u);
}

TEST(KorvellMainWnd, ASettingsKeyThatCannotBeMadeGivesWindowedModeAndWritesNothing) {
    App();
    plat::setHiveReadOnly(plat::Hive::LocalMachine, true);
    CWizardApp app;
    CMainWnd window;
    ASSERT_TRUE(window.CreateWnd(&app));
    plat::setHiveReadOnly(plat::Hive::LocalMachine, false);
    EXPECT_FALSE(window.FullScreen());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(StoredFullScreen(), std::nullopt);
}

// The program as it runs: the wizard comes up without a sensor, and the
// Exit choice ends it.
TEST(KorvellMainWnd, TheProgramRunsTheWizardAndEndsWithIt) {
    App();
    CWizardApp app;
    ASSERT_TRUE(app.InitInstance());
    bool answered = false;
    apps::whenModal([&](QWidget* modal) {
        auto* sheet = qobject_cast<CWizardSheet*>(modal);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->windowTitle(), "Quorvanel Korvell");
        EXPECT_EQ(sheet->ActivePageId(), CWizardSheet::kWelcome);
        guitest::SaveGrab(app.MainWnd(), "main_window_with_wizard");
        sheet->findChild<QAbstractButton*>("radio1004")->click();
        QTimer::singleShot(50, sheet, [sheet, &answered] {
            answered = true;
            sheet->FinishButton()->click();
        });
    });
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(3); });  // a wizard that never ends fails
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(answered);
}

}  // namespace
