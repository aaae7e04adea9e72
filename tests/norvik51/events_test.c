/* The same transaction's events by polling and by callback, and the match
 * transactions' verdicts, on the emulated board:
 * - one image is acquired each way, and the two event sequences must agree
 *   (runs of image events count as one: the frames a touch takes vary; the
 *   lift of the touch before is left out);
 * - one finger is enrolled (by callback) into a new database at DATABASE,
 *   then identified by polling and by callback, and the two identifications'
 *   events must agree too;
 * - validating the enrolled id accepts the finger, another id does not, and
 *   verifying against the enrolled template accepts it.
 * Each event is printed as an "event: ..." line for the finger's driver.
 * Compiled as C and linked only against libnorvik51.so.
 *
 *   norvik51_events_test DATABASE [SECONDS] */
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <threads.h>

#include "norvik51.h"

enum { kMaxEvents = 64 };

typedef struct {
    atomic_int count;
    uint16_t types[kMaxEvents];
    atomic_int done;
    atomic_int withoutData; /* image events without their item */
} Sequence;

typedef enum { kAcquire, kEnroll, kIdentify, kValidate, kVerify } Transaction;

static long g_limitMs = 20000;
static int g_failures;

static void SleepMs(long ms) {
    struct timespec ts = {0, ms * 1000000L};
    thrd_sleep(&ts, NULL);
}

static void Expect(const char* what, int got, int expected) {
    printf("%s: %d\n", what, got);
    if (got == expected) return;
    printf("FAIL %s: %d, expected %d\n", what, got, expected);
    g_failures++;
}

static const char* Name(uint16_t type) {
    switch (type) {
        case QV_LIB_MSG_PLACE_FINGER: return "place finger";
        case QV_LIB_MSG_FINGER_ON: return "finger on";
        case QV_LIB_MSG_FINGER_OFF: return "finger off";
        case QV_LIB_MSG_IMAGE_ITEM: return "image";
        case QV_LIB_MSG_ACQUIRE_IMAGE_DONE: return "acquire done";
        case QV_LIB_MSG_ENROLL_DONE: return "enroll done";
        case QV_LIB_MSG_IDENTIFY_DONE: return "identify done";
        case QV_LIB_MSG_VALIDATE_ID_DONE: return "validate done";
        case QV_LIB_MSG_VERIFY_DONE: return "verify done";
        case QV_LIB_MSG_CORE_NOT_FOUND: return "core not found";
        case QV_LIB_MSG_LIFT_AND_REPLACE: return "lift and replace";
        case QV_LIB_MSG_TIMEOUT: return "time-out";
        default: return "other";
    }
}

static int Ends(uint16_t type) {
    return type == QV_LIB_MSG_ACQUIRE_IMAGE_DONE || type == QV_LIB_MSG_ENROLL_DONE ||
           type == QV_LIB_MSG_IDENTIFY_DONE || type == QV_LIB_MSG_VALIDATE_ID_DONE ||
           type == QV_LIB_MSG_VERIFY_DONE || type == QV_LIB_MSG_TIMEOUT;
}

static void Record(Sequence* seq, QVAPIMsg* event) {
    printf("  event: %s\n", Name(event->type));
    fflush(stdout);
    const int n = atomic_load(&seq->count);
    if (event->type == QV_LIB_MSG_IMAGE_ITEM && event->data == NULL) atomic_fetch_add(&seq->withoutData, 1);
    const int repeat = n > 0 && event->type == QV_LIB_MSG_IMAGE_ITEM && seq->types[n - 1] == QV_LIB_MSG_IMAGE_ITEM;
    /* The previous touch's lift is reported whenever the sensor next looks,
     * before or after the prompt: it is not this touch's event. */
    const int lift = event->type == QV_LIB_MSG_FINGER_OFF;
    if (!repeat && !lift && n < kMaxEvents) {
        seq->types[n] = event->type;
        atomic_store(&seq->count, n + 1);
    }
    if (Ends(event->type)) atomic_store(&seq->done, 1);

    QVReleaseMessage(event);
}

static void OnEvent(void* context, QVAPIMsg* event) { Record(context, event); }

/* What a transaction works with: the enrolled id and template. */
typedef struct {
    const char* userId;
    const uint8_t* enrolled;
    uint8_t* templateBuffer; /* QVBeginEnroll's size */
} Subject;

static QVLibStatus BeginOne(Transaction t, QVAPICallback callback, Sequence* seq, Subject* subject,
                            uint32_t* templateSize) {
    switch (t) {
        case kAcquire: return QVBeginAcquireImage(callback, seq, 0, NULL);
        case kEnroll: return QVBeginEnroll(callback, seq, subject->userId, 2, 3, templateSize);
        case kIdentify: return QVBeginIdentify(callback, seq);
        case kValidate: return QVBeginValidateID(callback, seq, subject->userId);
        case kVerify: return QVBeginVerify(callback, seq, &subject->enrolled, 1);
    }
    return QV_LIB_FUNCTION_FAILED;
}

static QVLibStatus EndOne(Transaction t, Subject* subject, QVIdentifyResult* identified) {
    static uint8_t item[32768];
    switch (t) {
        case kAcquire: return QVGetImageItemSize() <= sizeof item ? QVEndAcquireImage(item) : QV_LIB_FUNCTION_FAILED;
        case kEnroll: {
            QVEnrollResult result = {0};
            result.size = sizeof result;
            result.templateBuffer = subject->templateBuffer;
            return QVEndEnroll(&result, 0);
        }
        case kIdentify: return QVEndIdentify(identified, 0);
        case kValidate: {
            QVValidateIDResult result = {0};
            result.size = sizeof result;
            return QVEndValidateID(&result, 0);
        }
        case kVerify: {
            QVVerifyResult result = {0};
            result.size = sizeof result;
            const QVLibStatus status = QVEndVerify(&result, NULL);
            return status == QV_LIB_MATCH && result.match.matched != 1 ? QV_LIB_FUNCTION_FAILED : status;
        }
    }
    return QV_LIB_FUNCTION_FAILED;
}

/* Begins, waits for the transaction's last event and ends it: the end
 * call's status, or a begin's failure. */
static QVLibStatus Run(Transaction t, int polling, Sequence* seq, Subject* subject, QVIdentifyResult* identified) {
    memset(seq, 0, sizeof *seq);
    uint32_t templateSize = 0;
    const QVLibStatus begun = BeginOne(t, polling ? NULL : OnEvent, seq, subject, &templateSize);
    if (begun != QV_LIB_OK) return begun;
    if (t == kEnroll) {
        subject->templateBuffer = malloc(templateSize ? templateSize : 1);
        if (!subject->templateBuffer) return QV_LIB_FUNCTION_FAILED;
    }
    for (long waited = 0; !atomic_load(&seq->done) && waited < g_limitMs; waited += 5) {
        QVAPIMsg* event;
        while (polling && !atomic_load(&seq->done) && (event = QVGetNextMessage()) != NULL) Record(seq, event);
        SleepMs(5);
    }
    return atomic_load(&seq->done) ? EndOne(t, subject, identified) : QV_LIB_FUNCTION_FAILED;
}

static void Print(const char* how, const Sequence* seq) {
    printf("%s:", how);
    for (int i = 0; i < seq->count; i++) printf(" %s,", Name(seq->types[i]));
    printf(" %d image events without an item\n", atomic_load(&seq->withoutData));
}

static void ExpectAgree(const char* what, const Sequence* polled, const Sequence* called) {
    Print("polling", polled);
    Print("callback", called);
    int agree = polled->count == called->count && polled->count >= 3 && polled->withoutData == 0 &&
                called->withoutData == 0;
    for (int i = 0; agree && i < polled->count; i++) agree = polled->types[i] == called->types[i];
    Expect(what, agree, 1);
}

/* Each acquisition opens the sensor for itself; the driver lifts the
 * finger once the image is done. */
static void Acquisitions(void) {
    static Sequence polled, called;
    Subject none = {0};
    for (int polling = 1; polling >= 0; polling--) {
        printf("acquire by %s\n", polling ? "polling" : "callback");
        const int opened = QVOpenSensor(NULL, QV_LIB_ACCESS_SHARED) == QV_LIB_OK;
        const QVLibStatus status = opened ? Run(kAcquire, polling, polling ? &polled : &called, &none, NULL)
                                          : QV_LIB_FUNCTION_FAILED;
        Expect(polling ? "acquire by polling" : "acquire by callback", status, QV_LIB_OK);
        Expect("close sensor", QVCloseSensor(), QV_LIB_OK);
    }
    ExpectAgree("the acquisitions' deliveries agree", &polled, &called);
}

/* One enrolment serves every match transaction. */
static void Matches(const char* database) {
    static Sequence enrolled, polled, called, other;
    Subject subject = {"events", NULL, NULL};
    remove(database);
    Expect("open sensor", QVOpenSensor(NULL, QV_LIB_ACCESS_SHARED), QV_LIB_OK);
    Expect("open database", QVOpenDatabase(database, QV_LIB_ACCESS_EXCLUSIVE, 100000, NULL, 0), QV_LIB_OK);
    puts("begin enroll");
    fflush(stdout);
    const QVLibStatus enrol = Run(kEnroll, 0, &enrolled, &subject, NULL);
    Expect("enroll", enrol, QV_LIB_OK);
    subject.enrolled = subject.templateBuffer;
    if (enrol == QV_LIB_OK) {
        QVIdentifyResult found[2];
        for (int polling = 1; polling >= 0; polling--) {
            QVIdentifyResult* result = &found[polling];
            memset(result, 0, sizeof *result);
            result->size = sizeof *result;
            printf("identify by %s\n", polling ? "polling" : "callback");
            Expect("identify", Run(kIdentify, polling, polling ? &polled : &called, &subject, result), QV_LIB_MATCH);
            Expect("identified the enrolled id and finger",
                   strcmp(result->userId, subject.userId) == 0 && result->finger == 2, 1);
        }
        ExpectAgree("the identifications' deliveries agree", &polled, &called);

        Expect("validate the enrolled id", Run(kValidate, 0, &other, &subject, NULL), QV_LIB_MATCH);
        Subject stranger = subject;
        stranger.userId = "stranger";
        Expect("validate an id never enrolled", Run(kValidate, 1, &other, &stranger, NULL), QV_LIB_NO_MATCH);
        Expect("verify against the enrolled template", Run(kVerify, 0, &other, &subject, NULL), QV_LIB_MATCH);
    }
    free(subject.templateBuffer);
    Expect("close database", QVCloseDatabase(), QV_LIB_OK);
    Expect("close sensor", QVCloseSensor(), QV_LIB_OK);
}

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        fputs("usage: norvik51_events_test DATABASE [SECONDS]\n", stderr);
        return 2;
    }
    if (argc == 3) g_limitMs = atol(argv[2]) * 1000L;
    Expect("init", QVInit(), QV_LIB_OK);
    Acquisitions();
    Matches(argv[1]);
    Expect("close", QVClose(), QV_LIB_OK);
    puts(g_failures == 0 ? "every case holds" : "FAIL: some cases do not hold");
    return g_failures != 0;
}
