#include "brevio_api.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <cstring>
#include <vector>

#include "apps/common/prompts.h"
#include "apps/common/sound_player.h"
#include "brevio_windows.h"
#include "norvik51.h"
#include "plat/clock.h"
#include "velmora/callout.h"

namespace {

constexpr uint32_t kPollMs = 50;
constexpr uint32_t kPreviewHoldMs = 1000;
constexpr uint16_t kEnrollTouchLimit = 3;

struct BalloonPreset {
    int angle;
    QPoint anchor;
};

struct State {
    void* instance = nullptr;
    QWidget* parent = nullptr;
    bool running = false;
    CallOutState* balloon = nullptr;
    BalloonPreset presets[2] = {{35, {}}, {0, {}}};
    int preset = 0;
    int shownAngle = 0;
    bool balloonShown = false;
    uint32_t lastImage = 0;
    brevio::Pause pause;
};

State& S() {
    static State state;
    return state;
}

void ErrorBox(QWidget* owner, const QString& text) {
    apps::prompts().message(owner, text, "Error", apps::Buttons::Ok, apps::Icon::Warning);
}

void Pause(uint32_t ms) {
    if (S().pause) {
        S().pause(ms);
        return;
    }
    // The window keeps painting; the person's input waits.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        QThread::msleep(10);
    }
}

void PumpMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

QString BrevioPromptText(int type) {
    switch (type) {
        case QV_LIB_MSG_PLACE_FINGER: return "Please place a finger on the fingerprint sensor.";
        case QV_LIB_MSG_LIFT_AND_REPLACE: return "Lift and replace finger on the fingerprint sensor.";
        default: return "ERROR - Invalid prompt.";
    }
}

// With a text, the balloon takes the current preset, shows the text, and
// the next prompt takes the other preset; without one it is hidden.
void BrevioShowPrompt(const QString* text) {
    State& s = S();
    if (!s.balloon) return;
    if (!text) {
        ShowCallOut(s.balloon, false);
        s.balloonShown = false;
        return;
    }
    const BalloonPreset& preset = s.presets[s.preset];
    SetCallOutAngle(s.balloon, preset.angle, false);
    SetCallOutSize(s.balloon, 0, false);
    SetCallOutShape(s.balloon, 2, false);
    SetCallOutPoint(s.balloon, preset.anchor, false);
    SetCallOutText(s.balloon, *text, true);
    s.shownAngle = preset.angle;
    s.preset ^= 1;
    s.balloonShown = true;
}

void BrevioShowPrompt(const QString& text) { BrevioShowPrompt(&text); }

void BrevioShowResult(int16_t status) {
    switch (status) {
        case QV_LIB_MATCH:
            apps::soundPlayer().play("accept1.wav");
            Pause(3500);
            break;
        case QV_LIB_NO_MATCH:
            apps::soundPlayer().play("reject1.wav");
            Pause(2000);
            break;
        case QV_LIB_NO_IMAGE:
        case QV_LIB_BAD_IMAGE: Pause(2000); break;
        default: break;
    }
}

int BrevioDispatchEvent(QVAPIMsg* event) {
    if (!event) return -1;
    const int type = event->type;
    switch (type) {
        case QV_LIB_MSG_IMAGE_ITEM: brevio::BrevioPreviewItem(event->data); break;
        case QV_LIB_MSG_FINGER_ON:
            BrevioShowPrompt(nullptr);
            brevio::BrevioSetLamp(1);
            break;
        case QV_LIB_MSG_FINGER_OFF: brevio::BrevioSetLamp(0); break;
        case QV_LIB_MSG_PLACE_FINGER: BrevioShowPrompt(BrevioPromptText(type)); break;
        case QV_LIB_MSG_CORE_NOT_FOUND:
        case QV_LIB_MSG_LIFT_AND_REPLACE:
            apps::soundPlayer().play("enroll.wav");
            brevio::BrevioSetPreview(nullptr);
            BrevioShowPrompt(BrevioPromptText(QV_LIB_MSG_LIFT_AND_REPLACE));
            brevio::BrevioStepProgress();
            break;
        default: break;
    }
    QVReleaseMessage(event);
    return type;
}

// The lamp, redrawn at once, then the text.
void ShowOutcome(bool success, const QString& text) {
    brevio::BrevioSetLamp(success ? 3 : 2);
    if (brevio::COperationWnd* window = brevio::OperationWindow()) window->repaint();
    BrevioShowPrompt(text);
    PumpMessages();
}

// One call's course: the window, the balloon, the transaction begun and
// polled until it ends, the events drained, the window gone.
template <typename Begin, typename Finish>
int16_t Run(const QString& title, bool enroll, int doneType, const char* beginFailed, Begin begin, Finish finish) {
    State& s = S();
    if (s.running) return QV_LIB_FUNCTION_FAILED;
    s.running = true;
    int closed = 0;
    brevio::COperationWnd* window = enroll ? brevio::CreateEnrollWindow(s.parent, title, &closed)
                                           : brevio::CreateOperationWindow(s.parent, title, &closed);
    const QRect preview = window->Preview().geometry();
    const QPoint anchor(preview.right() + 1 - 5, preview.top() + preview.height() / 3);
    s.balloon = CreateCallOut(window, nullptr, 5, 3, 13);
    for (BalloonPreset& preset : s.presets) preset.anchor = anchor;
    s.preset = 0;
    s.balloonShown = false;
    s.lastImage = plat::tickCount();
    PumpMessages();

    int16_t result = begin();
    if (result != QV_LIB_OK) {
        ErrorBox(window, beginFailed);
    } else {
        for (;;) {
            if (closed) {
                result = QV_LIB_USER_CANCELED;
                break;
            }
            PumpMessages();
            if (closed) continue;
            const int type = BrevioDispatchEvent(QVGetNextMessage());
            if (type == QV_LIB_MSG_IMAGE_ITEM) s.lastImage = plat::tickCount();
            if (type == QV_LIB_MSG_TIMEOUT) {
                result = QV_LIB_USER_CANCELED;
                break;
            }
            if (type == doneType) {
                result = finish();
                break;
            }
            if (plat::tickCount() - s.lastImage > kPreviewHoldMs) {
                brevio::BrevioSetPreview(nullptr);
                s.lastImage = plat::tickCount();
            }
            QThread::msleep(kPollMs);
        }
    }
    while (QVAPIMsg* left = QVGetNextMessage()) QVReleaseMessage(left);
    DestroyCallOut(s.balloon);
    s.balloon = nullptr;
    brevio::DestroyOperationWindow();
    s.running = false;
    return result;
}

}  // namespace

void QVBrevioAPIInit(void* instance, QWidget* parent) {
    if (!instance) {
        ErrorBox(nullptr, "QVBrevioAPIInit: instance handle is NULL.");
        return;
    }
    S().instance = instance;
    S().parent = parent;
}

int16_t QVIdentify(char* userId) {
    if (!userId) {
        ErrorBox(S().parent, "QVIdentify: szUserId is NULL.");
        return QV_LIB_NULL_POINTER;
    }
    return Run(
        "Fingerprint Identification", false, QV_LIB_MSG_IDENTIFY_DONE, "Unable to start the Identify operation.",
        [] { return int16_t(QVBeginIdentify(nullptr, nullptr)); },
        [userId] {
            QVIdentifyResult result{};
            result.size = sizeof result;
            const auto status = int16_t(QVEndIdentify(&result, 0));
            std::memcpy(userId, result.userId, sizeof result.userId);
            userId[sizeof result.userId - 1] = '\0';
            ShowOutcome(status == QV_LIB_MATCH, status == QV_LIB_MATCH
                                                    ? QString("Fingerprint identified as \"%1\".").arg(userId)
                                                    : QString("Fingerprint did not identify."));
            BrevioShowResult(status);
            return status;
        });
}

int16_t QVValidateId(const char* userId) {
    if (!userId) {
        ErrorBox(S().parent, "QVValidateId: szUserId is NULL.");
        return QV_LIB_NULL_POINTER;
    }
    return Run(
        QString("Verify ID: ") + userId, false, QV_LIB_MSG_VALIDATE_ID_DONE,
        "Unable to start the ValidateID operation.",
        [userId] { return int16_t(QVBeginValidateID(nullptr, nullptr, userId)); },
        [] {
            QVValidateIDResult result{};
            result.size = sizeof result;
            const auto status = int16_t(QVEndValidateID(&result, 0));
            ShowOutcome(status == QV_LIB_MATCH,
                        status == QV_LIB_MATCH ? "Fingerprint validated." : "Fingerprint not validated.");
            BrevioShowResult(status);
            return status;
        });
}

int16_t QVValidateFingers(const uint8_t* templateData) {
    if (!templateData) {
        ErrorBox(S().parent, "QVValidateFingers: pTemplateData is NULL.");
        return QV_LIB_NULL_POINTER;
    }
    return Run(
        "Fingerprint Validation", false, QV_LIB_MSG_VERIFY_DONE, "Unable to start the verify operation.",
        [templateData] {
            const uint8_t* const templates[1] = {templateData};
            return int16_t(QVBeginVerify(nullptr, nullptr, templates, 1));
        },
        [] {
            QVVerifyResult result{};
            result.size = sizeof result;
            const auto status = int16_t(QVEndVerify(&result, nullptr));
            ShowOutcome(status == QV_LIB_MATCH,
                        status == QV_LIB_MATCH ? "Fingerprint verified." : "Fingerprint not verified.");
            apps::soundPlayer().play(status == QV_LIB_MATCH ? "accept1.wav" : "reject1.wav");
            Pause(2000);
            return status;
        });
}

int16_t QVEnrollFinger(const char* userId, uint16_t finger, uint8_t* templateBuffer, uint32_t bufferSize,
                       uint16_t* templateSize) {
    if (!userId && !templateBuffer) {
        const uint32_t size = QVGetReferenceTemplateSize(nullptr);
        if (templateSize) *templateSize = uint16_t(size);
        return size ? int16_t(QV_LIB_OK) : int16_t(QV_LIB_FUNCTION_FAILED);
    }
    if (!userId || !templateBuffer || !templateSize) return QV_LIB_NULL_POINTER;
    // The template comes into a buffer of the size the begin call gives and
    // reaches the caller's only when it fits there.
    uint32_t needed = 0;
    return Run(
        QString("Enroll: ") + userId, true, QV_LIB_MSG_ENROLL_DONE, "Unable to start enroll operation.",
        [&] { return int16_t(QVBeginEnroll(nullptr, nullptr, userId, finger, kEnrollTouchLimit, &needed)); },
        [&] {
            std::vector<uint8_t> made(needed);
            QVEnrollResult result{};
            result.size = sizeof result;
            result.templateBuffer = made.data();
            auto status = int16_t(QVEndEnroll(&result, 0));
            *templateSize = uint16_t(result.templateLength);
            if (status == QV_LIB_OK) {
                if (result.templateLength <= bufferSize)
                    std::memcpy(templateBuffer, made.data(), result.templateLength);
                else
                    status = QV_LIB_BUFFER_TOO_SMALL;
            }
            brevio::BrevioFillProgress();
            ShowOutcome(status == QV_LIB_OK,
                        status == QV_LIB_OK ? "Fingerprint enrolled." : "Fingerprint not enrolled.");
            apps::soundPlayer().play(status == QV_LIB_OK ? "accept1.wav" : "reject1.wav");
            Pause(2000);
            return status;
        });
}

namespace brevio {

// An enciphered item has no pixels in place: they are copied out.
void BrevioPreviewItem(void* item) {
    if (const uint8_t* pixels = QVGetImagePixelPointer(item)) {
        BrevioSetPreview(pixels);
        return;
    }
    COperationWnd* window = OperationWindow();
    int16_t height = 0, width = 0;
    if (!window || QVGetImageXYSizes(item, &height, &width) != QV_LIB_OK || width != window->Preview().Side() ||
        height != window->Preview().Side())
        return;
    std::vector<uint8_t> pixels(std::size_t(width) * height);
    if (QVCopyImagePixels(pixels.data(), item) == QV_LIB_OK) BrevioSetPreview(pixels.data());
}

void setPause(Pause pause) { S().pause = std::move(pause); }
int PromptAngle() { return S().shownAngle; }
bool PromptShown() { return S().balloonShown; }
QString PromptText() { return S().balloon ? CallOutText(S().balloon) : QString(); }

}  // namespace brevio
