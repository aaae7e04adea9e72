/* The template calls as a client makes them, through libnorvik51.so on an
 * emulated board whose finger the driver script places as the events ask:
 * - every call before QVInit;
 * - the touch counts and the sizes, with and without an image;
 * - a reference template grown image by image until it is complete, stored
 *   with QVImportTemplate;
 * - a match template of another touch, identified in the database and
 *   verified against the reference template;
 * - the small form of the reference template;
 * - the bad arguments of every call.
 * Compiled as C and linked only against the library. Exit status 0 when
 * every case holds. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <threads.h>
#include <time.h>

#include "norvik51.h"

_Static_assert(sizeof(void*) != 8 || (sizeof(QVReferenceTemplateParams) == 64 &&
                                      offsetof(QVReferenceTemplateParams, templateBuffer) == 32),
               "reference template parameters layout");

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
        case QV_LIB_MSG_ACQUIRE_IMAGE_DONE: return "acquire done";
        case QV_LIB_MSG_CORE_NOT_FOUND: return "core not found";
        case QV_LIB_MSG_TIMEOUT: return "time-out";
        default: return "other";
    }
}

/* One touch, by polling: the image into `image` (QVGetImageItemSize
 * bytes). A touch that gives no image (a bad image, no core) is tried
 * again, as a person would touch again. */
static QVLibStatus Acquire(uint8_t* image) {
    QVLibStatus status = QV_LIB_FUNCTION_FAILED;
    for (int attempt = 0; attempt < 4 && status != QV_LIB_OK; attempt++) {
        status = QVBeginAcquireImage(NULL, NULL, 0, NULL);
        if (status != QV_LIB_OK) return status;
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
            done = event->type == QV_LIB_MSG_ACQUIRE_IMAGE_DONE || event->type == QV_LIB_MSG_TIMEOUT;
            QVReleaseMessage(event);
        }
        status = QVEndAcquireImage(image);
        printf("acquire: %d\n", status);
    }
    return status;
}

static void BeforeInit(void) {
    uint8_t buffer[64] = {0};
    uint32_t a = 1, b = 1;
    QVReferenceTemplateParams params = {.size = sizeof params};
    const uint8_t* templates[1] = {buffer};
    Expect("QVGetReferenceTemplateSize before QVInit", QVGetReferenceTemplateSize(NULL), 0);
    Expect("QVGetSmallTemplateSize before QVInit", QVGetSmallTemplateSize(NULL), 0);
    Expect("QVGetMatchTemplateSize before QVInit", QVGetMatchTemplateSize(NULL), 0);
    Expect("QVGetEnrollMaxTouch before QVInit", QVGetEnrollMaxTouch(NULL, &a, &b), QV_LIB_NOT_INITALIZED);
    Expect("QVConvertToSmallTemplate before QVInit", QVConvertToSmallTemplate(buffer, buffer, 64, &a),
           QV_LIB_NOT_INITALIZED);
    Expect("QVBuildMatchTemplate before QVInit", QVBuildMatchTemplate(buffer, buffer, 64, &a), QV_LIB_NOT_INITALIZED);
    Expect("QVBuildOrUpdateReferenceTemplate before QVInit", QVBuildOrUpdateReferenceTemplate(&params),
           QV_LIB_NOT_INITALIZED);
    Expect("QVIdentifyMatchTemplate before QVInit", QVIdentifyMatchTemplate(buffer, NULL, 0), QV_LIB_NOT_INITALIZED);
    Expect("QVVerifyMatchTemplate before QVInit", QVVerifyMatchTemplate(buffer, templates, 1, NULL, NULL),
           QV_LIB_NOT_INITALIZED);
    const QVMatchParams match = {sizeof match, 100, 0, 1};
    Expect("QVSetMatchParams before QVInit", QVSetMatchParams(&match), QV_LIB_NOT_INITALIZED);
}

static void BadArguments(const uint8_t* image, const uint8_t* reference, const uint8_t* match) {
    uint8_t buffer[64];
    uint8_t garbage[64];
    memset(garbage, 0x5A, sizeof garbage);
    uint32_t written = 0, a = 0;
    uint8_t* out = malloc(20000);
    QVReferenceTemplateParams wrongSize = {.size = sizeof wrongSize - 1};
    QVReferenceTemplateParams noImage = {.size = sizeof noImage};
    noImage.templateBuffer = (QVTemplateBuffer){sizeof(QVTemplateBuffer), out, 20000, 0, 0};
    QVReferenceTemplateParams badPrevious = noImage;
    badPrevious.image = image;
    badPrevious.previousTemplate = garbage;
    QVReferenceTemplateParams noRoom = noImage;
    noRoom.image = image;
    noRoom.templateBuffer.bufferSize = 0;
    QVIdentifyResult identified = {.size = sizeof identified - 1};
    QVVerifyResult verified = {.size = sizeof verified};
    QVTemplateBuffer update = {.size = sizeof update - 1};
    const uint8_t* one[1] = {reference};
    const uint8_t* bad[2] = {reference, garbage};
    const uint8_t* many[256];
    for (int i = 0; i < 256; i++) many[i] = reference;
    const struct {
        const char* what;
        int status;
        int expected;
    } cases[] = {
        {"QVGetEnrollMaxTouch NULL out", QVGetEnrollMaxTouch(NULL, NULL, &a), QV_LIB_NULL_POINTER},
        {"QVBuildMatchTemplate NULL image", QVBuildMatchTemplate(NULL, out, 20000, &written), QV_LIB_NULL_POINTER},
        {"QVBuildMatchTemplate NULL destination", QVBuildMatchTemplate(image, NULL, 20000, &written),
         QV_LIB_NULL_POINTER},
        {"QVBuildMatchTemplate destination of 0 bytes", QVBuildMatchTemplate(image, out, 0, &written),
         QV_LIB_BUFFER_TOO_SMALL},
        {"QVBuildMatchTemplate destination of 64 bytes", QVBuildMatchTemplate(image, buffer, sizeof buffer, &written),
         QV_LIB_BUFFER_TOO_SMALL},
        {"QVConvertToSmallTemplate NULL reference", QVConvertToSmallTemplate(NULL, out, 20000, &written),
         QV_LIB_NULL_POINTER},
        {"QVConvertToSmallTemplate not a template", QVConvertToSmallTemplate(garbage, out, 20000, &written),
         QV_LIB_RECORD_UNKNOWN_FORMAT},
        {"QVConvertToSmallTemplate destination of 64 bytes",
         QVConvertToSmallTemplate(reference, buffer, sizeof buffer, &written), QV_LIB_BUFFER_TOO_SMALL},
        {"QVBuildOrUpdateReferenceTemplate NULL", QVBuildOrUpdateReferenceTemplate(NULL), QV_LIB_NULL_POINTER},
        {"QVBuildOrUpdateReferenceTemplate wrong size", QVBuildOrUpdateReferenceTemplate(&wrongSize),
         QV_LIB_INVALID_PARAMETER},
        {"QVBuildOrUpdateReferenceTemplate no image", QVBuildOrUpdateReferenceTemplate(&noImage),
         QV_LIB_NULL_POINTER},
        {"QVBuildOrUpdateReferenceTemplate previous not a template", QVBuildOrUpdateReferenceTemplate(&badPrevious),
         QV_LIB_RECORD_UNKNOWN_FORMAT},
        {"QVBuildOrUpdateReferenceTemplate no room", QVBuildOrUpdateReferenceTemplate(&noRoom),
         QV_LIB_BUFFER_TOO_SMALL},
        {"QVIdentifyMatchTemplate NULL", QVIdentifyMatchTemplate(NULL, NULL, 0), QV_LIB_NULL_POINTER},
        {"QVIdentifyMatchTemplate not a template", QVIdentifyMatchTemplate(garbage, NULL, 0),
         QV_LIB_RECORD_UNKNOWN_FORMAT},
        {"QVIdentifyMatchTemplate wrong result size", QVIdentifyMatchTemplate(match, &identified, 0),
         QV_LIB_INVALID_PARAMETER},
        {"QVIdentifyMatchTemplate reserved not 0", QVIdentifyMatchTemplate(match, NULL, 1), QV_LIB_INVALID_PARAMETER},
        {"QVVerifyMatchTemplate NULL templates", QVVerifyMatchTemplate(match, NULL, 1, NULL, NULL),
         QV_LIB_NULL_POINTER},
        {"QVVerifyMatchTemplate no template", QVVerifyMatchTemplate(match, one, 0, NULL, NULL),
         QV_LIB_INVALID_PARAMETER},
        {"QVVerifyMatchTemplate 256 templates", QVVerifyMatchTemplate(match, many, 256, NULL, NULL),
         QV_LIB_INVALID_PARAMETER},
        {"QVVerifyMatchTemplate one not a template", QVVerifyMatchTemplate(match, bad, 2, NULL, NULL),
         QV_LIB_INVALID_PARAMETER},
        {"QVVerifyMatchTemplate probe not a template", QVVerifyMatchTemplate(garbage, one, 1, NULL, NULL),
         QV_LIB_RECORD_UNKNOWN_FORMAT},
        {"QVVerifyMatchTemplate wrong update size", QVVerifyMatchTemplate(match, one, 1, &verified, &update),
         QV_LIB_INVALID_PARAMETER},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) Expect(cases[i].what, cases[i].status, cases[i].expected);
    free(out);
}

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        fputs("usage: norvik51_templates_test DATABASE [SECONDS]\n", stderr);
        return 2;
    }
    remove(argv[1]);
    BeforeInit();

    Expect("init", QVInit(), QV_LIB_OK);
    Expect("open sensor", QVOpenSensor(NULL, QV_LIB_ACCESS_SHARED), QV_LIB_OK);
    Expect("open database", QVOpenDatabase(argv[1], QV_LIB_ACCESS_EXCLUSIVE, 100000, NULL, 0), QV_LIB_OK);
    uint32_t fewest = 0, most = 3;
    const uint32_t referenceSize = QVGetReferenceTemplateSize(NULL);
    Expect("a reference template has a size", referenceSize > 0, 1);
    Expect("a match template without an image has a size", QVGetMatchTemplateSize(NULL) > 0, 1);

    const uint32_t itemSize = QVGetImageItemSize();
    uint8_t* image = malloc(itemSize);
    uint8_t* reference = malloc(referenceSize);
    uint8_t* previous = malloc(referenceSize);
    uint32_t views = 0, complete = 0, length = 0;
    /* As a client grows a template: until it is complete and has at least
     * the matcher's fewest views. */
    while (!(complete && views >= fewest) && views < most + 2) {
        if (Acquire(image) != QV_LIB_OK) break;
        if (views == 0) {
            /* The sensor's matcher is known once it has given an image. */
            Expect("touch counts of the image", QVGetEnrollMaxTouch(image, &fewest, &most), QV_LIB_OK);
            Expect("the image's fewest touches", fewest, 3);
            Expect("and most", most, 3);
            uint32_t sensorFewest = 0, sensorMost = 0;
            Expect("touch counts of the sensor", QVGetEnrollMaxTouch(NULL, &sensorFewest, &sensorMost), QV_LIB_OK);
            Expect("the same", sensorFewest == fewest && sensorMost == most, 1);
        }
        QVReferenceTemplateParams params = {.size = sizeof params, .image = image};
        params.previousTemplate = views ? previous : NULL;
        params.templateBuffer = (QVTemplateBuffer){sizeof(QVTemplateBuffer), reference, referenceSize, 0, 0};
        Expect("build or update the reference template", QVBuildOrUpdateReferenceTemplate(&params), QV_LIB_OK);
        length = params.templateBuffer.bytesWritten;
        complete = params.complete;
        views++;
        printf("view %u: %u bytes, quality %u, complete %u\n", views, length, params.templateBuffer.quality, complete);
        memcpy(previous, reference, length);
    }
    Expect("the reference template is complete", complete, 1);
    Expect("after the matcher's fewest touches", views, fewest);
    Expect("store it", QVImportTemplate("alice", 2, reference, 0), QV_LIB_OK);

    /* Another touch of the same finger as a match template. */
    Expect("another touch", Acquire(image), QV_LIB_OK);
    const uint32_t matchSize = QVGetMatchTemplateSize(image);
    Expect("the image's match template has a size", matchSize > 0, 1);
    uint8_t* match = malloc(matchSize);
    uint32_t written = 0;
    Expect("build the match template", QVBuildMatchTemplate(image, match, matchSize, &written), QV_LIB_OK);
    Expect("it fills its size at most", written > 0 && written <= matchSize, 1);
    QVIdentifyResult identified = {.size = sizeof identified};
    Expect("identify it", QVIdentifyMatchTemplate(match, &identified, 0), QV_LIB_MATCH);
    Expect("as alice's finger 2", strcmp(identified.userId, "alice") == 0 && identified.finger == 2, 1);
    QVVerifyResult verified = {.size = sizeof verified};
    uint8_t* grown = malloc(referenceSize);
    QVTemplateBuffer update = {sizeof update, grown, referenceSize, 0, 0};
    const uint8_t* candidates[2] = {previous, reference};
    Expect("verify it", QVVerifyMatchTemplate(match, candidates, 2, &verified, &update), QV_LIB_MATCH);
    Expect("the matching template's index (from 0) is one of the two", verified.matchIndex <= 1, 1);
    Expect("an updated template fits its buffer", update.bytesWritten <= referenceSize, 1);

    /* The thresholds decide: no false accept allowed at all refuses the
     * same touch, the installation's 1 percent takes it again. */
    const QVMatchParams strict = {sizeof strict, 0, 0, 1};
    const QVMatchParams usual = {sizeof usual, 100, 0, 1};
    const QVMatchParams wrongSize = {sizeof wrongSize - 1, 100, 0, 1};
    Expect("a match record of the wrong size", QVSetMatchParams(&wrongSize), QV_LIB_INVALID_PARAMETER);
    Expect("no match record", QVSetMatchParams(NULL), QV_LIB_NULL_POINTER);
    Expect("no false accept allowed", QVSetMatchParams(&strict), QV_LIB_OK);
    Expect("verify refuses it", QVVerifyMatchTemplate(match, candidates, 2, NULL, NULL), QV_LIB_NO_MATCH);
    Expect("identify refuses it", QVIdentifyMatchTemplate(match, NULL, 0), QV_LIB_NO_MATCH);
    Expect("one percent", QVSetMatchParams(&usual), QV_LIB_OK);
    Expect("verify takes it again", QVVerifyMatchTemplate(match, candidates, 2, NULL, NULL), QV_LIB_MATCH);

    /* The small form. */
    const uint32_t smallSize = QVGetSmallTemplateSize(image);
    Expect("a small template has a size", smallSize > 0 && smallSize < referenceSize, 1);
    uint8_t* small = malloc(smallSize);
    Expect("into one byte less", QVConvertToSmallTemplate(reference, small, smallSize - 1, &written),
           QV_LIB_BUFFER_TOO_SMALL);
    Expect("nothing written", written, 0);
    Expect("convert to small", QVConvertToSmallTemplate(reference, small, smallSize, &written), QV_LIB_OK);
    Expect("it fills its size at most", written > 0 && written <= smallSize, 1);

    BadArguments(image, reference, match);
    free(small);
    free(grown);
    free(match);
    free(previous);
    free(reference);
    free(image);
    Expect("close database", QVCloseDatabase(), QV_LIB_OK);
    Expect("close sensor", QVCloseSensor(), QV_LIB_OK);
    Expect("close", QVClose(), QV_LIB_OK);
    puts(g_failures == 0 ? "every case holds" : "FAIL: some cases do not hold");
    return g_failures != 0;
}
