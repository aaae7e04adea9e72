// The client calls on templates the client holds: their sizes, match
// templates built from an exported image, reference templates grown view by
// view, the small form, and matches of a match template against the open
// database or the caller's templates. As for the database calls, every
// byte the operations manager reads or writes lies in a block of the
// call's own (see database_calls.cpp).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "api_args.h"
#include "core/envelope/record_envelope.h"
#include "core/ops/opsmgr.h"
#include "core/queue/msgqueue.h"
#include "core/servicesmgr.h"
#include "ops/idle_records.h"
#include "queues.h"

using namespace svc;

namespace {

constexpr uint32_t kMostVerifyTemplates = 255;

// A copy of an exported image (kQVExportedItemBytes) at `to`, when given.
void copyImage(uint8_t* to, const uint8_t* image) {
    if (image) std::memcpy(to, image, kQVExportedItemBytes);
}

template <typename T>
uint8_t* after(T* block) {
    return reinterpret_cast<uint8_t*>(block + 1);
}

}  // namespace

// A size query: the size travels in the reply's status (0 when none).
uint32_t CQVServicesMgr::QVSizeQuery(QVMsgNumber request, const uint8_t* image) {
    if (!m_initialised) return QVNotInitialised("size query"), 0;
    uint8_t* block = nullptr;
    if (image) {
        block = static_cast<uint8_t*>(std::malloc(kQVExportedItemBytes));
        if (!block) return 0;
        copyImage(block, image);
    }
    const QVStatus size = QVIdleStatus(request, 0, 0, block);
    return size > 0 ? static_cast<uint32_t>(size) : 0;
}

uint32_t CQVServicesMgr::QVGetReferenceTemplateSize(const uint8_t* image) {
    return QVSizeQuery(API_OPS_GET_REFERENCE_TEMPLATE_SIZE, image);
}

uint32_t CQVServicesMgr::QVGetSmallTemplateSize(const uint8_t* image) {
    return QVSizeQuery(API_OPS_GET_SMALL_REFERENCE_TEMPLATE_SIZE, image);
}

uint32_t CQVServicesMgr::QVGetMatchTemplateSize(const uint8_t* image) {
    return QVSizeQuery(API_OPS_GET_MATCH_TEMPLATE_SIZE, image);
}

QVStatus CQVServicesMgr::QVGetEnrollMaxTouch(const uint8_t* image, uint32_t* minimum, uint32_t* maximum) {
    static constexpr char kOp[] = "QVGetEnrollMaxTouch";
    if (!m_initialised) return QVNotInitialised(kOp);
    if (minimum) *minimum = 0;
    if (maximum) *maximum = 0;
    if (!minimum || !maximum) return QVReturn(kOp, QV_NULL_POINTER);
    // 100 * (the most touches) + the fewest, as the manager counts them.
    const uint32_t touches = QVSizeQuery(API_OPS_GET_ENROLL_MAX_TOUCH, image);
    if (touches == 0) return QVReturn(kOp, QV_FUNCTION_FAILED);
    *maximum = touches / 100;
    *minimum = touches % 100;
    return QVReturn(kOp, QV_OK);
}

// The manager's template requests write the enveloped template into the
// room after the request and give its length in the reply's parameter.
QVStatus CQVServicesMgr::QVTemplateBuild(QVMsgNumber request, const uint8_t* source, uint32_t sourceLength,
                                           uint8_t* destination, uint32_t destinationSize, uint32_t* written) {
    if (written) *written = 0;
    if (!source || !destination) return QV_NULL_POINTER;
    if (destinationSize == 0) return QV_BUFFER_TOO_SMALL;
    const uint32_t room = QVEnvelopeRoom(destinationSize);
    auto* block = QVNewBlock<QVTemplateRequest>(std::size_t(sourceLength) + room);
    if (!block) return QV_OUT_OF_MEMORY;
    std::memcpy(after(block), source, sourceLength);
    block->source = after(block);
    block->sourceLength = sourceLength;
    block->destination = after(block) + sourceLength;
    block->destinationSize = room;
    QVThreadMsg* reply = QVIdleRequest(request, 0, 0, block, false);
    QVStatus status = QVReplyStatus(reply);
    const bool answered = QVAnswered(reply);
    const uint32_t length = status == QV_OK ? static_cast<uint32_t>(reply->parameter) : 0;
    if (status == QV_OK && length > room) status = QV_FUNCTION_FAILED;
    if (status == QV_OK) {
        std::memcpy(destination, block->destination, length);
        if (written) *written = length;
    }
    QVFreeResultMsg(reply);
    if (answered) std::free(block);
    return status;
}

QVStatus CQVServicesMgr::QVBuildMatchTemplate(const uint8_t* image, uint8_t* destination, uint32_t destinationSize,
                                              uint32_t* written) {
    static constexpr char kOp[] = "QVBuildMatchTemplate";
    if (!m_initialised) return QVNotInitialised(kOp);
    return QVReturn(kOp, QVTemplateBuild(API_OPS_BUILD_MATCH_TEMPLATE, image, kQVExportedItemBytes, destination,
                                           destinationSize, written));
}

QVStatus CQVServicesMgr::QVConvertToSmallTemplate(const uint8_t* reference, uint8_t* destination,
                                                  uint32_t destinationSize, uint32_t* written) {
    static constexpr char kOp[] = "QVConvertToSmallTemplate";
    if (!m_initialised) return QVNotInitialised(kOp);
    if (written) *written = 0;
    if (!reference) return QVReturn(kOp, QV_NULL_POINTER);
    const uint32_t length = QVEnvelopeLength(reference);
    if (length == 0) return QVReturn(kOp, QV_RECORD_UNKNOWN_FORMAT);
    return QVReturn(kOp, QVTemplateBuild(API_OPS_GET_SMALL_REFERENCE_TEMPLATE, reference, length, destination,
                                           destinationSize, written));
}

QVStatus CQVServicesMgr::QVBuildOrUpdateReferenceTemplate(QVReferenceTemplateParams* params) {
    static constexpr char kOp[] = "QVBuildOrUpdateReferenceTemplate";
    if (!m_initialised) return QVNotInitialised(kOp);
    if (!params) return QVReturn(kOp, QV_NULL_POINTER);
    QVTemplateBuffer& out = params->templateBuffer;
    if (params->size != sizeof(QVReferenceTemplateParams) || out.size != sizeof(QVTemplateBuffer))
        return QVReturn(kOp, QV_INVALID_PARAMETER);
    out.bytesWritten = 0;
    out.quality = 0;
    params->complete = 0;
    if (!params->image || !out.buffer) return QVReturn(kOp, QV_NULL_POINTER);
    if (out.bufferSize == 0) return QVReturn(kOp, QV_BUFFER_TOO_SMALL);
    const uint32_t previous = params->previousTemplate ? QVEnvelopeLength(params->previousTemplate) : 0;
    if (params->previousTemplate && previous == 0) return QVReturn(kOp, QV_RECORD_UNKNOWN_FORMAT);

    // The request, then the image, the template so far and the room.
    const uint32_t room = QVEnvelopeRoom(out.bufferSize);
    auto* block = QVNewBlock<QVUpdateTemplateRequest>(kQVExportedItemBytes + std::size_t(previous) + room);
    if (!block) return QVReturn(kOp, QV_OUT_OF_MEMORY);
    uint8_t* image = after(block);
    copyImage(image, params->image);
    block->size = sizeof(QVUpdateTemplateRequest);
    block->exportedItem = image;
    if (previous) {
        std::memcpy(image + kQVExportedItemBytes, params->previousTemplate, previous);
        block->previousTemplate = image + kQVExportedItemBytes;
        block->previousLength = previous;
    }
    block->result = {sizeof(QVTemplateBuffer), image + kQVExportedItemBytes + previous, room, 0, 0};
    QVThreadMsg* reply = QVIdleRequest(API_OPS_UPDATE_TEMPLATE, 0, 0, block, false);
    QVStatus status = QVReplyStatus(reply);
    const bool answered = QVAnswered(reply);
    if (status == QV_OK && block->result.bytesWritten > room) status = QV_FUNCTION_FAILED;
    if (status == QV_OK) {
        std::memcpy(out.buffer, block->result.buffer, block->result.bytesWritten);
        out.bytesWritten = block->result.bytesWritten;
        out.quality = block->result.quality;
        params->complete = block->complete;
    }
    QVFreeResultMsg(reply);
    if (answered) std::free(block);
    return QVReturn(kOp, status);
}

QVStatus CQVServicesMgr::QVIdentifyMatchTemplate(const uint8_t* matchTemplate, QVIdentifyResult* result) {
    static constexpr char kOp[] = "QVIdentifyMatchTemplate";
    if (!m_initialised) return QVNotInitialised(kOp);
    if (!matchTemplate) return QVReturn(kOp, QV_NULL_POINTER);
    const uint32_t length = QVEnvelopeLength(matchTemplate);
    if (length == 0) return QVReturn(kOp, QV_RECORD_UNKNOWN_FORMAT);
    auto* block = QVNewBlock<QVIdentifyMatchTemplateRequest>(length);
    if (!block) return QVReturn(kOp, QV_OUT_OF_MEMORY);
    std::memcpy(after(block), matchTemplate, length);
    *block = {after(block), length};
    QVThreadMsg* reply = QVIdleRequest(API_OPS_IDENTIFY_MATCH_TEMPLATE, 0, 0, block, true);
    const QVStatus status = QVReplyStatus(reply);
    const auto* found = reply ? static_cast<const QVIdentifyMatchTemplateReply*>(reply->data) : nullptr;
    if (found && result && (status == QV_MATCH || status == QV_NO_MATCH)) {
        result->detail = found->detail;
        result->match = found->match;
        result->finger = found->finger;
        QVNarrowUserId(found->userId, result->userId);
    }
    QVFreeResultMsg(reply);
    return QVReturn(kOp, status);
}

QVStatus CQVServicesMgr::QVVerifyMatchTemplate(const uint8_t* matchTemplate, const uint8_t* const* templates,
                                               uint32_t count, QVVerifyResult* result, QVTemplateBuffer* updated) {
    static constexpr char kOp[] = "QVVerifyMatchTemplate";
    if (!m_initialised) return QVNotInitialised(kOp);
    if (!matchTemplate || !templates) return QVReturn(kOp, QV_NULL_POINTER);
    if (count == 0 || count > kMostVerifyTemplates) return QVReturn(kOp, QV_INVALID_PARAMETER);
    if (updated) {
        if (updated->size != sizeof(QVTemplateBuffer)) return QVReturn(kOp, QV_INVALID_PARAMETER);
        updated->bytesWritten = 0;
        updated->quality = 0;
    }
    const uint32_t probeLength = QVEnvelopeLength(matchTemplate);
    if (probeLength == 0) return QVReturn(kOp, QV_RECORD_UNKNOWN_FORMAT);
    uint32_t lengths[kMostVerifyTemplates];
    std::size_t total = probeLength;
    for (uint32_t i = 0; i < count; ++i) {
        lengths[i] = templates[i] ? QVEnvelopeLength(templates[i]) : 0;
        if (lengths[i] == 0) return QVReturn(kOp, QV_INVALID_PARAMETER);
        total += lengths[i];
    }
    const uint32_t room = updated && updated->buffer ? QVEnvelopeRoom(updated->bufferSize) : 0;

    // The request, the update buffer's record, the pointer and length
    // arrays, then the probe, the templates and the update's room.
    struct Block {
        QVVerifyMatchTemplateRequest request;
        QVTemplateBuffer update;
        const uint8_t* pointers[kMostVerifyTemplates];
        uint32_t lengths[kMostVerifyTemplates];
    };
    auto* block = QVNewBlock<Block>(total + room);
    if (!block) return QVReturn(kOp, QV_OUT_OF_MEMORY);
    uint8_t* at = after(block);
    std::memcpy(at, matchTemplate, probeLength);
    block->request.matchTemplate = at;
    block->request.matchTemplateLength = probeLength;
    at += probeLength;
    for (uint32_t i = 0; i < count; ++i) {
        std::memcpy(at, templates[i], lengths[i]);
        block->pointers[i] = at;
        block->lengths[i] = lengths[i];
        at += lengths[i];
    }
    block->request.templates = block->pointers;
    block->request.templateLengths = block->lengths;
    block->request.count = count;
    if (room) {
        block->update = {sizeof(QVTemplateBuffer), at, room, 0, 0};
        block->request.updatedTemplate = &block->update;
    }
    QVThreadMsg* reply = QVIdleRequest(API_OPS_VERIFY_MATCH_TEMPLATE, 0, 0, block, false);
    const QVStatus status = QVReplyStatus(reply);
    const bool answered = QVAnswered(reply);
    const auto* found = reply ? static_cast<const QVVerifyMatchTemplateReply*>(reply->data) : nullptr;
    if (found && (status == QV_MATCH || status == QV_NO_MATCH)) {
        if (result) {
            result->detail = found->detail;
            result->match = found->match;
            result->matchIndex = found->matchIndex;
        }
        if (room && block->update.bytesWritten <= room) {
            std::memcpy(updated->buffer, block->update.buffer, block->update.bytesWritten);
            updated->bytesWritten = block->update.bytesWritten;
            updated->quality = block->update.quality;
        } else if (room) {
            updated->bytesWritten = block->update.bytesWritten;  // too small: the size it takes
        }
        if (result) {
            result->updatedTemplate.bytesWritten = updated ? updated->bytesWritten : 0;
            result->updatedTemplate.quality = updated ? updated->quality : 0;
        }
    }
    QVFreeResultMsg(reply);
    if (answered) std::free(block);
    return QVReturn(kOp, status);
}

QVStatus CQVServicesMgr::QVSetMatchParams(const QVMatchParams* params) {
    static constexpr char kOp[] = "QVSetMatchParams";
    if (!m_initialised) return QVNotInitialised(kOp);
    if (!params) return QVReturn(kOp, QV_NULL_POINTER);
    if (params->size != sizeof(QVMatchParams)) return QVReturn(kOp, QV_INVALID_PARAMETER);
    auto* block = static_cast<QVMatchParams*>(std::malloc(sizeof(QVMatchParams)));
    if (!block) return QVReturn(kOp, QV_OUT_OF_MEMORY);
    *block = *params;
    return QVReturn(kOp, QVIdleStatus(API_OPS_SET_MATCH_PARAMS, 0, 0, block));
}
