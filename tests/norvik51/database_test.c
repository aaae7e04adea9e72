/* The database calls as a client makes them, through libnorvik51.so on an
 * emulated board whose finger the driver script places as the events ask:
 * - every call before QVInit, and every call without an open database;
 * - three users enrolled touch by touch, listed, their details read;
 * - a BLOB set, read (also into a buffer one byte short), and deleted;
 * - one finger exported (also into a buffer one byte short) and imported
 *   into a second database, then again with and without overwriting;
 * - a finger, a user and all users deleted;
 * - the bad arguments of every call.
 * Compiled as C and linked only against the library. Exit status 0 when
 * every case holds. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <threads.h>
#include <time.h>

#include "norvik51.h"

_Static_assert(sizeof(QVUserInfo) == 52 && offsetof(QVUserInfo, userId) == 28, "user info layout");
_Static_assert(sizeof(QVUserList) == 8 && offsetof(QVUserList, userIds) == 8, "user list layout");

static int g_failures;

static void Expect(const char* what, long got, long expected) {
    printf("%s: %ld\n", what, got);
    if (got == expected) return;
    printf("FAIL %s: %ld, expected %ld\n", what, got, expected);
    g_failures++;
}

static const char* Name(uint16_t type) {
    switch (type) {
        case QV_LIB_MSG_PLACE_FINGER: return "place finger";
        case QV_LIB_MSG_FINGER_ON: return "finger on";
        case QV_LIB_MSG_FINGER_OFF: return "finger off";
        case QV_LIB_MSG_IMAGE_ITEM: return "image";
        case QV_LIB_MSG_ENROLL_DONE: return "enroll done";
        case QV_LIB_MSG_CORE_NOT_FOUND: return "core not found";
        case QV_LIB_MSG_LIFT_AND_REPLACE: return "lift and replace";
        case QV_LIB_MSG_TIMEOUT: return "time-out";
        default: return "other";
    }
}

/* Enrols by polling; the driver places and lifts the finger as the events
 * ask. */
static QVLibStatus Enrol(const char* userId, uint16_t finger) {
    printf("begin enroll %s %u\n", userId, finger);
    fflush(stdout);
    uint32_t templateSize = 0;
    const QVLibStatus begun = QVBeginEnroll(NULL, NULL, userId, finger, 0, &templateSize);
    if (begun != QV_LIB_OK) return begun;
    const time_t limit = time(NULL) + 30;
    int done = 0;
    while (!done && time(NULL) < limit) {
        QVAPIMsg* event = QVGetNextMessage();
        if (!event) {
            struct timespec ts = {0, 5000000L};
            thrd_sleep(&ts, NULL);
            continue;
        }
        if (event->type != QV_LIB_MSG_IMAGE_ITEM) {
            printf("  event: %s\n", Name(event->type));
            fflush(stdout);
        }
        done = event->type == QV_LIB_MSG_ENROLL_DONE || event->type == QV_LIB_MSG_TIMEOUT;
        QVReleaseMessage(event);
    }
    return QVEndEnroll(NULL, 0);
}

static void ExpectList(const char* what, const char* const* ids, uint32_t count) {
    QVUserList* list = QVGetListOfAllUsers();
    int same = list && list->count == count && list->length == 8 + count * 24;
    for (uint32_t i = 0; same && i < count; i++) same = strcmp(list->userIds[i], ids[i]) == 0;
    if (list) {
        printf("%s:", what);
        for (uint32_t i = 0; i < list->count; i++) printf(" %s", list->userIds[i]);
        printf("\n");
    }
    Expect(what, same, 1);
    QVReleaseUserList(list);
}

static void ExpectFingers(const char* what, const char* userId, uint32_t count, const uint16_t* fingers) {
    QVUserInfo info;
    memset(&info, 0xAA, sizeof info);
    info.size = sizeof info;
    const QVLibStatus status = QVGetUserInfo(userId, &info);
    int same = status == QV_LIB_OK && info.fingerCount == count && strcmp(info.userId, userId) == 0;
    for (uint32_t i = 0; same && i < count; i++) same = info.fingers[i] == fingers[i];
    Expect(what, same, 1);
}

/* What every call answers when it cannot do its work: before QVInit, and
 * without an open database. */
static void ExpectAllRefused(const char* when, QVLibStatus expected) {
    uint8_t buffer[64] = {0};
    uint32_t size = 7;
    QVUserInfo info = {.size = sizeof info};
    char what[96];
    const struct {
        const char* call;
        int status;
    } cases[] = {
        {"QVDeleteUser", QVDeleteUser("alice")},
        {"QVDeleteAllUsers", QVDeleteAllUsers()},
        {"QVDeleteFinger", QVDeleteFinger("alice", 2)},
        {"QVGetUserInfo", QVGetUserInfo("alice", &info)},
        {"QVGetSizeOfBlobData", QVGetSizeOfBlobData("alice", &size)},
        {"QVGetBlobData", QVGetBlobData("alice", buffer, sizeof buffer, &size)},
        {"QVSetBlobData", QVSetBlobData("alice", buffer, sizeof buffer)},
        {"QVGetSizeOfExportTemplate", QVGetSizeOfExportTemplate("alice", 2, &size)},
        {"QVExportTemplate", QVExportTemplate("alice", 2, buffer, sizeof buffer, &size)},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        snprintf(what, sizeof what, "%s %s", cases[i].call, when);
        Expect(what, cases[i].status, expected);
    }
    snprintf(what, sizeof what, "QVGetListOfAllUsers %s gives no list", when);
    Expect(what, QVGetListOfAllUsers() == NULL, 1);
}

/* Arguments no call may take, with an open database holding alice. */
static void BadArguments(const uint8_t* exported) {
    uint8_t buffer[64] = {0};
    uint8_t garbage[64];
    memset(garbage, 0x5A, sizeof garbage);
    uint32_t size = 0;
    QVUserInfo info = {.size = sizeof info};
    QVUserInfo wrongSize = {.size = sizeof wrongSize - 1};
    const char* longId = "a-user-id-of-twenty-four";  /* 24 bytes: one too many */
    const struct {
        const char* what;
        int status;
        int expected;
    } cases[] = {
        {"QVDeleteUser NULL id", QVDeleteUser(NULL), QV_LIB_DB_INVALID_USER_ID},
        {"QVDeleteUser id too long", QVDeleteUser(longId), QV_LIB_DB_INVALID_USER_ID},
        {"QVDeleteUser unknown user", QVDeleteUser("nobody"), QV_LIB_DB_USER_NOT_FOUND},
        {"QVDeleteFinger finger 0", QVDeleteFinger("alice", 0), QV_LIB_INVALID_PARAMETER},
        {"QVDeleteFinger finger 11", QVDeleteFinger("alice", 11), QV_LIB_INVALID_PARAMETER},
        {"QVDeleteFinger unknown user", QVDeleteFinger("nobody", 2), QV_LIB_DB_USER_NOT_FOUND},
        {"QVDeleteFinger finger not enrolled", QVDeleteFinger("alice", 9), QV_LIB_DB_FINGER_NOT_FOUND},
        {"QVGetUserInfo NULL info", QVGetUserInfo("alice", NULL), QV_LIB_NULL_POINTER},
        {"QVGetUserInfo wrong size", QVGetUserInfo("alice", &wrongSize), QV_LIB_INVALID_PARAMETER},
        {"QVGetUserInfo unknown user", QVGetUserInfo("nobody", &info), QV_LIB_DB_USER_NOT_FOUND},
        {"QVGetUserInfo id too long", QVGetUserInfo(longId, &info), QV_LIB_DB_INVALID_USER_ID},
        {"QVGetSizeOfBlobData NULL size", QVGetSizeOfBlobData("alice", NULL), QV_LIB_NULL_POINTER},
        {"QVGetSizeOfBlobData unknown user", QVGetSizeOfBlobData("nobody", &size), QV_LIB_DB_USER_NOT_FOUND},
        {"QVGetBlobData NULL buffer", QVGetBlobData("alice", NULL, 16, &size), QV_LIB_NULL_POINTER},
        {"QVGetBlobData unknown user", QVGetBlobData("nobody", buffer, sizeof buffer, &size),
         QV_LIB_DB_USER_NOT_FOUND},
        {"QVSetBlobData NULL data", QVSetBlobData("alice", NULL, 16), QV_LIB_NULL_POINTER},
        {"QVSetBlobData unknown user", QVSetBlobData("nobody", buffer, sizeof buffer), QV_LIB_DB_USER_NOT_FOUND},
        {"QVGetSizeOfExportTemplate NULL size", QVGetSizeOfExportTemplate("alice", 2, NULL), QV_LIB_NULL_POINTER},
        {"QVGetSizeOfExportTemplate finger 0", QVGetSizeOfExportTemplate("alice", 0, &size),
         QV_LIB_INVALID_PARAMETER},
        {"QVGetSizeOfExportTemplate finger not enrolled", QVGetSizeOfExportTemplate("alice", 9, &size),
         QV_LIB_DB_FINGER_NOT_FOUND},
        {"QVExportTemplate NULL buffer", QVExportTemplate("alice", 2, NULL, 4096, &size), QV_LIB_NULL_POINTER},
        {"QVExportTemplate buffer size 0", QVExportTemplate("alice", 2, buffer, 0, &size), QV_LIB_BUFFER_TOO_SMALL},
        {"QVExportTemplate unknown user", QVExportTemplate("nobody", 2, buffer, sizeof buffer, &size),
         QV_LIB_DB_USER_NOT_FOUND},
        {"QVImportTemplate NULL record", QVImportTemplate("carl", 2, NULL, 0), QV_LIB_NULL_POINTER},
        {"QVImportTemplate not a record", QVImportTemplate("carl", 2, garbage, 0), QV_LIB_RECORD_UNKNOWN_FORMAT},
        {"QVImportTemplate finger 11", QVImportTemplate("carl", 11, exported, 0), QV_LIB_INVALID_PARAMETER},
        {"QVImportTemplate id too long", QVImportTemplate(longId, 2, exported, 0), QV_LIB_DB_INVALID_USER_ID},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) Expect(cases[i].what, cases[i].status, cases[i].expected);
    Expect("a NULL user list is given back", (QVReleaseUserList(NULL), 1), 1);
}

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        fputs("usage: norvik51_database_test DATABASE [SECONDS]\n", stderr);
        return 2;
    }
    const char* first = argv[1];
    char second[512];
    snprintf(second, sizeof second, "%s.second", first);
    remove(first);
    remove(second);

    ExpectAllRefused("before QVInit", QV_LIB_NOT_INITALIZED);
    Expect("QVGetDatabaseSize before QVInit", QVGetDatabaseSize(10, 0, 2, 0), 0);
    Expect("QVImportTemplate before QVInit", QVImportTemplate("alice", 2, (const uint8_t*)"", 0),
           QV_LIB_NOT_INITALIZED);

    Expect("init", QVInit(), QV_LIB_OK);
    ExpectAllRefused("without a database", QV_LIB_DATABASE_NOT_OPEN);
    const uint32_t planned = QVGetDatabaseSize(10, 0, 2, 0);
    Expect("a database of 10 users of 2 fingers has a size", planned > 0, 1);
    Expect("BLOB bytes make it larger", QVGetDatabaseSize(10, 1600, 2, 0) > planned, 1);

    Expect("open sensor", QVOpenSensor(NULL, QV_LIB_ACCESS_SHARED), QV_LIB_OK);
    Expect("open database", QVOpenDatabase(first, QV_LIB_ACCESS_EXCLUSIVE, planned, NULL, 0), QV_LIB_OK);
    const char* const users[] = {"alice", "bob", "carol"};
    const uint16_t fingers[] = {2, 3, 7};
    for (int i = 0; i < 3; i++) Expect("enroll", Enrol(users[i], fingers[i]), QV_LIB_OK);
    ExpectList("three users, in the order enrolled", users, 3);
    ExpectFingers("bob has finger 3", "bob", 1, &fingers[1]);

    /* A BLOB of 1600 bytes, one buffer too small, then gone. */
    uint8_t blob[1600], back[1600];
    for (int i = 0; i < 1600; i++) blob[i] = (uint8_t)(i * 7 + 3);
    uint32_t size = 99;
    Expect("no BLOB yet", QVGetSizeOfBlobData("alice", &size), QV_LIB_OK);
    Expect("its size", size, 0);
    Expect("set the BLOB", QVSetBlobData("alice", blob, sizeof blob), QV_LIB_OK);
    Expect("its size", (QVGetSizeOfBlobData("alice", &size), size), 1600);
    memset(back, 0xEE, sizeof back);
    Expect("into 1599 bytes", QVGetBlobData("alice", back, 1599, &size), QV_LIB_BUFFER_TOO_SMALL);
    Expect("the size it needs", size, 1600);
    Expect("the short buffer is left as it was", back[0] == 0xEE && back[1598] == 0xEE, 1);
    Expect("into 1600 bytes", QVGetBlobData("alice", back, sizeof back, &size), QV_LIB_OK);
    Expect("the bytes read back", size == 1600 && memcmp(blob, back, sizeof blob) == 0, 1);
    Expect("delete the BLOB", QVSetBlobData("alice", NULL, 0), QV_LIB_OK);
    Expect("its size", (QVGetSizeOfBlobData("alice", &size), size), 0);

    /* Bob's finger out of this database and into a second one. */
    uint32_t exportSize = 0, written = 0;
    Expect("export size", QVGetSizeOfExportTemplate("bob", 3, &exportSize), QV_LIB_OK);
    Expect("an export has a size", exportSize > 0, 1);
    uint8_t* exported = malloc(exportSize);
    memset(exported, 0xEE, exportSize);
    Expect("export into one byte less", QVExportTemplate("bob", 3, exported, exportSize - 1, &written),
           QV_LIB_BUFFER_TOO_SMALL);
    Expect("nothing written", written == 0 && exported[0] == 0xEE, 1);
    Expect("export", QVExportTemplate("bob", 3, exported, exportSize, &written), QV_LIB_OK);
    Expect("written", written, exportSize);
    BadArguments(exported);

    Expect("close database", QVCloseDatabase(), QV_LIB_OK);
    Expect("open the second database", QVOpenDatabase(second, QV_LIB_ACCESS_EXCLUSIVE, planned, NULL, 0),
           QV_LIB_OK);
    Expect("import", QVImportTemplate("bob", 3, exported, 0), QV_LIB_OK);
    const char* const bobOnly[] = {"bob"};
    ExpectList("the second database holds bob", bobOnly, 1);
    ExpectFingers("with finger 3", "bob", 1, &fingers[1]);
    Expect("import over it without overwrite", QVImportTemplate("bob", 3, exported, 0),
           QV_LIB_DB_FINGER_ALREADY_ENROLLED);
    Expect("import over it with overwrite", QVImportTemplate("bob", 3, exported, 1), QV_LIB_OK);
    uint32_t again = 0;
    Expect("the imported finger exports the same size", (QVGetSizeOfExportTemplate("bob", 3, &again), again),
           exportSize);
    free(exported);
    Expect("close the second database", QVCloseDatabase(), QV_LIB_OK);

    /* Back in the first: a finger, a user, everyone. */
    Expect("open database again", QVOpenDatabase(first, QV_LIB_ACCESS_EXCLUSIVE, planned, NULL, 0), QV_LIB_OK);
    Expect("delete alice's finger 2", QVDeleteFinger("alice", 2), QV_LIB_OK);
    ExpectFingers("alice has no finger left", "alice", 0, NULL);
    Expect("delete bob", QVDeleteUser("bob"), QV_LIB_OK);
    const char* const left[] = {"alice", "carol"};
    ExpectList("alice and carol are left", left, 2);
    Expect("delete all users", QVDeleteAllUsers(), QV_LIB_OK);
    ExpectList("nobody is left", NULL, 0);
    Expect("close database", QVCloseDatabase(), QV_LIB_OK);
    Expect("close sensor", QVCloseSensor(), QV_LIB_OK);
    Expect("close", QVClose(), QV_LIB_OK);
    puts(g_failures == 0 ? "every case holds" : "FAIL: some cases do not hold");
    return g_failures != 0;
}
