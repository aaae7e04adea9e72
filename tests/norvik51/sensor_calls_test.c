/* The calls a program makes about the sensor beside its transactions,
 * through libnorvik51.so on an emulated board whose finger the driver script
 * places and lifts as the printed events ask ("  emulator: ..." lines go to
 * the board as they are):
 * - the LED, which the sensor takes only from the program with its focus;
 * - the acquisition's end with the frame's detail;
 * - the spoof level against a finger behind a foil;
 * - the operating mode;
 * - the notifications of finger on and off and of a database another
 *   program changed, outside transactions, and their end.
 * Compiled as C and linked only against the library. Exit status 0 when
 * every case holds.
 *
 *   norvik51_sensor_calls_test DATABASE [SECONDS]
 *   norvik51_sensor_calls_test --import DATABASE TEMPLATE-FILE
 *   norvik51_sensor_calls_test --take-focus
 *       (the other program: stores the template as user "other", or holds
 *       the sensor's focus with an acquisition for 3 s) */
#include <spawn.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <threads.h>

#include "norvik51.h"

extern char** environ;

static int g_failures;

static void Expect(const char* what, long got, long expected) {
    printf("%s: %ld\n", what, got);
    if (got == expected) return;
    printf("FAIL %s: %ld, expected %ld\n", what, got, expected);
    g_failures++;
}

static void Say(const char* line) {
    puts(line);
    fflush(stdout);
}

static void SleepMs(long ms) {
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    thrd_sleep(&ts, NULL);
}

/* A polled acquisition that the driver's finger answers: the status of
 * QVEndAcquireImageEx into result. */
static QVLibStatus Acquire(QVAcquireResult* result) {
    const QVLibStatus begun = QVBeginAcquireImage(NULL, NULL, 0, NULL);
    if (begun != QV_LIB_OK) return begun;
    int done = 0;
    for (long waited = 0; !done && waited < 15000; waited += 5) {
        for (QVAPIMsg* event; (event = QVGetNextMessage()) != NULL;) {
            if (event->type == QV_LIB_MSG_PLACE_FINGER) Say("  event: place finger");
            if (event->type == QV_LIB_MSG_ACQUIRE_IMAGE_DONE) done = 1;
            QVReleaseMessage(event);
        }
        SleepMs(5);
    }
    const QVLibStatus ended = done ? QVEndAcquireImageEx(result, 0) : QV_LIB_FUNCTION_FAILED;
    Say("  event: acquire done");
    return ended;
}

static pid_t Spawn(const char* self, char* const* args) {
    pid_t child;
    return posix_spawn(&child, self, NULL, NULL, args, environ) == 0 ? child : -1;
}

static int ExitStatus(pid_t child) {
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* The other program: holds the sensor's focus with an acquisition for 3 s. */
static int TakeFocus(void) {
    if (QVInit() != QV_LIB_OK || QVOpenSensor(NULL, QV_LIB_ACCESS_SHARED) != QV_LIB_OK) return 3;
    SleepMs(1000);
    const QVLibStatus begun = QVBeginAcquireImage(NULL, NULL, 0, NULL);
    printf("the other program's begin: %d\n", begun);
    fflush(stdout);
    SleepMs(3000);
    QVAbortTransaction();
    QVCloseSensor();
    QVClose();
    return begun == QV_LIB_OK ? 0 : 4;
}

static void Led(const char* self) {
    Expect("a pattern of more than 4 bits", QVSetLEDState(16), QV_LIB_INVALID_PARAMETER);
    Expect("LED with the focus", QVSetLEDState(8), QV_LIB_OK);
    char* const args[] = {(char*)self, "--take-focus", NULL};
    const pid_t other = Spawn(self, args);
    SleepMs(2500);
    Expect("LED while another program has the focus", QVSetLEDState(8), QV_LIB_FUNCTION_FAILED);
    Expect("the other program held it", ExitStatus(other), 0);
    Expect("begin acquire", QVBeginAcquireImage(NULL, NULL, 0, NULL), QV_LIB_OK);
    Expect("LED within the transaction", QVSetLEDState(8), QV_LIB_OK);
    Expect("and off again", QVSetLEDState(0), QV_LIB_OK);
    QVAbortTransaction();
    for (QVAPIMsg* event; (event = QVGetNextMessage()) != NULL;) QVReleaseMessage(event);
}

static void AcquireEx(uint8_t* image, uint32_t imageSize) {
    QVAcquireResult wrong = {sizeof wrong - 1, {0}, NULL};
    Expect("a result record of the wrong size", QVEndAcquireImageEx(&wrong, 0), QV_LIB_INVALID_PARAMETER);
    QVAcquireResult result = {sizeof result, {0}, image};
    Expect("reserved not 0", QVEndAcquireImageEx(&result, 1), QV_LIB_INVALID_PARAMETER);
    Expect("without a transaction", QVEndAcquireImageEx(&result, 0), QV_LIB_FUNCTION_FAILED);

    memset(image, 0, imageSize);
    Expect("acquire, ending with the detail", Acquire(&result), QV_LIB_OK);
    Expect("the detail's size", result.detail.size, sizeof(QVImageDetail));
    Expect("it has a quality", result.detail.quality > 0, 1);
    Expect("and a core", result.detail.coreClass, 0);
    int16_t height = 0, width = 0;
    Expect("the image came", QVGetImageXYSizes(image, &height, &width), QV_LIB_OK);
    Expect("96 x 96", height == 96 && width == 96, 1);
    Expect("without a result record", Acquire(NULL), QV_LIB_OK);
}

/* A finger behind a foil gives an image; checked for a foil, it is turned
 * down. */
static void Spoof(uint8_t* image) {
    Say("  emulator: material foil");
    QVAcquireResult result = {sizeof result, {0}, image};
    Expect("no spoof check", QVSetSpoofLevel(0), QV_LIB_OK);
    Expect("the foil gives an image", Acquire(&result), QV_LIB_OK);
    Expect("the spoof check on", QVSetSpoofLevel(1), QV_LIB_OK);
    Expect("the foil is turned down", Acquire(&result), QV_LIB_BAD_IMAGE);
    Say("  emulator: material skin");
    Expect("skin passes the check", Acquire(&result), QV_LIB_OK);
    Expect("the spoof check off", QVSetSpoofLevel(0), QV_LIB_OK);
}

static void OperatingMode(void) {
    uint32_t mode = 7;
    Expect("the mode", QVGetOperatingMode(&mode, 0), QV_LIB_OK);
    Expect("adaptive templates by default", mode, QV_LIB_MODE_ADAPTIVE_TEMPLATES);
    Expect("fixed templates", QVSetOperatingMode(QV_LIB_MODE_FIXED_TEMPLATES, 0), QV_LIB_OK);
    Expect("the mode again", (QVGetOperatingMode(&mode, 0), mode), QV_LIB_MODE_FIXED_TEMPLATES);
    Expect("an unknown mode", QVSetOperatingMode(3, 0), QV_LIB_INVALID_PARAMETER);
    Expect("mode 0", QVSetOperatingMode(0, 0), QV_LIB_INVALID_PARAMETER);
    Expect("the mode stays", (QVGetOperatingMode(&mode, 0), mode), QV_LIB_MODE_FIXED_TEMPLATES);
    Expect("reserved not 0", QVSetOperatingMode(QV_LIB_MODE_ADAPTIVE_TEMPLATES, 1), QV_LIB_INVALID_PARAMETER);
    Expect("no mode word", QVGetOperatingMode(NULL, 0), QV_LIB_NULL_POINTER);
    Expect("back to adaptive", QVSetOperatingMode(QV_LIB_MODE_ADAPTIVE_TEMPLATES, 0), QV_LIB_OK);
}

typedef struct {
    atomic_int counts[16];
    atomic_int other; /* events of a type no notification has */
    atomic_int fromHandler;
} Notices;

static void OnNotice(void* context, QVAPIMsg* event) {
    Notices* notices = context;
    if (event->type < 16 && (event->type == QV_LIB_MSG_FINGER_ON || event->type == QV_LIB_MSG_FINGER_OFF ||
                             event->type == QV_LIB_MSG_DATABASE_CHANGED))
        atomic_fetch_add(&notices->counts[event->type], 1);
    else
        atomic_fetch_add(&notices->other, 1);
    if (atomic_load(&notices->fromHandler) == 0)
        atomic_store(&notices->fromHandler, QVSetAsyncNotificationCallback(NULL, NULL) == QV_LIB_FUNCTION_FAILED ? 1 : -1);
    QVReleaseMessage(event);
}

static int CountBecomes(atomic_int* count, int wanted) {
    for (int i = 0; i < 1000 && atomic_load(count) < wanted; i++) SleepMs(10);
    return atomic_load(count) >= wanted;
}

/* The other program stores the template file as user "other". */
static int OtherProgramStores(const char* self, const char* database, const uint8_t* record, uint32_t length) {
    char path[4096];
    snprintf(path, sizeof path, "%s.template", database);
    FILE* file = fopen(path, "wb");
    if (!file || fwrite(record, 1, length, file) != length || fclose(file) != 0) return -1;
    char* const args[] = {(char*)self, "--import", (char*)database, path, NULL};
    const int status = ExitStatus(Spawn(self, args));
    remove(path);
    return status;
}

static void Notifications(const char* self, const char* database, const uint8_t* image) {
    static Notices notices;
    Expect("notifications on", QVSetAsyncNotificationCallback(OnNotice, &notices), QV_LIB_OK);
    Say("  event: place finger");
    Expect("the finger on is told", CountBecomes(&notices.counts[QV_LIB_MSG_FINGER_ON], 1), 1);
    Say("  event: acquire done");
    Expect("and its lift", CountBecomes(&notices.counts[QV_LIB_MSG_FINGER_OFF], 1), 1);
    Expect("the handler cannot end them itself", atomic_load(&notices.fromHandler), 1);

    /* A template of the image, stored by another program. */
    const uint32_t size = QVGetReferenceTemplateSize(image);
    uint8_t* reference = malloc(size ? size : 1);
    QVReferenceTemplateParams params = {sizeof params, image, NULL, 0, {sizeof(QVTemplateBuffer), reference, size, 0, 0}};
    Expect("a template of the image", QVBuildOrUpdateReferenceTemplate(&params), QV_LIB_OK);
    Expect("another program stores it", OtherProgramStores(self, database, reference, params.templateBuffer.bytesWritten), 0);
    Expect("the change is told", CountBecomes(&notices.counts[QV_LIB_MSG_DATABASE_CHANGED], 1), 1);
    free(reference);

    Expect("the same handler, another context", QVSetAsyncNotificationCallback(OnNotice, &notices), QV_LIB_OK);
    Expect("notifications off", QVSetAsyncNotificationCallback(NULL, NULL), QV_LIB_OK);
    const int on = atomic_load(&notices.counts[QV_LIB_MSG_FINGER_ON]);
    Say("  event: place finger");
    SleepMs(1500);
    Say("  event: acquire done");
    SleepMs(500);
    Expect("nothing is told after them", atomic_load(&notices.counts[QV_LIB_MSG_FINGER_ON]) - on, 0);
    Expect("no other event came", atomic_load(&notices.other), 0);
}

static int Import(const char* database, const char* path) {
    uint8_t record[65536];
    FILE* file = fopen(path, "rb");
    const size_t length = file ? fread(record, 1, sizeof record, file) : 0;
    if (file) fclose(file);
    if (length == 0 || QVInit() != QV_LIB_OK) return 3;
    QVLibStatus status = QVOpenDatabase(database, QV_LIB_ACCESS_SHARED, 100000, NULL, 0);
    if (status == QV_LIB_OK) status = QVImportTemplate("other", 1, record, 1);
    printf("the other program's import: %d\n", status);
    QVCloseDatabase();
    QVClose();
    return status == QV_LIB_OK ? 0 : 4;
}

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "--import") == 0) return Import(argv[2], argv[3]);
    if (argc == 2 && strcmp(argv[1], "--take-focus") == 0) return TakeFocus();
    if (argc < 2 || argc > 3) {
        fputs("usage: norvik51_sensor_calls_test DATABASE [SECONDS]\n", stderr);
        return 2;
    }
    remove(argv[1]);
    Expect("QVSetLEDState before QVInit", QVSetLEDState(0), QV_LIB_NOT_INITALIZED);
    Expect("QVSetSpoofLevel before QVInit", QVSetSpoofLevel(0), QV_LIB_NOT_INITALIZED);
    uint32_t mode = 0;
    Expect("QVGetOperatingMode before QVInit", QVGetOperatingMode(&mode, 0), QV_LIB_NOT_INITALIZED);
    Expect("QVSetAsyncNotificationCallback before QVInit", QVSetAsyncNotificationCallback(NULL, NULL),
           QV_LIB_NOT_INITALIZED);
    Expect("QVEndAcquireImageEx before QVInit", QVEndAcquireImageEx(NULL, 0), QV_LIB_NOT_INITALIZED);

    Expect("init", QVInit(), QV_LIB_OK);
    Expect("LED without a sensor", QVSetLEDState(0), QV_LIB_FUNCTION_FAILED);
    Expect("open sensor", QVOpenSensor(NULL, QV_LIB_ACCESS_SHARED), QV_LIB_OK);
    Expect("open database", QVOpenDatabase(argv[1], QV_LIB_ACCESS_SHARED, 100000, NULL, 0), QV_LIB_OK);
    SleepMs(1500); /* the sensor attaches and calibrates */
    const uint32_t imageSize = QVGetImageItemSize();
    uint8_t* image = malloc(imageSize);
    Led(argv[0]);
    AcquireEx(image, imageSize);
    Spoof(image);
    OperatingMode();
    Notifications(argv[0], argv[1], image);
    free(image);
    Expect("close database", QVCloseDatabase(), QV_LIB_OK);
    Expect("close sensor", QVCloseSensor(), QV_LIB_OK);
    Expect("close", QVClose(), QV_LIB_OK);
    Say(g_failures == 0 ? "every case holds" : "FAIL: some cases do not hold");
    return g_failures != 0;
}
