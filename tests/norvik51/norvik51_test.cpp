// The sensor library as its clients meet it: C programs linked only against
// libnorvik51.so, run in this test's sandbox, two of them on an emulated
// board whose finger a driver script places as the program's events ask.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "norvik51.hpp"
#include "plat/msgbox.h"
#include "plat/named_event.h"
#include "testsupport/child.h"
#include "testsupport/sandbox.h"

namespace {

// `seconds` bounds each of the program's waits, a whole enrolment among them.
int OnEmulator(const std::string& program, const std::string& board = "usb:QLUSB-0:plessor",
               const std::string& seconds = "20") {
    const std::string database = testsupport::sandboxDir() + "/demo.dat";
    return testsupport::Child("/bin/bash", {ON_EMULATOR, NORVIK_SENSOR_EMU, program, database, seconds, board}).wait();
}

TEST(Norvik51, CallsOutsideInitAndWrongRecordSizesGiveAStatus) {
    EXPECT_EQ(testsupport::Child(API_TEST, {}).wait(), 0);
}

TEST(Norvik51, TheDemoAcquiresEnrolsAndIdentifiesOnTheEmulatedBoard) { EXPECT_EQ(OnEmulator(NORVIK_DEMO), 0); }

// The M2 matcher of the Halvex chip asks for five to eight touches, about
// 15 s of them here.
TEST(Norvik51, TheDemoEnrolsInAsManyTouchesAsTheHalvexMatcherAsks) {
    EXPECT_EQ(OnEmulator(NORVIK_DEMO, "usb:QLUSB-0:halvex", "60"), 0);
}

TEST(Norvik51, PollingAndCallbackDeliverTheSameEventsAndMatchesGiveTheirVerdicts) { EXPECT_EQ(OnEmulator(EVENTS_TEST), 0); }

TEST(Norvik51, UsersFingersBlobsAndTemplatesOfTheDatabase) { EXPECT_EQ(OnEmulator(DATABASE_TEST), 0); }

TEST(Norvik51, TemplatesTheClientHoldsAreBuiltGrownAndMatched) { EXPECT_EQ(OnEmulator(TEMPLATES_TEST), 0); }

TEST(Norvik51, ScalingFingerStateAndAbortBesideTheTransactions) { EXPECT_EQ(OnEmulator(DEVICE_TEST), 0); }

TEST(Norvik51, LedSpoofLevelOperatingModeAndNotifications) { EXPECT_EQ(OnEmulator(SENSOR_CALLS_TEST), 0); }

TEST(Norvik51, AKeyHandedOverByChallengeEnciphersTheExportedImages) { EXPECT_EQ(OnEmulator(CHALLENGE_TEST), 0); }

TEST(Norvik51, TheWizardNamesTheUnnamedSensorAndDeletesItsRecord) { EXPECT_EQ(OnEmulator(WIZARD_CALLS_TEST), 0); }

// The destructor ends everything, also without QVClose; the library-wide
// manager is independent of the object's.
TEST(Norvik51, TheClassEndsItsManagerWithoutQVClose) {
    auto* manager = new norvik51::CQVServicesMgr;
    ASSERT_EQ(manager->QVCreate(), QV_LIB_OK);
    EXPECT_GT(manager->QVGetImageItemSize(), 0u);
    EXPECT_EQ(QVInit(), QV_LIB_OK);
    delete manager;
    EXPECT_GT(QVGetImageItemSize(), 0u);
    EXPECT_EQ(QVClose(), QV_LIB_OK);

    norvik51::CQVServicesMgr again;
    EXPECT_EQ(again.QVCreate(), QV_LIB_OK);
    EXPECT_EQ(again.QVGetNextSensorName(nullptr), QV_LIB_NULL_POINTER);
}

// A program links the library and the platform layer and has one platform
// layer: the handler it installs shows the stack's own error box. The box
// comes when another sensor server runs.
TEST(Norvik51, TheProgramsMessageBoxHandlerShowsTheStacksErrorBox) {
    bool existed = true;
    auto otherServer = plat::NamedEvent::createOrOpen("QuarrinServerRunningSignal", existed);
    ASSERT_NE(otherServer, nullptr);
    std::vector<std::string> shown;
    plat::setMessageBoxHandler([&](const plat::MessageBox& box) {
        shown.push_back(std::string(box.caption) + ": " + std::string(box.text));
        return plat::MessageAnswer::Ok;
    });
    EXPECT_EQ(QVInit(), QV_LIB_FUNCTION_FAILED);
    plat::setMessageBoxHandler({});
    EXPECT_EQ(shown, std::vector<std::string>{"Norvik - ERROR: QLServer is runnning!!\nCan't run with QLServer.\nExiting..."});

    otherServer.reset();
    EXPECT_EQ(QVInit(), QV_LIB_OK);
    EXPECT_EQ(QVClose(), QV_LIB_OK);
}

}  // namespace
