// One step of the input stream on a Plessor chip, fed with blocks the
// emulator's builder makes: dispatch per mode, item assembly, gain control
// hooks and posting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "core/messages.h"
#include "core/queue/msgqueue.h"
#include "core/thread/qvthreadmsg.h"
#include "core/heap/sharedheap.h"
#include "device/chips/plessor_chip.h"
#include "device/link/grey_codes.h"
#include "device/stream/stream_input.h"
#include "emu/stream_block_builder.h"
#include "plat/clock.h"

namespace {

constexpr uint32_t kSeed = 0x13572468;
constexpr uint32_t kPlessorRev = 0xAC010A01;

// Serves queued blocks, each to one read; a read asks for `wanted` bytes and
// gets at most that many.
class BlockCommIO final : public CQVBaseCommIO {
public:
    BlockCommIO() { m_nCommState = QV_COMM_RUNNING; }

    QVStatus QVOpenCommIOByDriverName(const QVOpenSensorRequest&, bool, QVSensorParams*) override {
        return QV_NOT_SUPPORTED;
    }
    QVStatus QVEnumSensorsByFriendlyName(QVSensorNameList&, QVSensorNameList*) override { return QV_OK; }
    QVStatus QVStoreSensorParams(const QVSensorParams*) override { return QV_NOT_SUPPORTED; }
    QVStatus QVReadInputData(QVReadRequest& request) override {
        wanted.push_back(request.wanted);
        if (blocks.empty()) return QV_OK;
        const std::vector<uint8_t> block = std::move(blocks.front());
        blocks.pop_front();
        const std::size_t n = std::min<std::size_t>({block.size(), request.wanted, request.capacity});
        std::memcpy(request.buffer, block.data(), n);
        request.received = uint16_t(n);
        return QV_OK;
    }
    QVStatus QVWriteSensor(const uint8_t*, uint16_t) override { return QV_OK; }
    uint32_t GetReadTimeout(uint32_t) const override { return 20; }
    uint32_t GetLinkSpeed(const CQVTransportChip&) const override { return 4000000; }
    uint32_t GetBoardInfo() const override { return 0; }
    QVStatus QVEnableBoardPower(bool) override { return QV_OK; }

    std::deque<std::vector<uint8_t>> blocks;
    std::vector<uint16_t> wanted;

protected:
    const char* QVClassName() const override { return "BlockCommIO"; }
    void QVCloseDevice() override {}
};

class RecordingHost final : public IQVStreamHost {
public:
    bool QVIsHeld() const override { return held; }
    QVStatus QVRecvRegisterInput(std::span<const uint8_t> set) override {
        applied.emplace_back(set.begin(), set.end());
        return applyStatus;
    }
    void QVBeginStreaming() override { ++beginStreaming; }
    QVStatus QVStartStream(uint8_t mode) override {
        started.push_back(mode);
        return QV_OK;
    }
    int QVFoilStep(uint8_t mode, std::span<const uint8_t> histogram, std::span<const uint8_t>) override {
        foil.push_back(mode);
        foilHistogramMarker = histogram.empty() ? 0 : histogram[0];
        return 7;
    }

    bool held = false;
    QVStatus applyStatus = QV_OK;
    std::vector<std::vector<uint8_t>> applied;
    std::vector<uint8_t> started;
    std::vector<uint8_t> foil;
    uint8_t foilHistogramMarker = 0;
    int beginStreaming = 0;
};

class FakeGainController final : public IQVGainController {
public:
    int QVGainControlKind() const override { return kind; }
    void QVGainControlGetRegisterSnapshot(QVImageItem& item) override {
        item.registerSnapshotPresent = 1;
        item.frequency = 3;
    }
    uint8_t QVGainControlGetStability(const uint16_t (&bins)[16]) override {
        binZeroSeen = bins[0];
        return stability;
    }
    int QVGainControlCheckFrequency() override { return frequencyAnswer; }
    void QVGainControlPostMonitorRecord(const QVImageItem&) override { ++monitorRecords; }
    void QVGainControlRun(uint32_t frameCounter, QVImageItem&, bool histogramMode) override {
        runs.push_back({frameCounter, histogramMode});
    }
    void QVGainControlDoFingerOffReset() override { ++fingerOffResets; }

    int kind = 1;
    uint8_t stability = 0;
    int frequencyAnswer = 0;
    int monitorRecords = 0;
    int fingerOffResets = 0;
    uint16_t binZeroSeen = 0;
    std::vector<std::pair<uint32_t, bool>> runs;
};

class StreamInputTest : public ::testing::Test {
protected:
    StreamInputTest() {
        EXPECT_EQ(heap.QVCreateLocalSharedMemory(16384, sizeof(QVSharedListRoot), nullptr), QV_OK);
        chip = std::make_unique<CQVFingerprintChipPlessorA0>(
            QVChipBlockView{&hold, &registerBlockCount, &chipType, &record,
                            static_cast<QVSharedListRoot*>(heap.QVMemory())},
            &heap);
        chip->QVAttachCommIO(&io);
        std::array<uint8_t, 64> image{};
        io.frameAuthentication().SeedFrameAuthentication(kSeed, kPlessorRev, image);
        content.fold.SeedModeZero(kSeed);
        for (std::size_t i = 0; i < 37; ++i) content.registers[i] = uint8_t(0x40 + i);
    }
    ~StreamInputTest() override {
        while (QVThreadMsg* msg = services.QVGetMsg()) Free(msg);
    }

    // The services thread frees a posted image with its record.
    static void Free(QVThreadMsg* msg) {
        std::free(msg->data);
        CQVMsgQueue::QVFreeMsg(msg);
    }

    CQVStreamInput& Stream(QVStreamSettings settings = {}) {
        stream = std::make_unique<CQVStreamInput>(io, *chip, record, pipeline, services, host, settings);
        return *stream;
    }
    QVImageItem& raw() { return pipeline.buffer(QV_BUFFER_RAW); }

    // Codes of a Plessor frame: each column a grey band, shifted by the packet.
    static std::vector<uint8_t> FrameCodes() {
        std::vector<uint8_t> codes(96 * 96);
        for (std::size_t r = 0; r < 96; ++r)
            for (std::size_t c = 0; c < 96; ++c) codes[r * 96 + c] = uint8_t((c + r / 16) % 8);
        return codes;
    }

    plat::ManualClock clock;
    plat::ScopedClock useClock{clock};
    CQVSharedHeap heap;
    uint32_t hold = 0;
    uint32_t registerBlockCount = 0;
    uint32_t chipType = kPlessorRev;
    QVControlRecord record{};
    std::unique_ptr<CQVFingerprintChipPlessorA0> chip;
    BlockCommIO io;
    RecordingHost host;
    CQVImagePipeline pipeline{{96, 96, 250}};
    CQVMsgQueue services{u"StreamInputTestServices"};
    emu::StreamBlockContent content;
    std::unique_ptr<CQVStreamInput> stream;
};

TEST_F(StreamInputTest, RequestedSizeByMode) {
    CQVStreamInput& s = Stream();
    const std::pair<uint8_t, uint16_t> cases[] = {{0, 8703}, {9, 8703}, {1, 74}, {2, 4697}, {3, 91},
                                                  {4, 4697}, {5, 91},   {6, 91}, {8, 4714}};
    for (auto [mode, size] : cases) {
        s.state().mode = mode;
        EXPECT_EQ(s.QVGetNextImageOrRegisters(&raw(), 0), kQVStepNothingReceived) << int(mode);
        ASSERT_FALSE(io.wanted.empty());
        EXPECT_EQ(io.wanted.back(), size) << int(mode);
    }
    // While held nothing is read.
    host.held = true;
    io.wanted.clear();
    EXPECT_EQ(s.QVGetNextImageOrRegisters(&raw(), 0), kQVStepNothingReceived);
    EXPECT_TRUE(io.wanted.empty());
}

TEST_F(StreamInputTest, GoldenPlessorImage) {
    content.codes = FrameCodes();
    const std::vector<uint8_t> block = emu::BuildStreamBlock(8, content);
    io.blocks.push_back(block);
    record.shadow[12] = 0x2C;
    CQVStreamInput& s = Stream({90, 0, false, false});
    s.state().mode = 4;
    s.state().frameCounter = 41;
    s.state().agcPuntCount = 3;

    EXPECT_EQ(s.QVGetNextImageOrRegisters(&raw(), 0), kQVStepImage);
    const QVImageItem& item = raw();
    EXPECT_EQ(item.frameNumber, 42u);
    EXPECT_EQ(item.agcPuntCount, 3);
    EXPECT_TRUE(io.frameAuthentication().IsFrameAuthenticated(42));
    for (std::size_t r = 0; r < 96; ++r)
        for (std::size_t c = 0; c < 96; ++c)
            ASSERT_EQ(item.pixels[r * 96 + c], qvlink::GreyFromCode(3, uint8_t((c + r / 16) % 8))) << r << "," << c;
    // The central 64 x 64 holds each grey level 8 times in a row: bins 0-7.
    for (int bin = 0; bin < 8; ++bin) EXPECT_EQ(item.histogram[bin], 512) << bin;
    for (int bin = 8; bin < 16; ++bin) EXPECT_EQ(item.histogram[bin], 0) << bin;
    // No controller: the snapshot and stability stay as they were.
    EXPECT_EQ(item.registerSnapshotPresent, 0u);
    EXPECT_EQ(item.stabilityCode, 0);

    ASSERT_EQ(host.applied.size(), 1u);
    EXPECT_TRUE(std::equal(block.end() - 74, block.end(), host.applied[0].begin(), host.applied[0].end()));
    EXPECT_EQ(host.beginStreaming, 1);
    EXPECT_EQ(host.started, std::vector<uint8_t>{4});
    // The output is the raw frame conditioned and turned clockwise; the
    // first frame of a stream is not averaged.
    auto conditioned = std::make_unique<QVImageItem>(item);
    CQVImagePipeline::Equalise(*conditioned);
    if (record.pipelineNormalise) CQVImagePipeline::Normalise(*conditioned);
    const QVImageItem& out = pipeline.buffer(QV_BUFFER_OUTPUT);
    EXPECT_EQ(out.frameNumber, 42u);
    for (std::size_t r : {0u, 17u, 95u})
        for (std::size_t c : {0u, 40u, 95u})
            EXPECT_EQ(out.pixels[r * 96 + c], conditioned->pixels[(95 - c) * 96 + r]) << r << "," << c;
}

TEST_F(StreamInputTest, ImageWithItsOwnHistogram) {
    content.bins = {100, 200, 300, 400, 500, 600, 700, 800};
    io.blocks.push_back(emu::BuildStreamBlock(9, content));
    CQVStreamInput& s = Stream();
    s.state().mode = 8;
    EXPECT_EQ(s.QVGetNextImageOrRegisters(&raw(), 0), kQVStepImage);
    for (int bin = 0; bin < 8; ++bin) EXPECT_EQ(raw().histogram[bin], 100 * (bin + 1)) << bin;
}

struct FixUpCase {
    uint8_t chipId, revision;
    uint8_t columnModulus, column;
    std::vector<std::pair<uint8_t, uint8_t>> rows;  // {bad row, row it is taken from}
};

TEST_F(StreamInputTest, BadPixelRowsAreRepaired) {
    const FixUpCase cases[] = {
        {69, 0, 16, 7, {{7, 6}}},
        {49, 7, 8, 3, {{4, 3}, {12, 11}}},
        {49, 6, 8, 3, {}},  // other revisions are left alone
    };
    for (const FixUpCase& fix : cases) {
        content.codes.assign(96 * 96, 0);
        for (std::size_t r = 0; r < 96; ++r)
            for (std::size_t c = 0; c < 96; ++c) content.codes[r * 96 + c] = uint8_t(r % 16 % 7);
        // The bad rows read black in the columns the chip spoils.
        for (auto [bad, from] : std::vector<std::pair<uint8_t, uint8_t>>{{7, 6}, {4, 3}, {12, 11}})
            for (std::size_t p = 0; p < 6; ++p)
                for (std::size_t c = fix.column; c < 96; c += fix.columnModulus) content.codes[(p * 16 + bad) * 96 + c] = 7;
        io.blocks.push_back(emu::BuildStreamBlock(8, content));
        record.shadow[29] = fix.chipId;
        record.shadow[31] = fix.revision;
        CQVStreamInput& s = Stream({0, 0, true, false});
        s.state().mode = 4;
        ASSERT_EQ(s.QVGetNextImageOrRegisters(&raw(), 0), kQVStepImage);
        for (std::size_t p = 0; p < 6; ++p)
            for (auto [bad, from] : std::vector<std::pair<uint8_t, uint8_t>>{{7, 6}, {4, 3}, {12, 11}}) {
                bool repaired = false;
                for (auto [b, f] : fix.rows) repaired |= b == bad;
                const uint8_t want = qvlink::GreyFromCode(3, repaired ? uint8_t(from % 7) : 7);
                EXPECT_EQ(raw().pixels[(p * 16 + bad) * 96 + fix.column], want)
                    << int(fix.chipId) << " packet " << p << " row " << int(bad);
                // Columns outside the pattern are never touched.
                EXPECT_EQ(raw().pixels[(p * 16 + bad) * 96 + fix.column + 1], qvlink::GreyFromCode(3, bad % 7));
            }
    }
}

TEST_F(StreamInputTest, HistogramModeGivesAMidGreyItem) {
    content.bins = {10, 20, 30, 40, 50, 60, 70, 80};
    io.blocks.push_back(emu::BuildStreamBlock(7, content));
    FakeGainController gain;
    gain.stability = 17;  // the combined-mode threshold of the default record
    CQVStreamInput& s = Stream();
    s.SetGainController(&gain);
    s.state().mode = 3;
    EXPECT_EQ(s.QVGetNextImageOrRegisters(&raw(), 0), kQVStepHistogram);
    for (std::size_t i = 0; i < kQVImageMaxPixels; ++i) ASSERT_EQ(raw().pixels[i], 128) << i;
    EXPECT_EQ(raw().histogram[7], 80);
    EXPECT_EQ(raw().frameNumber, 1u);
    EXPECT_EQ(gain.binZeroSeen, 10);
    ASSERT_EQ(gain.runs.size(), 1u);
    EXPECT_TRUE(gain.runs[0].second);
    // Stable enough: on to combined mode, the code starts again.
    EXPECT_EQ(s.state().mode, 8);
    EXPECT_EQ(raw().stabilityCode, 0);
    EXPECT_EQ(host.started, std::vector<uint8_t>{8});

    gain.stability = 16;
    s.state().mode = 3;
    io.blocks.push_back(emu::BuildStreamBlock(7, content));
    EXPECT_EQ(s.QVGetNextImageOrRegisters(&raw(), 0), kQVStepHistogram);
    EXPECT_EQ(s.state().mode, 3);
    EXPECT_EQ(raw().stabilityCode, 16);
}

TEST_F(StreamInputTest, GainControlAndEarlyRelease) {
    record.shadow[12] = 0x33;
    FakeGainController gain;
    gain.kind = kQVHistogramGainController;
    gain.stability = 16;
    CQVStreamInput& s = Stream();
    s.SetGainController(&gain);
    s.state().mode = 4;
    io.blocks.push_back(emu::BuildStreamBlock(8, content));
    EXPECT_EQ(s.QVGetNextImageOrRegisters(&raw(), 0), kQVStepImage);
    EXPECT_EQ(raw().registerSnapshotPresent, 1u);
    EXPECT_EQ(raw().frequency, 3);
    EXPECT_EQ(raw().gainRegister12, 0x33);
    EXPECT_EQ(raw().stabilityCode, 16);
    EXPECT_EQ(gain.fingerOffResets, 1);
    EXPECT_TRUE(s.state().endImageStream);

    // With the stream ending, the next frame only restarts it.
    io.blocks.push_back(emu::BuildStreamBlock(8, content));
    EXPECT_EQ(s.QVGetNextImageOrRegisters(&raw(), 0), 0);
    EXPECT_EQ(gain.runs.size(), 1u);
    EXPECT_EQ(host.started.size(), 2u);

    // A pending punt with a frequency change posts a monitor record instead.
    s.state().endImageStream = false;
    s.state().agcPuntPending = true;
    gain.kind = 1;
    gain.frequencyAnswer = 1;
    io.blocks.push_back(emu::BuildStreamBlock(8, content));
    EXPECT_EQ(s.QVGetNextImageOrRegisters(&raw(), 0), kQVStepImage);
    EXPECT_EQ(gain.monitorRecords, 1);
    EXPECT_EQ(gain.runs.size(), 1u);
    EXPECT_EQ(s.state().agcPuntCount, 1);
    EXPECT_FALSE(s.state().agcPuntPending);
    EXPECT_TRUE(s.state().endImageStream);
}

TEST_F(StreamInputTest, RegisterFailureEndsTheStep) {
    host.applyStatus = QV_NEW_CHIP_TYPE;
    CQVStreamInput& s = Stream();
    s.state().mode = 4;
    io.blocks.push_back(emu::BuildStreamBlock(8, content));
    EXPECT_EQ(s.QVGetNextImageOrRegisters(&raw(), 0), QV_NEW_CHIP_TYPE);
    EXPECT_TRUE(host.started.empty());
    // In histogram mode the stream is restarted before the failure returns.
    s.state().mode = 3;
    io.blocks.push_back(emu::BuildStreamBlock(7, content));
    EXPECT_EQ(s.QVGetNextImageOrRegisters(&raw(), 0), QV_NEW_CHIP_TYPE);
    EXPECT_EQ(host.started, std::vector<uint8_t>{3});
}

struct DispatchCase {
    uint16_t kind;  // 0: nothing sent
    uint8_t mode;
    bool withItem;
    int result;
    std::size_t applied;
    std::vector<uint8_t> started;
};

TEST_F(StreamInputTest, DispatchByKindAndMode) {
    const DispatchCase cases[] = {
        {6, 1, false, 0, 1, {}},
        {6, 9, false, 0, 1, {}},
        {6, 3, true, 0, 1, {}},  // unexpected, applied all the same
        {6, 8, true, 0, 1, {}},
        {6, 0, false, 0, 0, {}},
        {6, 2, true, 0, 0, {}},
        {7, 0, true, 0, 0, {}},
        {7, 4, true, 0, 1, {4}},
        {7, 5, true, 7, 0, {5}},
        {8, 0, true, 0, 0, {}},
        {8, 4, false, 0, 0, {}},
        {8, 2, true, 0, 0, {3}},  // the contact-area image, then histogram mode
        {4, 4, true, QV_COMM_ERROR, 0, {}},  // another chip's geometry
        {1, 4, true, QV_COMM_ERROR, 0, {}},
        {0, 4, true, kQVStepNothingReceived, 0, {}},
    };
    for (const DispatchCase& c : cases) {
        host = RecordingHost{};
        if (c.kind == 1) {
            io.blocks.push_back(std::vector<uint8_t>(300, 0x42));
        } else if (c.kind) {
            io.blocks.push_back(emu::BuildStreamBlock(c.kind, content));
        }
        CQVStreamInput& s = Stream();
        s.state().mode = c.mode;
        EXPECT_EQ(s.QVGetNextImageOrRegisters(c.withItem ? &raw() : nullptr, 0), c.result)
            << "kind " << c.kind << " mode " << int(c.mode);
        EXPECT_EQ(host.applied.size(), c.applied) << "kind " << c.kind << " mode " << int(c.mode);
        EXPECT_EQ(host.started, c.started) << "kind " << c.kind << " mode " << int(c.mode);
        io.blocks.clear();
    }
}

// Blocks a read in these modes cannot bring whole, given to the handlers.
TEST_F(StreamInputTest, HandlersInOtherModes) {
    const std::vector<uint8_t> histogramBlock = emu::BuildStreamBlock(7, content);
    const std::vector<uint8_t> imageBlock = emu::BuildStreamBlock(8, content);
    const QVBlockLayout& image = *QVBlockLayoutOfKind(8);
    const auto histogram = std::span(histogramBlock).first(17);
    const auto histogramSet = std::span(histogramBlock).subspan(17);
    const auto imageSet = std::span(imageBlock).subspan(image.registersAt);
    CQVStreamInput& s = Stream();
    for (uint8_t mode : {1, 3, 7, 10}) {
        host = RecordingHost{};
        s.state().mode = mode;
        const int expected = mode == 1 || mode == 3 ? 0 : QV_COMM_ERROR;
        EXPECT_EQ(s.QVProcessImageBlock(&raw(), image, imageBlock, imageSet, {}), expected) << int(mode);
        if (mode != 3) {
            EXPECT_EQ(s.QVProcessHistogramBlock(&raw(), histogram, histogramSet), expected) << int(mode);
        }
        EXPECT_TRUE(host.applied.empty()) << int(mode);
        EXPECT_TRUE(host.started.empty()) << int(mode);
    }
    // The foil steps get the histogram from its marker.
    for (uint8_t mode : {5, 6}) {
        host = RecordingHost{};
        s.state().mode = mode;
        EXPECT_EQ(s.QVProcessHistogramBlock(&raw(), histogram, histogramSet), 7);
        EXPECT_EQ(host.foil, std::vector<uint8_t>{mode});
        EXPECT_EQ(host.foilHistogramMarker, 0xDE);
        EXPECT_EQ(host.started, std::vector<uint8_t>{mode});
    }
}

TEST_F(StreamInputTest, ModeNineFindsTheRegisterSet) {
    std::vector<uint8_t> read(200, 0x55);
    const std::vector<uint8_t> set = emu::BuildStreamBlock(2, content);
    std::copy(set.begin(), set.end(), read.begin() + 100);
    io.blocks.push_back(read);
    CQVStreamInput& s = Stream();
    s.state().mode = 9;
    EXPECT_EQ(s.QVGetNextImageOrRegisters(nullptr, 0), 0);
    ASSERT_EQ(host.applied.size(), 1u);
    EXPECT_EQ(host.applied[0], set);
    // Outside mode 9 the same read is unknown.
    io.blocks.push_back(read);
    s.state().mode = 1;
    EXPECT_EQ(s.QVGetNextImageOrRegisters(nullptr, 0), QV_COMM_ERROR);
}

TEST_F(StreamInputTest, PostingCarriesTheAuthenticationStatus) {
    CQVStreamInput& s = Stream();
    s.state().mode = 4;
    io.blocks.push_back(emu::BuildStreamBlock(8, content));
    ASSERT_EQ(s.QVGetNextImageOrRegisters(&raw(), 0), kQVStepImage);
    QVImageItem& authentic = raw();
    authentic.stabilityCode = 21;
    ASSERT_EQ(s.QVPostImage(authentic), QV_OK);
    EXPECT_EQ(authentic.frameNumber, 0u);

    // A trailer of the wrong seed: the frame is not authenticated.
    emu::StreamBlockContent forged = content;
    forged.fold.SeedModeZero(kSeed + 1);
    io.blocks.push_back(emu::BuildStreamBlock(8, forged));
    ASSERT_EQ(s.QVGetNextImageOrRegisters(&raw(), 0), kQVStepImage);
    raw().stabilityCode = 21;
    ASSERT_EQ(s.QVPostImage(raw()), QV_OK);
    EXPECT_EQ(raw().stabilityCode, kQVUnauthenticatedStability);

    const std::pair<uint32_t, int16_t> posted[] = {{1, 21}, {2, kQVUnauthenticatedStability}};
    for (auto [frame, stability] : posted) {
        QVThreadMsg* msg = services.QVGetMsg();
        ASSERT_NE(msg, nullptr);
        EXPECT_EQ(msg->number, SEN_SVC_NEW_IMAGE);
        ASSERT_NE(msg->data, nullptr);
        const auto* copy = static_cast<const QVImageItem*>(msg->data);
        EXPECT_EQ(copy->frameNumber, frame);
        EXPECT_EQ(copy->stabilityCode, stability);
        EXPECT_EQ(copy->pixels[5], raw().pixels[5]);
        Free(msg);
    }
    EXPECT_EQ(services.QVGetMsg(), nullptr);
}

// A frame is finished after the next one has been triggered, so its post can
// follow a lift and a new begin: the record says when the frame was taken.
TEST_F(StreamInputTest, APostedImageCarriesWhenItsFrameWasTaken) {
    CQVStreamInput& s = Stream();
    s.state().mode = 4;
    auto read = [&] {
        io.blocks.push_back(emu::BuildStreamBlock(8, content));
        return s.QVGetNextImageOrRegisters(&raw(), 0);
    };
    // No trigger seen: taken no later than it arrived.
    const uint64_t beforeRead = plat::orderStamp();
    ASSERT_EQ(read(), kQVStepImage);
    const uint64_t afterRead = plat::orderStamp();
    ASSERT_EQ(s.QVPostImage(raw()), QV_OK);

    // Triggered, then read a while later: taken at the trigger.
    const uint64_t beforeTrigger = plat::orderStamp();
    s.QVNoteTrigger();
    const uint64_t afterTrigger = plat::orderStamp();
    ASSERT_EQ(read(), kQVStepImage);
    auto older = std::make_unique<QVImageItem>(raw());
    ASSERT_EQ(s.QVPostImage(raw()), QV_OK);

    // Four frames later that one's time is no longer known, and a posted item
    // has no frame number left: both are stamped as earlier than anything.
    for (int frame = 0; frame < 4; ++frame) ASSERT_EQ(read(), kQVStepImage);
    ASSERT_EQ(s.QVPostImage(*older), QV_OK);
    ASSERT_EQ(s.QVPostImage(*older), QV_OK);

    const std::pair<uint64_t, uint64_t> expected[] = {
        {beforeRead, afterRead}, {beforeTrigger, afterTrigger}, {0, 0}, {0, 0}};
    for (auto [low, high] : expected) {
        QVThreadMsg* msg = services.QVGetMsg();
        ASSERT_NE(msg, nullptr);
        EXPECT_GE(msg->parameter, low);
        EXPECT_LE(msg->parameter, high);
        Free(msg);
    }
}

// Cut, spliced and random streams in every mode: statuses, never a fault
// (this suite runs under AddressSanitizer too).
TEST_F(StreamInputTest, TruncatedAndGarbageStreams) {
    std::mt19937 random(7);
    std::vector<std::vector<uint8_t>> reads;
    for (uint16_t kind : {2, 6, 7, 8, 9, 4, 16, 13}) {
        std::vector<uint8_t> block = emu::BuildStreamBlock(kind, content);
        for (std::size_t cut : {std::size_t(1), std::size_t(9), block.size() / 2, block.size() - 1})
            reads.emplace_back(block.begin(), block.begin() + cut);
        std::vector<uint8_t> spliced = block;
        spliced.insert(spliced.end(), block.begin(), block.begin() + std::min<std::ptrdiff_t>(70, block.size()));
        reads.push_back(spliced);
    }
    for (std::size_t length : {1u, 63u, 64u, 74u, 91u, 4697u, 8273u, 8703u}) {
        std::vector<uint8_t> noise(length);
        for (uint8_t& b : noise) b = uint8_t(random() & 0x80 ? 0x80 + (random() % 64) : random());
        reads.push_back(noise);
    }
    for (uint8_t mode : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
        CQVStreamInput& s = Stream();
        for (const auto& read : reads) {
            s.state().mode = mode;
            io.blocks.push_back(read);
            const int result = s.QVGetNextImageOrRegisters(&raw(), 0);
            EXPECT_TRUE(result == QV_COMM_ERROR || result == 0 || result == kQVStepImage ||
                        result == kQVStepHistogram || result == 7 || result == kQVStepNothingReceived)
                << "mode " << int(mode) << " length " << read.size() << " result " << result;
        }
    }
}

}  // namespace
