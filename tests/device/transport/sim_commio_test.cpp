// The capture-file simulator: the finger timetable, the register file and
// its blocks, the reads by size, the capture number and damaged captures.
#include <gtest/gtest.h>

#include "sim_fixture.h"

using namespace simtest;

namespace {

constexpr std::size_t kStatusByte = 2 * (155 - 128) + 1;

TEST_F(SimTransportTest, FingerFollowsTheModeAndTheClock) {
    struct Case {
        uint32_t mode;
        // The finger at 2.9 s, 7 s, 10 s and 13 s after construction.
        bool finger[4];
    };
    const Case cases[] = {
        {0, {false, true, true, true}},
        {3, {false, true, false, true}},
        {4, {false, true, true, true}},
        {5, {false, true, false, true}},
    };
    const uint32_t at[4] = {2900, 7000, 10000, 13000};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        transporttest::DeleteTree(plat::Hive::LocalMachine, kSensorsKey);
        const uint64_t start = clock.elapsedMs();
        auto io = Open(c.mode);
        for (int i = 0; i < 4; ++i) {
            clock.advance(start + at[i] - clock.elapsedMs());
            const std::vector<uint8_t> block = Read(*io, QV_SIM_REGISTER_BLOCK);
            ASSERT_EQ(block.size(), QV_SIM_REGISTER_BLOCK);
            EXPECT_EQ(block[kStatusByte], c.finger[i]) << at[i] << " ms";
            EXPECT_EQ(io->fingerPresent(), c.finger[i]) << at[i] << " ms";
        }
    }
}

// Histogram requests alone move the finger too: in mode 3 they are
// answered for three seconds and not for the next three, in turn.
TEST_F(SimTransportTest, HistogramsComeAndGoInModeThree) {
    auto io = Open(3);
    WritePair(0);
    const std::pair<uint32_t, std::size_t> reads[] = {
        {6900, 0}, {7000, 91}, {9900, 91}, {10000, 0}, {12900, 0}, {13000, 91}, {15900, 91}, {16000, 0},
    };
    uint64_t start = clock.elapsedMs();
    for (const auto& [atMs, bytes] : reads) {
        clock.advance(start + atMs - clock.elapsedMs());
        EXPECT_EQ(Read(*io, QV_SIM_HISTOGRAM_BLOCK).size(), bytes) << atMs << " ms";
    }
}

TEST_F(SimTransportTest, RegisterBlockReportsTheRegisterFile) {
    auto io = Open(0);
    const uint8_t pairs[] = {
        0x8A, 0x05,              // register 138
        0xA4, 0x11,              // 164, the last one reported
        0xA7, 0x22,              // 167, kept but beyond the block
        0xA8, 0x33, 0x7F, 0x44,  // outside the register file: ignored
        0x85, 0x99, 0x9B, 0x99,  // 133 and 155 report fixed values
        0x9D, 0x99, 0x9E, 0x99, 0x9F, 0x99,
        0x80,                    // half a pair: ignored
    };
    ASSERT_EQ(io->QVWriteSensor(pairs, sizeof pairs), QV_OK);
    clock.advance(7000);

    std::vector<uint8_t> expected;
    for (uint8_t reg = 128; reg <= 164; ++reg) {
        uint8_t value = 0;
        if (reg == 138) value = 0x05;
        if (reg == 164) value = 0x11;
        if (reg == 133) value = 64;
        if (reg == 155) value = 1;  // the finger is down by now
        if (reg == 157) value = 49;
        expected.insert(expected.end(), {reg, value});
    }
    EXPECT_EQ(Read(*io, QV_SIM_REGISTER_BLOCK), expected);
    // A short register request gets the whole block, when it fits.
    EXPECT_EQ(Read(*io, QV_SIM_SHORT_REGISTER_REQUEST), expected);
    std::vector<uint8_t> small(64, 0xA5);
    QVReadRequest request{64, 0, 64, 0, 0, 0, small.data()};
    EXPECT_EQ(io->QVReadInputData(request), QV_INVALID_PARAMETER);
    EXPECT_EQ(request.received, 0);
    EXPECT_EQ(small, std::vector<uint8_t>(64, 0xA5));
}

TEST_F(SimTransportTest, ReadsAnswerByTheWantedCount) {
    auto io = Open(0);
    WritePair(0);
    // Before the finger: no frames; register blocks as ever; unknown sizes nothing.
    EXPECT_EQ(Read(*io, QV_SIM_HISTOGRAM_BLOCK).size(), 0u);
    EXPECT_EQ(Read(*io, QV_SIM_IMAGE_BLOCK).size(), 0u);
    for (uint16_t unexpected : {0, 1, 73, 90, 92, 4696, 8446, 8704})
        EXPECT_EQ(Read(*io, unexpected).size(), 0u) << unexpected;

    // The flush requests, of either size, share one count: five get nothing.
    const uint16_t flushes[] = {8447, 8703, 8447, 8703, 8703, 8447, 8703};
    const std::size_t answers[] = {0, 0, 0, 0, 0, 74, 74};
    for (std::size_t i = 0; i < std::size(flushes); ++i)
        EXPECT_EQ(Read(*io, flushes[i]).size(), answers[i]) << "flush " << i;

    clock.advance(7000);
    const std::vector<uint8_t> histogram = Read(*io, QV_SIM_HISTOGRAM_BLOCK);
    ASSERT_EQ(histogram.size(), QV_SIM_HISTOGRAM_BLOCK);
    EXPECT_EQ(std::vector(histogram.begin(), histogram.begin() + 17), HistogramCapture(0));
    EXPECT_EQ(std::vector(histogram.begin() + 17, histogram.end()), Read(*io, QV_SIM_REGISTER_BLOCK));

    // An image: the capture, 0xDF, eight zero bytes, the register block, after 150 ms.
    const uint64_t before = clock.elapsedMs();
    const std::vector<uint8_t> image = Read(*io, QV_SIM_IMAGE_BLOCK);
    EXPECT_EQ(clock.elapsedMs() - before, 150u);
    ASSERT_EQ(image.size(), QV_SIM_IMAGE_BLOCK);
    EXPECT_EQ(std::vector(image.begin(), image.begin() + 4614), ImageCapture(0));
    EXPECT_EQ(image[4614], 0xDF);
    EXPECT_EQ(std::vector(image.begin() + 4615, image.begin() + 4623), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(std::vector(image.begin() + 4623, image.end()), Read(*io, QV_SIM_REGISTER_BLOCK));

    // A buffer too small for the answer is refused, not overrun.
    std::vector<uint8_t> small(4696);
    QVReadRequest request{uint16_t(small.size()), 0, QV_SIM_IMAGE_BLOCK, 0, 0, 0, small.data()};
    EXPECT_EQ(io->QVReadInputData(request), QV_INVALID_PARAMETER);
    EXPECT_EQ(request.received, 0);
}

TEST_F(SimTransportTest, CaptureNumberAdvancesAtTransactionEnds) {
    struct Case {
        const char* name;
        uint32_t mode;
        bool histogramOne, imageOne;
        bool transactionEnd;
        uint32_t number;
    };
    const Case cases[] = {
        {"both captures of 1", 4, true, true, true, 1},
        {"mode 5 as well", 5, true, true, true, 1},
        {"no histogram of 1", 4, false, true, true, 0},
        {"no image of 1", 4, true, false, true, 0},
        {"no transaction end", 4, true, true, false, 0},
        {"mode 3 stays", 3, true, true, true, 0},
        {"mode 0 stays", 0, true, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transporttest::DeleteTree(plat::Hive::LocalMachine, kSensorsKey);
        directory += u"x";
        auto io = Open(c.mode);
        WritePair(0);
        if (c.histogramOne) WriteCapture(QV_SIM_HISTOGRAM_CAPTURE, 1, HistogramCapture(1));
        if (c.imageOne) WriteCapture(QV_SIM_IMAGE_CAPTURE, 1, ImageCapture(1));
        clock.advance(7000);
        if (c.transactionEnd) io->MarkTransactionEnd();
        const std::vector<uint8_t> block = Read(*io, QV_SIM_HISTOGRAM_BLOCK);
        ASSERT_EQ(block.size(), QV_SIM_HISTOGRAM_BLOCK);
        EXPECT_EQ(io->captureNumber(), c.number);
        EXPECT_EQ(std::vector(block.begin(), block.begin() + 17), HistogramCapture(uint8_t(c.number)));
        // Without a new mark the same capture plays again.
        EXPECT_EQ(Read(*io, QV_SIM_IMAGE_BLOCK).size(), QV_SIM_IMAGE_BLOCK);
        EXPECT_EQ(io->captureNumber(), c.number);
    }
}

TEST_F(SimTransportTest, CaptureNumberWrapsAfterTheLastPair) {
    auto io = Open(4);
    for (uint32_t n = 0; n < 3; ++n) WritePair(n);
    clock.advance(7000);
    const uint32_t expected[] = {1, 2, 0, 1};
    for (uint32_t want : expected) {
        io->MarkTransactionEnd();
        const std::vector<uint8_t> image = Read(*io, QV_SIM_IMAGE_BLOCK);
        ASSERT_EQ(image.size(), QV_SIM_IMAGE_BLOCK);
        EXPECT_EQ(io->captureNumber(), want);
        EXPECT_EQ(std::vector(image.begin(), image.begin() + 4614), ImageCapture(uint8_t(want)));
    }
}

TEST_F(SimTransportTest, DamagedCapturesGiveNoData) {
    auto withByte = [](std::vector<uint8_t> bytes, std::size_t at, uint8_t value) {
        bytes[at] = value;
        return bytes;
    };
    auto resized = [](std::vector<uint8_t> bytes, std::size_t size) {
        bytes.resize(size, 0);
        return bytes;
    };
    struct Case {
        const char* name;
        QVSimCapture kind;
        std::optional<std::vector<uint8_t>> file;  // none: no file at all
    };
    const Case cases[] = {
        {"no histogram file", QV_SIM_HISTOGRAM_CAPTURE, std::nullopt},
        {"empty histogram", QV_SIM_HISTOGRAM_CAPTURE, std::vector<uint8_t>{}},
        {"short histogram", QV_SIM_HISTOGRAM_CAPTURE, resized(HistogramCapture(0), 16)},
        {"long histogram", QV_SIM_HISTOGRAM_CAPTURE, resized(HistogramCapture(0), 18)},
        {"histogram without marker", QV_SIM_HISTOGRAM_CAPTURE, withByte(HistogramCapture(0), 0, 0xDF)},
        {"histogram bin half over 7 bits", QV_SIM_HISTOGRAM_CAPTURE, withByte(HistogramCapture(0), 9, 0x80)},
        {"no image file", QV_SIM_IMAGE_CAPTURE, std::nullopt},
        {"empty image", QV_SIM_IMAGE_CAPTURE, std::vector<uint8_t>{}},
        {"image one short", QV_SIM_IMAGE_CAPTURE, resized(ImageCapture(0), 4613)},
        {"image cut in its second packet", QV_SIM_IMAGE_CAPTURE, resized(ImageCapture(0), 1000)},
        {"image one long", QV_SIM_IMAGE_CAPTURE, resized(ImageCapture(0), 4615)},
        {"image as a whole block", QV_SIM_IMAGE_CAPTURE, resized(ImageCapture(0), 4697)},
        {"first packet marker wrong", QV_SIM_IMAGE_CAPTURE, withByte(ImageCapture(0), 0, 0xE1)},
        {"fourth packet marker wrong", QV_SIM_IMAGE_CAPTURE, withByte(ImageCapture(0), 3 * 769, 0xDF)},
        {"pixel code over 3 bits", QV_SIM_IMAGE_CAPTURE, withByte(ImageCapture(0), 5 * 769 + 768, 0x08)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transporttest::DeleteTree(plat::Hive::LocalMachine, kSensorsKey);
        directory += u"x";
        auto io = Open(0);
        WritePair(0);
        CQVOSFile files;
        if (c.file)
            WriteCapture(c.kind, 0, *c.file);
        else
            ASSERT_TRUE(files.QVDeleteFile(QVSimCapturePath(directory, c.kind, 0).c_str()));
        clock.advance(7000);
        const uint16_t wanted = c.kind == QV_SIM_HISTOGRAM_CAPTURE ? QV_SIM_HISTOGRAM_BLOCK : QV_SIM_IMAGE_BLOCK;
        std::vector<uint8_t> buffer(8704, 0xA5);
        QVReadRequest request{8704, 0, wanted, 0, 0, 0, buffer.data()};
        EXPECT_EQ(io->QVReadInputData(request), QV_OK);
        EXPECT_EQ(request.received, 0);
        EXPECT_EQ(buffer, std::vector<uint8_t>(8704, 0xA5));
        // The other kind of the same number still plays.
        const uint16_t other = wanted == QV_SIM_HISTOGRAM_BLOCK ? QV_SIM_IMAGE_BLOCK : QV_SIM_HISTOGRAM_BLOCK;
        EXPECT_EQ(Read(*io, other).size(), other);
    }
}

TEST_F(SimTransportTest, SettingsComeFromTheRegistry) {
    {
        CQVSimulatorCommIO io;
        EXPECT_EQ(io.simMode(), 0u);
        EXPECT_EQ(io.captureDirectory(), u"C:\\");
    }
    Configure(5, false);
    {
        CQVSimulatorCommIO io;
        EXPECT_EQ(io.simMode(), 5u);
        EXPECT_EQ(io.captureDirectory(), u"C:\\");
    }
    Configure(4);
    CQVSimulatorCommIO io;
    EXPECT_EQ(io.simMode(), 4u);
    EXPECT_EQ(io.captureDirectory(), directory);
}

TEST_F(SimTransportTest, StatesOfTheTransport) {
    CQVSimulatorCommIO io;
    std::vector<uint8_t> buffer(74);
    QVReadRequest request{74, 0, 74, 0, 0, 0, buffer.data()};
    const uint8_t pair[] = {0x8A, 0x05};
    EXPECT_EQ(io.QVReadInputData(request), QV_COMM_ERROR);
    EXPECT_EQ(io.QVWriteSensor(pair, 2), QV_COMM_ERROR);
    EXPECT_EQ(io.QVStoreSensorParams(nullptr), QV_COMM_ERROR);

    QVSensorParams params{};
    params.controlRecordLength = 0;
    const auto device = transporttest::RequestFor(u"\\\\.\\QLUSB-0");
    ASSERT_EQ(io.QVOpenCommIOByDriverName(device, false, &params), QV_OK);
    EXPECT_EQ(params.controlRecordLength, QV_CONTROL_RECORD_BYTES);
    EXPECT_EQ(io.commState(), QV_COMM_RUNNING);
    EXPECT_EQ(io.deviceName(), u"\\\\.\\QLUSB-0");
    EXPECT_EQ(io.productId(), 0x5500);
    EXPECT_EQ(io.powerUpDelayMs(), 35);
    EXPECT_NE(io.vendorId(), 0);
    EXPECT_EQ(io.GetBoardInfo(), 0u);
    EXPECT_EQ(io.QVOpenCommIOByDriverName(device, false, nullptr), QV_COMM_ERROR);
    EXPECT_EQ(io.GetReadTimeout(0), 1u);
    EXPECT_EQ(io.GetReadTimeout(4697), 169u);

    // Parameters are never stored; none deletes the record.
    transporttest::SetFriendlyName(params, u"Bench");
    EXPECT_EQ(io.QVStoreSensorParams(&params), QV_OK);
    QVSensorParams read{};
    EXPECT_EQ(io.QVGetSensorParams(io.deviceName(), read), QV_FUNCTION_FAILED);
    EXPECT_EQ(io.QVStoreSensorParams(nullptr), QV_OK);

    // Power disabled: reads go on, writes are refused.
    ASSERT_EQ(io.QVChangeHWSensorPowerState(true), QV_OK);
    EXPECT_EQ(io.QVReadInputData(request), QV_OK);
    EXPECT_EQ(request.received, 74);
    EXPECT_EQ(io.QVWriteSensor(pair, 2), QV_COMM_ERROR);
    ASSERT_EQ(io.QVChangeHWSensorPowerState(false), QV_OK);
    EXPECT_EQ(io.QVWriteSensor(pair, 2), QV_OK);

    EXPECT_EQ(io.QVCloseCommIO(true), QV_OK);
    EXPECT_EQ(io.commState(), QV_COMM_CLOSED);
    EXPECT_EQ(io.ReopenCommIO(), QV_OK);
    EXPECT_EQ(io.commState(), QV_COMM_RUNNING);

    // A failure awaits its reset; an open without a name reopens the default device.
    io.MarkCommFailed();
    EXPECT_EQ(io.QVOpenCommIOByDriverName(device, false, nullptr), QV_COMM_ERROR);
    EXPECT_EQ(io.QVResetCommState(), 1);
    ASSERT_EQ(io.QVOpenCommIOByDriverName(QVOpenSensorRequest{}, false, nullptr), QV_OK);
    EXPECT_EQ(io.deviceName(), u"\\\\.\\QLUSB-0");
}

}  // namespace
