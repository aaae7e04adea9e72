/* norvik-demo: a client of libnorvik51.so, written in C and linked only
 * against it.
 *
 *   norvik-demo DATABASE [SECONDS]
 *
 * Initialises the library, lists the sensors, opens the first one, acquires
 * one image (its events by polling; written to DATABASE.acquired.pgm), enrols a finger into a new database at
 * DATABASE (its events by callback), identifies it on a new touch (by
 * polling), closes everything, and prints each step with its status and
 * time.
 *
 * Only named sensors have names to list; a board that was never given one
 * (as every newly attached board) is the unnamed sensor, which opening
 * without a name reaches. The list shows it as "<Unnamed>" when that open
 * succeeds, as the client programs do. The finger prompts go to standard output as
 * "event: ..." lines, at once, so that whoever places the finger can follow.
 * Each wait for the finger ends after SECONDS (default 30). Every status is
 * printed with its name and meaning. Exit status 0 when every step
 * succeeded, 1 otherwise, 2 for a usage error. */
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <threads.h>
#include <time.h>

#include "norvik51.h"
#include "norvik51_status.h"

static double NowMs(void) {
    struct timespec ts;
    timespec_get(&ts, TIME_UTC);
    return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

static void SleepMs(long ms) {
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    thrd_sleep(&ts, NULL);
}

static const char* EventName(uint16_t type) {
    switch (type) {
        case QV_LIB_MSG_IMAGE_ITEM: return "image";
        case QV_LIB_MSG_FINGER_ON: return "finger on";
        case QV_LIB_MSG_FINGER_OFF: return "finger off";
        case QV_LIB_MSG_PLACE_FINGER: return "place finger";
        case QV_LIB_MSG_ACQUIRE_IMAGE_DONE: return "acquire done";
        case QV_LIB_MSG_ENROLL_DONE: return "enroll done";
        case QV_LIB_MSG_IDENTIFY_DONE: return "identify done";
        case QV_LIB_MSG_CORE_NOT_FOUND: return "core not found";
        case QV_LIB_MSG_LIFT_AND_REPLACE: return "lift and replace";
        case QV_LIB_MSG_TIMEOUT: return "time-out";
        default: return "other";
    }
}

/* A run of image events is one line and a count at its end: a touch sends
 * a frame after another until one is good enough. */
static atomic_int g_imagesInRun;

static void PrintEvent(uint16_t type) {
    if (type == QV_LIB_MSG_IMAGE_ITEM) {
        if (atomic_fetch_add(&g_imagesInRun, 1) == 0) printf("  event: image\n");
    } else {
        const int images = atomic_exchange(&g_imagesInRun, 0);
        if (images > 1) printf("  (%d images in that touch)\n", images);
        printf("  event: %s\n", EventName(type));
    }
    fflush(stdout);
}

static const char kUnnamed[] = "<Unnamed>";

static int g_failed;
static double g_stepStart;

static void Begin(void) { g_stepStart = NowMs(); }

static void Report(const char* what, QVLibStatus status) {
    printf("%-22s %8.1f ms  %s (%d): %s\n", what, NowMs() - g_stepStart, QVLibStatusName(status), (int)status,
           QVLibStatusText(status));
    fflush(stdout);
}

static int Step(const char* what, QVLibStatus status, QVLibStatus expected) {
    Report(what, status);
    if (status != expected) g_failed = 1;
    return status == expected;
}

/* Enrolment events come on the library's thread. */
static atomic_int g_enrollDone;

static void OnEnrollEvent(void* context, QVAPIMsg* event) {
    (void)context;
    PrintEvent(event->type);
    if (event->type == QV_LIB_MSG_ENROLL_DONE || event->type == QV_LIB_MSG_TIMEOUT) atomic_store(&g_enrollDone, 1);
    QVReleaseMessage(event);
}

/* Polls the events until `last` or a time-out comes. */
static void AwaitByPolling(uint16_t last, long limitMs) {
    int done = 0;
    for (long waited = 0; !done && waited < limitMs; waited += 5) {
        QVAPIMsg* event;
        while (!done && (event = QVGetNextMessage()) != NULL) {
            PrintEvent(event->type);
            done = event->type == last || event->type == QV_LIB_MSG_TIMEOUT;
            QVReleaseMessage(event);
        }
        if (!done) SleepMs(5);
    }
}

/* Writes the image as an 8-bit PGM file; 1 when written. */
static int WritePgm(const char* path, const uint8_t* pixels, int width, int height) {
    FILE* file = fopen(path, "wb");
    if (!file) return 0;
    fprintf(file, "P5\n%d %d\n255\n", width, height);
    const size_t bytes = (size_t)width * (size_t)height;
    const int written = fwrite(pixels, 1, bytes, file) == bytes;
    return fclose(file) == 0 && written;
}

/* Acquires one image and writes it to `imagePath`. */
static int AcquireByPolling(long limitMs, const char* imagePath) {
    Begin();
    if (!Step("begin acquire", QVBeginAcquireImage(NULL, NULL, 0, NULL), QV_LIB_OK)) return 0;
    AwaitByPolling(QV_LIB_MSG_ACQUIRE_IMAGE_DONE, limitMs);
    uint8_t* item = malloc(QVGetImageItemSize());
    if (!item) return 0;
    int ok = Step("end acquire", QVEndAcquireImage(item), QV_LIB_OK);
    int16_t height = 0, width = 0;
    Begin();
    if (ok) ok = Step("image sizes", QVGetImageXYSizes(item, &height, &width), QV_LIB_OK);
    if (ok) {
        uint8_t* pixels = malloc((size_t)height * (size_t)width);
        Begin();
        ok = pixels && Step("copy pixels", QVCopyImagePixels(pixels, item), QV_LIB_OK);
        if (ok) {
            if (WritePgm(imagePath, pixels, width, height))
                printf("  image: %d x %d pixels, written to %s\n", (int)width, (int)height, imagePath);
            else
                printf("  image: %d x %d pixels (%s could not be written)\n", (int)width, (int)height, imagePath);
        }
        free(pixels);
    }
    free(item);
    return ok;
}

static int Enroll(long limitMs) {
    uint32_t templateSize = 0;
    Begin();
    /* No touch limit: the sensor's matcher takes the touches it needs (3 on
     * the Vask sensors, 5 to 8 on an M2 one). */
    if (!Step("begin enroll", QVBeginEnroll(OnEnrollEvent, NULL, "demo", 2, 0, &templateSize), QV_LIB_OK)) return 0;
    for (long waited = 0; !atomic_load(&g_enrollDone) && waited < limitMs; waited += 5) SleepMs(5);
    uint8_t* enveloped = malloc(templateSize ? templateSize : 1);
    QVEnrollResult result = {0};
    result.size = sizeof result;
    result.templateBuffer = enveloped;
    const int ok = Step("end enroll", QVEndEnroll(&result, 0), QV_LIB_OK);
    if (ok) printf("  template: %u bytes stored for \"demo\", finger 2\n", (unsigned)result.templateLength);
    free(enveloped);
    return ok;
}

static int Identify(long limitMs) {
    Begin();
    if (!Step("begin identify", QVBeginIdentify(NULL, NULL), QV_LIB_OK)) return 0;
    AwaitByPolling(QV_LIB_MSG_IDENTIFY_DONE, limitMs);
    QVIdentifyResult result = {0};
    result.size = sizeof result;
    if (!Step("end identify", QVEndIdentify(&result, 0), QV_LIB_MATCH)) return 0;
    printf("  identified: \"%s\", finger %u\n", result.userId, (unsigned)result.finger);
    const int right = strcmp(result.userId, "demo") == 0 && result.finger == 2;
    if (!right) g_failed = 1;
    return right;
}

/* Enrols into a new database at `database` and identifies the finger. */
static void EnrollAndIdentify(const char* database, long limitMs) {
    remove(database);
    Begin();
    if (!Step("open database", QVOpenDatabase(database, QV_LIB_ACCESS_EXCLUSIVE, 100000, NULL, 0), QV_LIB_OK)) return;
    if (Enroll(limitMs)) Identify(limitMs);
    Begin();
    Step("close database", QVCloseDatabase(), QV_LIB_OK);
}

/* Lists the named sensors, and the unnamed one when it opens; the first
 * entry goes into `first` ("" for none). Returns the unnamed open's status. */
static QVLibStatus ListSensors(char* first, size_t size) {
    char name[256] = "";
    first[0] = 0;
    Begin();
    QVLibStatus listed;
    while ((listed = QVGetNextSensorName(name)) == QV_LIB_OK) {
        printf("  sensor: %s\n", name);
        if (!first[0]) snprintf(first, size, "%s", name);
    }
    Step("list sensors", listed, QV_LIB_END_OF_LIST);
    /* Without a free unnamed sensor the probe fails, which is no fault. */
    Begin();
    const QVLibStatus probed = QVOpenSensor(NULL, QV_LIB_ACCESS_SHARED);
    Report("probe unnamed sensor", probed);
    if (probed == QV_LIB_OK) {
        QVCloseSensor();
        puts("  sensor: <Unnamed>");
        if (!first[0]) snprintf(first, size, "%s", kUnnamed);
    }
    return probed;
}

static const char kUsage[] =
    "usage: norvik-demo DATABASE [SECONDS]\n"
    "  DATABASE: the database file the finger is enrolled into (made afresh)\n"
    "  SECONDS: how long each wait for the finger lasts (default 30)\n";

static int UsageError(const char* what, const char* argument) {
    fprintf(stderr, "norvik-demo: %s '%s'\n%s", what, argument, kUsage);
    return 2;
}

int main(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            fputs(kUsage, stdout);
            return 0;
        }
        if (argv[i][0] == '-' && argv[i][1]) return UsageError("unknown option", argv[i]);
    }
    if (argc < 2 || argc > 3) {
        fputs(argc < 2 ? "norvik-demo: no DATABASE given\n" : "norvik-demo: too many arguments\n", stderr);
        fputs(kUsage, stderr);
        return 2;
    }
    char* end = NULL;
    const long seconds = argc == 3 ? strtol(argv[2], &end, 10) : 30;
    if (seconds <= 0 || seconds > 86400 || (end && *end)) return UsageError("SECONDS must be 1 to 86400, not", argv[2]);
    const long limitMs = seconds * 1000L;
    Begin();
    if (!Step("init", QVInit(), QV_LIB_OK)) return 1;
    char first[256];
    const QVLibStatus probed = ListSensors(first, sizeof first);
    if (!first[0]) {
        const char* hint = QVLibStatusHint(probed);
        fprintf(stderr, "norvik-demo: no sensor to open: %s\n", hint ? hint : QVLibStatusText(probed));
        g_failed = 1;
    }
    Begin();
    const char* name = strcmp(first, kUnnamed) == 0 ? NULL : first;
    if (first[0] && Step("open sensor", QVOpenSensor(name, QV_LIB_ACCESS_SHARED), QV_LIB_OK)) {
        char imagePath[4096];
        snprintf(imagePath, sizeof imagePath, "%s.acquired.pgm", argv[1]);
        if (AcquireByPolling(limitMs, imagePath)) EnrollAndIdentify(argv[1], limitMs);
        Begin();
        Step("close sensor", QVCloseSensor(), QV_LIB_OK);
    }
    Begin();
    Step("close", QVClose(), QV_LIB_OK);
    return g_failed;
}
