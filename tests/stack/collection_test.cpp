// Data collection as an installation leaves it after a user's session on the
// emulated board: an image acquired, a finger enrolled, identified and
// verified, at each level. Nothing is made by hand: the level comes from
// the registry (level 1, for enrolments, without an entry) and the folder
// is the default one on drive C:, which nobody created.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/apimsg.h"
#include "core/ops/opsmgr.h"
#include "core/ops_records.h"
#include "core/pdc/pdc.h"
#include "core/registry/registry_key.h"
#include "core/servicesmgr.h"
#include "emu/board_host.h"
#include "emu/image_source.h"
#include "pdc_logs.h"
#include "plat/clock.h"
#include "plat/path.h"
#include "stack/manager_factory.h"
#include "stack_fixture.h"
#include "testsupport/sandbox.h"

namespace {

namespace fs = std::filesystem;

struct Counts {
    CQVServicesMgr* manager = nullptr;
    std::atomic<int> of[16] = {};
};

void OnEvent(void* context, QVAPIMsg* event) {
    auto* counts = static_cast<Counts*>(context);
    if (event->type < 16) ++counts->of[event->type];
    counts->manager->QVReleaseMessage(event);
}

// Bounds for the real board and sensor thread, so that a broken stack fails
// instead of hanging.
bool Await(const std::atomic<int>& counter, int value) {
    for (int i = 0; i < 15000 && counter.load() < value; ++i) plat::sleepMs(2);
    return counter.load() >= value;
}

std::vector<std::string> LogLines(const fs::path& file) { return pdctest::LogLines(file, kQVOpsManagerKeyId); }

// The TID that begins each data line (the first line is the header).
std::vector<std::string> Tids(const std::vector<std::string>& lines) {
    std::vector<std::string> tids;
    for (std::size_t i = 1; i < lines.size(); ++i) tids.push_back(lines[i].substr(0, kQVTidChars));
    return tids;
}

class Collection : public testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        const uint32_t level = GetParam();
        if (level != QV_PDC_ENROLL) {
            CQVRegistryKey sensors(stacktest::kSensorsKey, HKEY_LOCAL_MACHINE);
            ASSERT_EQ(sensors.QVSetDWORD(static_cast<const char16_t*>(nullptr), u"PDCLevelOverride", level), QV_OK);
        }
        std::string why;
        ASSERT_TRUE(emulator.AddBoard("usb:QLUSB-0:plessor", &why)) << why;
        board = &emulator.board(0).board();
        board->SetImageSource(emu::MakeSyntheticFingerSource(6, 250));
        counts.manager = &manager;
        ASSERT_EQ(manager.QVCreate(), QV_OK);
        ASSERT_EQ(manager.QVOpenSensor(nullptr, QV_ACCESS_SHARED), QV_OK);
        ASSERT_EQ(manager.QVOpenDatabaseW(u"C:\\Data\\Fingers.qvd", 1, 100000, nullptr, 0), QV_OK);
    }
    void TearDown() override {
        manager.QVClose();
        stacktest::DeleteSensorRecords();
    }

    // One touch: the finger is placed, and lifted once `event` has come
    // `count` times. A finger put back before the stack has seen it go is the
    // same touch: each touch after the first waits for the finger-off event
    // of the lift before it, which comes once a transaction runs.
    void Touch(std::atomic<int>& event, int count) {
        if (lifts > 0) {
            ASSERT_TRUE(Await(counts.of[QV_API_MSG_FINGER_OFF], lifts)) << "the stack never saw the finger go";
        }
        ASSERT_TRUE(board->PlaceFinger());
        ASSERT_TRUE(Await(event, count));
        board->LiftFinger();
        ++lifts;
    }

    emu::Emulator emulator{emu::Publishing::InProcess};
    emu::Board* board = nullptr;
    CQVStackManagerFactory factory;
    CQVServicesMgr manager{&factory};
    Counts counts;
    int lifts = 0;
};

TEST_P(Collection, ASessionLeavesTheLogsAndItemsOfItsLevel) {
    const uint32_t level = GetParam();
    // Acquire.
    ASSERT_EQ(manager.QVBeginAcquireImage(&OnEvent, &counts, 0, nullptr), QV_OK);
    ASSERT_NO_FATAL_FAILURE(Touch(counts.of[QV_API_MSG_ACQUIRE_IMAGE_DONE], 1));
    std::vector<uint8_t> image(manager.QVGetImageItemSize());
    ASSERT_EQ(manager.QVEndAcquireImage(image.data()), QV_OK);

    // Enrol: three touches for the Vask adapter.
    uint32_t templateSize = 0;
    ASSERT_EQ(manager.QVBeginEnroll(&OnEvent, &counts, "walter", 4, 3, &templateSize), QV_OK);
    for (int touch = 0; touch < 2; ++touch)
        ASSERT_NO_FATAL_FAILURE(Touch(counts.of[QV_API_MSG_LIFT_AND_REPLACE], touch + 1)) << "touch " << touch;
    ASSERT_NO_FATAL_FAILURE(Touch(counts.of[QV_API_MSG_ENROLL_DONE], 1));
    std::vector<uint8_t> enrolled(templateSize);
    QVEnrollResult enrolResult{};
    enrolResult.size = sizeof enrolResult;
    enrolResult.templateBuffer = enrolled.data();
    ASSERT_EQ(manager.QVEndEnroll(&enrolResult), QV_OK);

    // Identify and verify the enrolled finger.
    ASSERT_EQ(manager.QVBeginIdentify(&OnEvent, &counts), QV_OK);
    ASSERT_NO_FATAL_FAILURE(Touch(counts.of[QV_API_MSG_IDENTIFY_DONE], 1));
    QVIdentifyResult identified{};
    identified.size = sizeof identified;
    EXPECT_EQ(manager.QVEndIdentify(&identified), QV_MATCH);
    const uint8_t* templates[] = {enrolled.data()};
    ASSERT_EQ(manager.QVBeginVerify(&OnEvent, &counts, templates, 1), QV_OK);
    ASSERT_NO_FATAL_FAILURE(Touch(counts.of[QV_API_MSG_VERIFY_DONE], 1));
    QVVerifyResult verified{};
    verified.size = sizeof verified;
    EXPECT_EQ(manager.QVEndVerify(&verified, nullptr), QV_MATCH);
    EXPECT_EQ(manager.QVCloseDatabase(), QV_OK);
    EXPECT_EQ(manager.QVClose(), QV_OK);

    plat::MappedPath mapped;
    ASSERT_TRUE(plat::mapPath(u"C:\\Temp\\PDC\\Quorvanel\\Norvik\\PDC", mapped));
    const fs::path dir = mapped.native;
    if (level == QV_PDC_OFF) {
        EXPECT_TRUE(!fs::exists(dir) || fs::is_empty(dir)) << dir;
        return;
    }
    // Every file data collection wrote is the account's alone.
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        files.insert(entry.path().filename().string());
        struct stat st{};
        ASSERT_EQ(stat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << entry.path();
    }

    // The frames of each transaction under its own TID, in the order the
    // transactions ran; at level 1 only the enrolment's.
    const auto frames = LogLines(dir / "ImageInfoLog.txt");
    std::vector<std::string> tags;  // one per transaction, in order
    std::map<std::string, std::string> tidOf;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const std::string tid = frames[i].substr(0, kQVTidChars);
        const std::size_t at = frames[i].find("IM, ") != std::string::npos ? frames[i].find("IM, ") - 4
                                                                             : frames[i].find("ENROLL");
        ASSERT_NE(at, std::string::npos) << frames[i];
        const std::string tag = frames[i].substr(at, 6);
        if (tags.empty() || tags.back() != tag) tags.push_back(tag);
        EXPECT_TRUE(tidOf.emplace(tag, tid).first->second == tid) << "one TID per transaction: " << frames[i];
    }
    const std::vector<std::string> expected =
        level == QV_PDC_ENROLL ? std::vector<std::string>{"ENROLL"}
                               : std::vector<std::string>{"ACQRIM", "ENROLL", "IDFYIM", "VRFYIM"};
    EXPECT_EQ(tags, expected);
    std::set<std::string> distinct;
    for (const auto& [tag, tid] : tidOf) distinct.insert(tid);
    EXPECT_EQ(distinct.size(), tidOf.size()) << "each transaction has a TID of its own";
    EXPECT_EQ(Tids(LogLines(dir / "AGCLog.txt")), Tids(frames));

    // The enrolment's own line, good, under the enrolment's TID.
    const auto enrolments = LogLines(dir / "EnrollLog.txt");
    ASSERT_EQ(enrolments.size(), 2u);
    EXPECT_EQ(enrolments[1].substr(0, kQVTidChars), tidOf["ENROLL"]);
    EXPECT_NE(enrolments[1].find("walter,    4,"), std::string::npos) << enrolments[1];
    EXPECT_EQ(enrolments[1].back(), '1') << enrolments[1];

    // The match lines: identify and verify, at level 2 only.
    const auto matches = LogLines(dir / "MatchLog.txt");
    if (level == QV_PDC_ALL) {
        ASSERT_GE(matches.size(), 3u);
        EXPECT_EQ(matches.back().substr(0, kQVTidChars), tidOf["VRFYIM"]);
        EXPECT_NE(matches.back().find("MA"), std::string::npos) << matches.back();
        EXPECT_TRUE(std::any_of(matches.begin(), matches.end(), [&](const std::string& l) {
            return l.rfind(tidOf["IDFYIM"], 0) == 0 && l.find("walter") != std::string::npos;
        }));
    } else {
        EXPECT_TRUE(matches.empty());
        EXPECT_FALSE(files.count("MatchLog.txt"));
    }

    // Enrolment images go to the level-1 blob file, the others to level 2.
    std::vector<QVBlobItemSummary> levelOne, levelTwo;
    ASSERT_EQ(QVListBlobFile((dir / "QVPDCLevel1File1.qvb").c_str(), &levelOne), QV_OK);
    ASSERT_FALSE(levelOne.empty());
    for (const auto& item : levelOne) EXPECT_EQ(item.name.substr(0, kQVTidChars), tidOf["ENROLL"]) << item.name;
    if (level == QV_PDC_ALL) {
        ASSERT_EQ(QVListBlobFile((dir / "QVPDCLevel2File1.qvb").c_str(), &levelTwo), QV_OK);
        std::set<std::string> tids;
        for (const auto& item : levelTwo) tids.insert(item.name.substr(0, kQVTidChars));
        EXPECT_EQ(tids, (std::set<std::string>{tidOf["ACQRIM"], tidOf["IDFYIM"], tidOf["VRFYIM"]}));
    } else {
        EXPECT_FALSE(files.count("QVPDCLevel2File1.qvb"));
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, Collection, testing::Values(QV_PDC_OFF, QV_PDC_ENROLL, QV_PDC_ALL),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return std::string(info.param == QV_PDC_OFF      ? "Off"
                                                : info.param == QV_PDC_ENROLL ? "EnrolmentsByDefault"
                                                                              : "Everything");
                         });

}  // namespace
