/* The sensor calls beside the transactions, through libnorvik51.so on an
 * emulated board whose finger the driver script places and lifts (the
 * lines "event: place finger" and "event: acquire done" ask for it):
 * - the display scaling, by pixel tables, on every sensor size;
 * - the finger state following the finger on and off;
 * - an abort ending each transaction type, so that the next begins;
 * - every call before QVInit.
 * Compiled as C and linked only against the library. Exit status 0 when
 * every case holds. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <threads.h>
#include <time.h>

#include "norvik51.h"

static int g_failures;

static void Expect(const char* what, long got, long expected) {
    printf("%s: %ld\n", what, got);
    if (got == expected) return;
    printf("FAIL %s: %ld, expected %ld\n", what, got, expected);
    g_failures++;
}

static void SleepMs(long ms) {
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    thrd_sleep(&ts, NULL);
}

static void Scaling(void) {
    static const uint8_t two[4] = {1, 2, 3, 4};
    static const uint8_t twoBy2[16] = {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4};
    uint8_t out[36];
    memset(out, 0xEE, sizeof out);
    Expect("2 x 2 doubled", QVScaleImageBy2(two, 2, 2, out), QV_LIB_OK);
    Expect("pixel for pixel", memcmp(out, twoBy2, sizeof twoBy2) == 0 && out[16] == 0xEE, 1);

    /* Of every two source pixels the first is shown twice: 4 -> 6. */
    uint8_t four[16];
    for (int i = 0; i < 16; i++) four[i] = (uint8_t)i;
    static const uint8_t fourBy1_5[36] = {
        0, 0, 1, 2, 2, 3,       0, 0, 1, 2, 2, 3,       4, 4, 5, 6, 6, 7,
        8, 8, 9, 10, 10, 11,    8, 8, 9, 10, 10, 11,    12, 12, 13, 14, 14, 15,
    };
    memset(out, 0xEE, sizeof out);
    Expect("4 x 4 by one and a half", QVScaleImageBy1_5(four, 4, 4, out), QV_LIB_OK);
    Expect("pixel for pixel", memcmp(out, fourBy1_5, sizeof fourBy1_5) == 0, 1);
    /* 3 x 3 truncates to 4 x 4. */
    uint8_t three[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    static const uint8_t threeBy1_5[16] = {1, 1, 2, 3, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9};
    memset(out, 0xEE, sizeof out);
    Expect("3 x 3 by one and a half", QVScaleImageBy1_5(three, 3, 3, out), QV_LIB_OK);
    Expect("pixel for pixel, truncated", memcmp(out, threeBy1_5, sizeof threeBy1_5) == 0 && out[16] == 0xEE, 1);

    /* The sensors' sizes: the corners and the last row come from the
     * source's corners and last row, and nothing past the destination is
     * written. */
    const int sizes[2] = {96, 128};
    for (int s = 0; s < 2; s++) {
        const int n = sizes[s];
        uint8_t* source = malloc((size_t)n * n);
        for (int i = 0; i < n * n; i++) source[i] = (uint8_t)(i / n + 3 * (i % n));
        const int m2 = 2 * n, m15 = 3 * n / 2;
        uint8_t* big = malloc((size_t)m2 * m2 + 1);
        big[m2 * m2] = 0xEE;
        char what[64];
        snprintf(what, sizeof what, "%d x %d doubled", n, n);
        Expect(what, QVScaleImageBy2(source, (int16_t)n, (int16_t)n, big), QV_LIB_OK);
        Expect("its corners", big[0] == source[0] && big[m2 - 1] == source[n - 1] &&
                                  big[(m2 - 1) * m2] == source[(n - 1) * n] && big[m2 * m2 - 1] == source[n * n - 1] &&
                                  big[m2 * m2] == 0xEE,
               1);
        big[m15 * m15] = 0xEE;
        snprintf(what, sizeof what, "%d x %d by one and a half", n, n);
        Expect(what, QVScaleImageBy1_5(source, (int16_t)n, (int16_t)n, big), QV_LIB_OK);
        Expect("its corners", big[0] == source[0] && big[m15 - 1] == source[n - 1] &&
                                  big[(m15 - 1) * m15] == source[(n - 1) * n] &&
                                  big[m15 * m15 - 1] == source[n * n - 1] && big[m15 * m15] == 0xEE,
               1);
        free(big);
        free(source);
    }
    Expect("NULL source", QVScaleImageBy2(NULL, 2, 2, out), QV_LIB_NULL_POINTER);
    Expect("NULL destination", QVScaleImageBy1_5(two, 2, 2, NULL), QV_LIB_NULL_POINTER);
    Expect("height 0", QVScaleImageBy2(two, 0, 2, out), QV_LIB_INVALID_PARAMETER);
    Expect("negative width", QVScaleImageBy1_5(two, 2, -2, out), QV_LIB_INVALID_PARAMETER);
}

/* The emulated board carries a Plessor chip; library and platform are
 * version 1.0.0.0. */
static void Versions(void) {
    uint32_t chip = 0, libraryMS = 7, libraryLS = 7, platformMS = 7, platformLS = 7;
    Expect("versions", QVGetVersionInfo(&chip, &libraryMS, &libraryLS, &platformMS, &platformLS), QV_LIB_OK);
    Expect("a Plessor chip", (long)(chip & 0xFFFF0000u), 0xAC010000L);
    Expect("library 1.0", libraryMS, 0x00010000L);
    Expect("library .0.0", libraryLS, 0);
    Expect("platform 1.0", platformMS, 0x00010000L);
    Expect("platform .0.0", platformLS, 0);
    Expect("the versions alone", QVGetVersionInfo(NULL, &libraryMS, NULL, NULL, NULL), QV_LIB_OK);
}

/* Polls the finger state until it is `wanted` or 10 s have passed. */
static int FingerStateBecomes(uint32_t wanted) {
    for (int i = 0; i < 1000; i++) {
        uint32_t state = 7;
        if (QVGetFingerState(&state) == QV_LIB_OK && state == wanted) return 1;
        SleepMs(10);
    }
    return 0;
}

static void FingerState(void) {
    uint32_t state = 7;
    Expect("no finger yet", (QVGetFingerState(&state), state), 0);
    puts("  event: place finger");
    fflush(stdout);
    Expect("the finger comes on", FingerStateBecomes(1), 1);
    puts("  event: acquire done");
    fflush(stdout);
    Expect("and goes off", FingerStateBecomes(0), 1);
    Expect("NULL state", QVGetFingerState(NULL), QV_LIB_NULL_POINTER);
}

/* Each transaction begun without a finger and aborted: its End then says
 * it is over, and the next begin is taken. */
static void Aborts(void) {
    const char* const names[] = {"acquire", "enroll", "identify", "validate"};
    for (int t = 0; t < 4; t++) {
        for (int round = 0; round < 2; round++) {
            QVLibStatus begun = QV_LIB_FUNCTION_FAILED;
            uint32_t size = 0;
            switch (t) {
                case 0: begun = QVBeginAcquireImage(NULL, NULL, 0, NULL); break;
                case 1: begun = QVBeginEnroll(NULL, NULL, "aborted", 3, 0, &size); break;
                case 2: begun = QVBeginIdentify(NULL, NULL); break;
                default: begun = QVBeginValidateID(NULL, NULL, "nobody"); break;
            }
            char what[64];
            snprintf(what, sizeof what, "begin %s, round %d", names[t], round + 1);
            Expect(what, begun, QV_LIB_OK);
            SleepMs(200);
            const time_t before = time(NULL);
            QVAbortTransaction();
            Expect("the abort returns within the API's limit", time(NULL) - before <= 2, 1);
            for (QVAPIMsg* event; (event = QVGetNextMessage()) != NULL;) QVReleaseMessage(event);
            QVLibStatus ended;
            switch (t) {
                case 0: ended = QVEndAcquireImage(NULL); break;
                case 1: ended = QVEndEnroll(NULL, 0); break;
                case 2: ended = QVEndIdentify(NULL, 0); break;
                default: ended = QVEndValidateID(NULL, 0); break;
            }
            snprintf(what, sizeof what, "end %s after the abort", names[t]);
            Expect(what, ended, QV_LIB_FUNCTION_FAILED);
        }
    }
    QVAbortTransaction(); /* none runs: nothing happens */
}

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        fputs("usage: norvik51_device_test DATABASE [SECONDS]\n", stderr);
        return 2;
    }
    remove(argv[1]);
    uint32_t state = 7;
    Expect("QVGetFingerState before QVInit", QVGetFingerState(&state), QV_LIB_NOT_INITALIZED);
    Expect("QVGetImagePixelPointer before QVInit", QVGetImagePixelPointer(&state) == NULL, 1);
    Expect("QVGetVersionInfo before QVInit", QVGetVersionInfo(&state, NULL, NULL, NULL, NULL), QV_LIB_NOT_INITALIZED);
    QVAbortTransaction();
    Scaling();

    Expect("init", QVInit(), QV_LIB_OK);
    Expect("open sensor", QVOpenSensor(NULL, QV_LIB_ACCESS_SHARED), QV_LIB_OK);
    Expect("open database", QVOpenDatabase(argv[1], QV_LIB_ACCESS_EXCLUSIVE, 100000, NULL, 0), QV_LIB_OK);
    SleepMs(1500); /* the sensor attaches and calibrates */
    Versions();
    FingerState();
    Aborts();
    Expect("close database", QVCloseDatabase(), QV_LIB_OK);
    Expect("close sensor", QVCloseSensor(), QV_LIB_OK);
    Expect("close", QVClose(), QV_LIB_OK);
    puts(g_failures == 0 ? "every case holds" : "FAIL: some cases do not hold");
    return g_failures != 0;
}
