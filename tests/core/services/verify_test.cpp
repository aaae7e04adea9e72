// The verify call: the caller's templates reach the operations manager as
// copies, whole or not at all, and the end call fills the caller's records
// from the end reply.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/envelope/record_envelope.h"
#include "fixture.h"
#include "services/tuning.h"

namespace svctest {
namespace {

// Bytes that pass for an envelope of `total` bytes: the magic, the total
// length, then `fill`.
std::vector<uint8_t> envelopeOf(uint32_t total, uint8_t fill, uint16_t magic = kQVEnvelopeMagic) {
    std::vector<uint8_t> bytes(std::max<uint32_t>(total, 8), fill);
    std::memcpy(bytes.data(), &magic, sizeof magic);
    std::memcpy(bytes.data() + 4, &total, sizeof total);
    return bytes;
}

// Records what each verify begin carries, as the operations manager reads
// it, and acknowledges it; `held` keeps the answer back until released.
class ServicesVerify : public ServicesTest {
protected:
    void SetUp() override {
        factory.opsScript[API_OPS_BEGIN_VERIFY] = [this](const QVThreadMsg& request, CQVMsgQueue& services) {
            for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                 held.load() && std::chrono::steady_clock::now() < end;)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::vector<std::vector<uint8_t>> read;
            const auto* const* records = static_cast<const uint8_t* const*>(request.data);
            for (uintptr_t i = 0; records && i < request.parameter; ++i) {
                uint32_t total = 0;
                std::memcpy(&total, records[i] + 4, sizeof total);
                read.emplace_back(records[i], records[i] + total);
            }
            {
                std::lock_guard lock(m);
                seen.push_back(std::move(read));
            }
            services.QVPostNewMsg(OPS_API_BEGIN_VERIFY, QV_OK, 0, nullptr);
            ++answered;
        };
        ServicesTest::SetUp();
        open();
    }
    void TearDown() override {
        held = false;
        ServicesTest::TearDown();
    }
    std::vector<std::vector<std::vector<uint8_t>>> begins() {
        std::lock_guard lock(m);
        return seen;
    }
    QVStatus begin(const std::vector<std::vector<uint8_t>>& templates) {
        std::vector<const uint8_t*> pointers;
        for (const auto& t : templates) pointers.push_back(t.data());
        return mgr->QVBeginVerify(nullptr, nullptr, pointers.data(), static_cast<uint32_t>(pointers.size()));
    }
    void beginOne() {
        ASSERT_EQ(begin({envelopeOf(64, 0x21)}), QV_OK);
        ASSERT_EQ(mgr->QVGetTransactionState(), QV_TRANSACTION_VERIFYING);
    }

    std::mutex m;
    std::vector<std::vector<std::vector<uint8_t>>> seen;
    std::atomic<bool> held{false};
    std::atomic<int> answered{0};
};

TEST_F(ServicesVerify, TheTemplatesGoWholeOrTheBeginIsRefused) {
    const std::vector<uint8_t> small = envelopeOf(kQVEnvelopeHeaderSize, 0x11);
    const std::vector<uint8_t> large = envelopeOf(kQVEnvelopeMaxSize, 0x22);
    struct Row {
        const char* name;
        std::vector<std::vector<uint8_t>> templates;
        QVStatus status;
    };
    const Row rows[] = {
        {"one template", {envelopeOf(48, 0x33)}, QV_OK},
        {"the smallest and the largest envelope", {small, large}, QV_OK},
        {"no templates", {}, QV_INVALID_PARAMETER},
        {"a wrong magic", {small, envelopeOf(48, 0x33, 0x0411)}, QV_INVALID_PARAMETER},
        {"shorter than its header", {envelopeOf(kQVEnvelopeHeaderSize - 1, 0x44)}, QV_INVALID_PARAMETER},
        {"longer than any envelope", {small, envelopeOf(kQVEnvelopeMaxSize + 16, 0x55)}, QV_INVALID_PARAMETER},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto before = begins().size();
        EXPECT_EQ(begin(row.templates), row.status);
        syncOps();
        const auto after = begins();
        if (row.status != QV_OK) {
            EXPECT_EQ(after.size(), before);
            EXPECT_EQ(mgr->QVGetTransactionState(), QV_TRANSACTION_IDLE);
            continue;
        }
        ASSERT_EQ(after.size(), before + 1);
        EXPECT_EQ(after.back(), row.templates);
        EXPECT_EQ(mgr->QVGetTransactionState(), QV_TRANSACTION_VERIFYING);
        mgr->QVAbortTransaction();
    }
    const uint8_t* withNull[] = {small.data(), nullptr};
    EXPECT_EQ(mgr->QVBeginVerify(nullptr, nullptr, withNull, 2), QV_INVALID_PARAMETER);
    EXPECT_EQ(mgr->QVBeginVerify(nullptr, nullptr, nullptr, 1), QV_INVALID_PARAMETER);
}

// A begin that timed out is read later: from the copies, never from the
// caller's templates, which the caller let go when the call failed.
TEST_F(ServicesVerify, ABeginAnsweredAfterItsTimeOutReadsTheCopies) {
    PacedClock paced;
    {
        plat::ScopedClock clock(paced);
        held = true;
        std::vector<std::vector<uint8_t>> templates = {envelopeOf(80, 0x66), envelopeOf(96, 0x77)};
        const std::vector<std::vector<uint8_t>> sent = templates;
        EXPECT_EQ(begin(templates), QV_FUNCTION_FAILED);
        for (auto& t : templates) std::fill(t.begin() + 8, t.end(), 0xEE);
        templates.clear();
        // While the late begin is unanswered, another is refused.
        EXPECT_EQ(begin({envelopeOf(64, 0x21)}), QV_FUNCTION_FAILED);
        held = false;
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
             answered.load() < 1 && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sync();
        const auto after = begins();
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0], sent);
        EXPECT_EQ(mgr->QVGetTransactionState(), QV_TRANSACTION_IDLE);
    }
    // The late begin was aborted; the next one runs.
    syncOps();
    EXPECT_EQ(opsReceived(SVC_OPS_ABORT_TRANSACTION), 1);
    beginOne();
    mgr->QVAbortTransaction();
}

// An end reply as the operations manager sends it on a match.
QVVerifyReply* newVerifyReply(uint32_t updatedBytes) {
    auto* reply = static_cast<QVVerifyReply*>(std::calloc(1, sizeof(QVVerifyReply)));
    reply->detail = QVImageDetail{sizeof(QVImageDetail), 71, 0, QV_CORE_OK, -3, 5};
    reply->match = QVMatchDetail{sizeof(QVMatchDetail), 1, 40, 7, 900, 0};
    reply->exportedImage = static_cast<uint8_t*>(std::malloc(kQVImageItemExportBytes));
    std::memset(reply->exportedImage, 0x5A, kQVImageItemExportBytes);
    reply->imageLength = kQVImageItemExportBytes;
    reply->matchIndex = 1;
    if (updatedBytes != 0) {
        reply->updatedTemplate = static_cast<uint8_t*>(std::malloc(updatedBytes));
        std::memset(reply->updatedTemplate, 0xC3, updatedBytes);
        reply->updatedBufferSize = updatedBytes;
        reply->updatedBytesWritten = updatedBytes;
        reply->updatedQuality = 88;
    }
    return reply;
}

TEST_F(ServicesVerify, TheEndFillsTheResultAndTheUpdatedTemplate) {
    constexpr uint32_t kGrown = 400;
    struct Row {
        const char* name;
        uint32_t updatedBytes;    // of the reply; 0: none
        uint32_t bufferSize;      // of the caller's template buffer; 0: no buffer record
        uint32_t written;
    };
    const Row rows[] = {
        {"a grown template into a buffer of its size", kGrown, kGrown, kGrown},
        {"into a larger buffer", kGrown, kGrown + 100, kGrown},
        {"into a buffer one byte short: the size it takes", kGrown, kGrown - 1, kGrown},
        {"without a buffer record", kGrown, 0, 0},
        {"no template grown", 0, kGrown, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        beginOne();
        if (HasFatalFailure()) return;
        route(OPS_API_END_VERIFY, QV_MATCH, 0, newVerifyReply(row.updatedBytes));

        std::vector<uint8_t> image(mgr->QVGetImageItemSize(), 0);
        std::vector<uint8_t> grown(row.bufferSize + 1, 0x01);
        QVTemplateBuffer buffer{sizeof(QVTemplateBuffer), grown.data(), row.bufferSize, 99, 99};
        QVVerifyResult result{};
        result.size = sizeof result;
        result.imageBuffer = image.data();
        EXPECT_EQ(mgr->QVEndVerify(&result, row.bufferSize ? &buffer : nullptr), QV_MATCH);
        EXPECT_EQ(result.detail.quality, 71);
        EXPECT_EQ(result.detail.coreRow, 5);
        EXPECT_EQ(result.match.matched, 1u);
        EXPECT_EQ(result.match.bestScore, 900);
        EXPECT_EQ(result.matchIndex, 1u);
        EXPECT_EQ(image, std::vector<uint8_t>(image.size(), 0x5A));
        // Bytes written above the buffer's size say it was too small: nothing copied.
        const bool fits = row.written <= row.bufferSize;
        EXPECT_EQ(result.updatedTemplate.bytesWritten, row.written);
        EXPECT_EQ(result.updatedTemplate.quality, row.written && fits ? 88 : 0);
        if (row.bufferSize) {
            EXPECT_EQ(buffer.bytesWritten, row.written);
            EXPECT_EQ(buffer.quality, row.written && fits ? 88 : 0);
            const auto copied = static_cast<std::ptrdiff_t>(fits ? row.written : 0);
            EXPECT_EQ(std::count(grown.begin(), grown.begin() + copied, 0xC3), copied);
            EXPECT_EQ(std::count(grown.begin() + copied, grown.end(), 0x01),
                      static_cast<std::ptrdiff_t>(grown.size()) - copied);
        }
        EXPECT_EQ(mgr->QVGetTransactionState(), QV_TRANSACTION_IDLE);
    }
}

TEST_F(ServicesVerify, CallsOutOfTurnAreRefused) {
    QVVerifyResult result{};
    result.size = sizeof result;
    EXPECT_EQ(mgr->QVEndVerify(&result, nullptr), QV_FUNCTION_FAILED);
    beginOne();
    EXPECT_EQ(begin({envelopeOf(64, 0x21)}), QV_FUNCTION_FAILED);
    EXPECT_EQ(begins().size(), 1u);
    mgr->QVAbortTransaction();

    CQVServicesMgr closed(&factory);
    const std::vector<uint8_t> one = envelopeOf(64, 0x21);
    const uint8_t* pointers[] = {one.data()};
    EXPECT_EQ(closed.QVBeginVerify(nullptr, nullptr, pointers, 1), QV_NOT_INITALIZED);
    EXPECT_EQ(closed.QVEndVerify(&result, nullptr), QV_NOT_INITALIZED);
}

}  // namespace
}  // namespace svctest
