// Another process registers openers on the table; when it is killed, its
// openers go from the table the next time the table is used.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/database/db_context.h"
#include "plat/clock.h"
#include "testsupport/child.h"
#include "testsupport/sandbox.h"

namespace {

constexpr char kPath[] = "/var/db/shared.qvd";
constexpr char16_t kWidePath[] = u"/var/db/shared.qvd";

void WaitForFile(const std::string& file) {
    for (int i = 0; i < 1000 && !std::filesystem::exists(file); ++i) plat::systemClock().sleep(10);
    ASSERT_TRUE(std::filesystem::exists(file));
}

TEST(DBContextProcesses, AKilledSharerLeavesNoOpenerBehind) {
    CQVDBContext table;
    ASSERT_TRUE(table.QVIsTableOpen());
    ASSERT_NE(table.QVRegisterOpen(kWidePath, 1, QV_DB_ACCESS_SHARED, 5, 4096), nullptr);
    const std::string ready = testsupport::sandboxDir() + "/holding";
    testsupport::Child sharer(DB_CONTEXT_PEER, {"hold", kPath, "1", ready});
    WaitForFile(ready);
    QVDBContextEntry entry{};
    ASSERT_TRUE(table.QVReadEntry(table.QVFindEntry(kWidePath), entry));
    EXPECT_EQ(entry.openers, 2);
    EXPECT_EQ(entry.currentOpeners, 2);

    sharer.kill(SIGKILL);
    sharer.wait();
    EXPECT_EQ(table.QVPurgeDeadOpeners(), 1u);
    ASSERT_TRUE(table.QVReadEntry(table.QVFindEntry(kWidePath), entry));
    EXPECT_EQ(entry.openers, 1);
    EXPECT_EQ(entry.currentOpeners, 1);
    EXPECT_EQ(table.QVRegisterClose(kWidePath, 1), 1);
    EXPECT_EQ(table.QVFindEntry(kWidePath), nullptr);
}

TEST(DBContextProcesses, AKilledExclusiveHolderNoLongerKeepsTheDatabase) {
    CQVDBContext table;
    const std::string ready = testsupport::sandboxDir() + "/holding-exclusive";
    testsupport::Child holder(DB_CONTEXT_PEER, {"hold", kPath, "2", ready});
    WaitForFile(ready);
    EXPECT_EQ(table.QVRegisterOpen(kWidePath, 1, QV_DB_ACCESS_SHARED, 5, 4096), nullptr);

    holder.kill(SIGKILL);
    holder.wait();
    // The next registration finds the holder gone and its entry with it.
    ASSERT_NE(table.QVRegisterOpen(kWidePath, 1, QV_DB_ACCESS_SHARED, 5, 4096), nullptr);
    QVDBContextEntry entry{};
    ASSERT_TRUE(table.QVReadEntry(table.QVFindEntry(kWidePath), entry));
    EXPECT_EQ(entry.openers, 1);
    EXPECT_EQ(entry.accessMode, QV_DB_ACCESS_SHARED);
}

}  // namespace
