/* The same acquisition's events by polling and by callback: one image is
 * acquired each way on the emulated board, and the two event sequences must
 * agree (runs of image events count as one: the frames a touch takes vary;
 * the lift of the touch before is left out).
 * Each event is printed as an "event: ..." line for the finger's driver.
 * Compiled as C and linked only against libnorvik51.so. */
#include <stdatomic.h>
#include <stdio.h>
#include <threads.h>

#include "norvik51.h"

enum { kMaxEvents = 64, kLimitMs = 20000 };

typedef struct {
    atomic_int count;
    uint16_t types[kMaxEvents];
    atomic_int done;
    atomic_int withoutData; /* image events without their item */
} Sequence;

static void SleepMs(long ms) {
    struct timespec ts = {0, ms * 1000000L};
    thrd_sleep(&ts, NULL);
}

static const char* Name(uint16_t type) {
    switch (type) {
        case QV_LIB_MSG_PLACE_FINGER: return "place finger";
        case QV_LIB_MSG_FINGER_ON: return "finger on";
        case QV_LIB_MSG_FINGER_OFF: return "finger off";
        case QV_LIB_MSG_IMAGE_ITEM: return "image";
        case QV_LIB_MSG_ACQUIRE_IMAGE_DONE: return "acquire done";
        default: return "other";
    }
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
    if (event->type == QV_LIB_MSG_ACQUIRE_IMAGE_DONE) atomic_store(&seq->done, 1);

    QVReleaseMessage(event);
}

static void OnEvent(void* context, QVAPIMsg* event) { Record(context, event); }

static int AcquireOpen(Sequence* seq, int polling, uint8_t* item, uint32_t itemSize) {
    if (QVBeginAcquireImage(polling ? NULL : OnEvent, seq, 0, NULL) != QV_LIB_OK) return 0;
    for (int waited = 0; !atomic_load(&seq->done) && waited < kLimitMs; waited += 5) {
        QVAPIMsg* event;
        while (polling && !atomic_load(&seq->done) && (event = QVGetNextMessage()) != NULL) Record(seq, event);
        SleepMs(5);
    }
    return atomic_load(&seq->done) && QVGetImageItemSize() <= itemSize && QVEndAcquireImage(item) == QV_LIB_OK;
}

/* Each acquisition opens the sensor for itself; the driver lifts the
 * finger once the image is done. */
static int Acquire(Sequence* seq, int polling) {
    printf("acquire by %s\n", polling ? "polling" : "callback");
    static uint8_t item[32768];
    const int ok = QVOpenSensor(NULL, QV_LIB_ACCESS_SHARED) == QV_LIB_OK && AcquireOpen(seq, polling, item, sizeof item);
    return QVCloseSensor() == QV_LIB_OK && ok;
}

static void Print(const char* how, const Sequence* seq) {
    printf("%s:", how);
    for (int i = 0; i < seq->count; i++) printf(" %s,", Name(seq->types[i]));
    printf(" %d image events without an item\n", atomic_load(&seq->withoutData));
}

int main(void) {
    static Sequence polled, called;
    int ok = QVInit() == QV_LIB_OK;
    ok = ok && Acquire(&polled, 1) && Acquire(&called, 0);
    QVClose();
    Print("polling", &polled);
    Print("callback", &called);
    int agree = ok && polled.count == called.count && polled.count >= 3 && polled.withoutData == 0 &&
                called.withoutData == 0;
    for (int i = 0; agree && i < polled.count; i++) agree = polled.types[i] == called.types[i];
    puts(agree ? "the two deliveries agree" : "FAIL: the two deliveries differ");
    return !agree;
}
