/* The plain functions outside QVInit..QVClose, and records with a wrong
 * size field: a clear status, never a crash. Compiled as C and linked only
 * against libnorvik51.so. Exit status 0 when every case holds. */
#include <stddef.h>
#include <stdio.h>

#include "norvik51.h"

_Static_assert(offsetof(QVAPIMsg, data) == sizeof(void*), "event layout");
_Static_assert(sizeof(QVImageDetail) == 16 && offsetof(QVImageDetail, coreRow) == 14, "detail layout");
_Static_assert(offsetof(QVEnrollResult, detail) == 4 && offsetof(QVEnrollResult, templateBuffer) == 24 &&
                   offsetof(QVEnrollResult, imageBuffer) == 40 && sizeof(QVEnrollResult) == 48,
               "enrol result layout");
_Static_assert(offsetof(QVTemplateBuffer, bytesWritten) == 20 && sizeof(QVTemplateBuffer) == 32, "buffer layout");
_Static_assert(offsetof(QVVerifyResult, imageBuffer) == 40 && offsetof(QVVerifyResult, updatedTemplate) == 56 &&
                   sizeof(QVVerifyResult) == 88,
               "verify result layout");
_Static_assert(offsetof(QVIdentifyResult, finger) == 48 && offsetof(QVIdentifyResult, userId) == 50 &&
                   sizeof(QVIdentifyResult) == 80,
               "identify result layout");
_Static_assert(offsetof(QVValidateIDResult, imageBuffer) == 40 && sizeof(QVValidateIDResult) == 48,
               "validate result layout");
_Static_assert(offsetof(QVAcquireResult, imageBuffer) == 24 && sizeof(QVAcquireResult) == 32, "acquire result layout");
_Static_assert(offsetof(QVPDCConfirmRecord, transactionId) == 30 && offsetof(QVPDCConfirmRecord, confirmed) == 44 &&
                   offsetof(QVPDCConfirmRecord, correctUserId) == 52 &&
                   offsetof(QVPDCConfirmRecord, correctFinger) == 76 && sizeof(QVPDCConfirmRecord) == 80,
               "confirm record layout");
_Static_assert(offsetof(QVSensorParams, friendlyName) == 6 && offsetof(QVSensorParams, pdcConfirm) == 788 &&
                   offsetof(QVSensorParams, controlRecord) == 796 && sizeof(QVSensorParams) == 1304,
               "sensor parameters layout");
_Static_assert(offsetof(QVOpenSensorRequest, deviceName) == 12 && sizeof(QVOpenSensorRequest) == 522,
               "open request layout");

static int g_failures;

static void Expect(const char* what, int got, int expected) {
    if (got == expected) return;
    printf("FAIL %s: status %d, expected %d\n", what, got, expected);
    g_failures++;
}

static void OnEvent(void* context, QVAPIMsg* event) {
    (void)context;
    QVReleaseMessage(event);
}

/* Every call that needs the library-wide manager. */
static void ExpectAllRefused(const char* when) {
    char name[256] = "";
    uint8_t buffer[64];
    int16_t height = 0, width = 0;
    uint32_t templateSize = 0;
    QVEnrollResult result = {0};
    result.size = sizeof result;
    QVIdentifyResult identified = {0};
    identified.size = sizeof identified;
    QVValidateIDResult validated = {0};
    validated.size = sizeof validated;
    QVVerifyResult verified = {0};
    verified.size = sizeof verified;
    const uint8_t* templates[1] = {buffer};
    const struct {
        const char* call;
        int status;
    } cases[] = {
        {"QVGetNextSensorName", QVGetNextSensorName(name)},
        {"QVOpenSensor", QVOpenSensor(NULL, QV_LIB_ACCESS_SHARED)},
        {"QVCloseSensor", QVCloseSensor()},
        {"QVBeginAcquireImage", QVBeginAcquireImage(OnEvent, NULL, 0, NULL)},
        {"QVEndAcquireImage", QVEndAcquireImage(buffer)},
        {"QVGetImageXYSizes", QVGetImageXYSizes(buffer, &height, &width)},
        {"QVCopyImagePixels", QVCopyImagePixels(buffer, buffer)},
        {"QVBeginEnroll", QVBeginEnroll(OnEvent, NULL, "user", 1, 3, &templateSize)},
        {"QVEndEnroll", QVEndEnroll(&result, 0)},
        {"QVBeginIdentify", QVBeginIdentify(OnEvent, NULL)},
        {"QVEndIdentify", QVEndIdentify(&identified, 0)},
        {"QVBeginValidateID", QVBeginValidateID(OnEvent, NULL, "user")},
        {"QVEndValidateID", QVEndValidateID(&validated, 0)},
        {"QVBeginVerify", QVBeginVerify(OnEvent, NULL, templates, 1)},
        {"QVEndVerify", QVEndVerify(&verified, NULL)},
        {"QVOpenDatabase", QVOpenDatabase("refused.dat", QV_LIB_ACCESS_SHARED, 0, NULL, 0)},
        {"QVCloseDatabase", QVCloseDatabase()},
        {"QVClose", QVClose()},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        char what[96];
        snprintf(what, sizeof what, "%s %s", cases[i].call, when);
        Expect(what, cases[i].status, QV_LIB_NOT_INITALIZED);
    }
    Expect("QVGetImageItemSize outside init gives 0", (int)QVGetImageItemSize(), 0);
    Expect("QVGetNextMessage outside init gives NULL", QVGetNextMessage() == NULL, 1);
    QVReleaseMessage(NULL);
}

static void ExpectBadRecordsRefused(void) {
    QVEnrollResult result = {0};
    const struct {
        const char* what;
        uint32_t size;
        uint32_t reserved;
    } enrolCases[] = {
        {"enrol result of size 0", 0, 0},
        {"enrol result one byte short", sizeof result - 1, 0},
        {"enrol result one byte long", sizeof result + 1, 0},
        {"enrol result with reserved set", sizeof result, 1},
    };
    for (size_t i = 0; i < sizeof enrolCases / sizeof enrolCases[0]; i++) {
        result.size = enrolCases[i].size;
        Expect(enrolCases[i].what, QVEndEnroll(&result, enrolCases[i].reserved), QV_LIB_INVALID_PARAMETER);
    }
    /* The match records, each one byte off, or with the reserved word set. */
    QVIdentifyResult identified = {0};
    QVValidateIDResult validated = {0};
    QVVerifyResult verified = {0};
    QVTemplateBuffer updated = {0};
    const struct {
        const char* what;
        int status;
    } matchCases[] = {
        {"identify result one byte short", (identified.size = sizeof identified - 1, QVEndIdentify(&identified, 0))},
        {"identify result with reserved set", (identified.size = sizeof identified, QVEndIdentify(&identified, 1))},
        {"validate result one byte long", (validated.size = sizeof validated + 1, QVEndValidateID(&validated, 0))},
        {"validate result with reserved set", (validated.size = sizeof validated, QVEndValidateID(&validated, 1))},
        {"verify result of size 0", (verified.size = 0, QVEndVerify(&verified, NULL))},
        {"template buffer one byte short",
         (verified.size = sizeof verified, updated.size = sizeof updated - 1, QVEndVerify(&verified, &updated))},
        {"template buffer of a 32-bit build", (updated.size = 20, QVEndVerify(NULL, &updated))},
    };
    for (size_t i = 0; i < sizeof matchCases / sizeof matchCases[0]; i++)
        Expect(matchCases[i].what, matchCases[i].status, QV_LIB_INVALID_PARAMETER);
    Expect("authentication size without a record", QVOpenDatabase("auth.dat", QV_LIB_ACCESS_SHARED, 0, NULL, 16),
           QV_LIB_INVALID_PARAMETER);
    Expect("sensor name into NULL", QVGetNextSensorName(NULL), QV_LIB_NULL_POINTER);
}

int main(void) {
    ExpectAllRefused("before QVInit");
    Expect("QVInit", QVInit(), QV_LIB_OK);
    Expect("a second QVInit", QVInit(), QV_LIB_FUNCTION_FAILED);
    Expect("QVGetNextMessage with nothing queued gives NULL", QVGetNextMessage() == NULL, 1);
    Expect("an item size once initialised", QVGetImageItemSize() > 0, 1);
    ExpectBadRecordsRefused();
    Expect("QVClose", QVClose(), QV_LIB_OK);
    ExpectAllRefused("after QVClose");
    Expect("QVInit after QVClose", QVInit(), QV_LIB_OK);
    Expect("QVClose again", QVClose(), QV_LIB_OK);
    if (g_failures == 0) puts("all cases hold");
    return g_failures != 0;
}
