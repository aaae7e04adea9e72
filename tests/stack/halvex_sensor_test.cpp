// The emulated Halvex board behind the real USB transport, opened through
// this stack's sensor context and driven by a pumped sensor thread in
// virtual time. The context opens it as the default chip; the first register
// set shows another chip, and the new-chip path (played here as the services
// thread plays it) makes a Halvex chip and attaches it afresh. Its histogram
// controller then takes a touch to combined images released at 48.
#include <cstdio>
#include <cstdlib>

#include "device/chips/halvex_chip.h"
#include "device/gain/sgc.h"
#include "managed_sensor.h"
#include "stack_fixture.h"

namespace {

using managertest::Posted;

struct PostedImage {
    int16_t stability;
    uint16_t rows, columns;
    bool authenticated;
    uint32_t histogramTotal;  // pixels its 16 bins count
};

class HalvexSensor : public managertest::ManagedSensor {
protected:
    void SetUp() override {}

    void Open(const std::string& board) {
        // A record left by an earlier test would name the chip already.
        stacktest::DeleteSensorRecords();
        std::string why;
        ASSERT_TRUE(emulator.AddBoard("usb:QLUSB-0:" + board, &why)) << why;
        script = std::make_unique<emu::BoardScript>(this->board().board());
        context = QVCreateStackSensorContext();
        QVOpenSensorRequest request{QV_COMM_USB_DRIVER, 0, QV_ACCESS_SHARED, {}};
        ASSERT_EQ(context->QVOpenNextSensor(&request), QV_OK);
        manager = std::make_unique<CQVSensorManager>(QVManagerQueues{&ops, &sensor, &services}, Parts(),
                                                     CQVSensorManager::Threading::Pumped);
    }

    // The stack's parts, with the controller they make kept in sight.
    QVSensorManagerParts Parts() override {
        QVSensorManagerParts parts = ManagedSensor::Parts();
        parts.gainControls = [this, make = parts.gainControls](int kind, const QVGainControlSetup& setup) {
            auto control = make(kind, setup);
            sgc = dynamic_cast<CQVSGC*>(control.get());
            return control;
        };
        return parts;
    }

    // Attach; the chip check finds the board's chip and the services thread's
    // answer replaces the context's chip and attaches it again.
    void AttachThroughTheNewChipPath() {
        Attach();
        ASSERT_TRUE(CyclesUntil(SEN_SVC_INVALID_CHIP_TYPE, 50));
        const uintptr_t rev = posted.back().parameter;
        ASSERT_EQ(context->QVSetNewChipType(uint32_t(rev)), QV_OK);
        ASSERT_NE(dynamic_cast<CQVFingerprintChipHalvex*>(context->QVGetChip()), nullptr);
        Reattach();
        for (const Posted& p : posted) {
            if (p.number == SEN_OPS_NEW_CHIP_TYPE) {
                EXPECT_EQ(p.parameter, rev);
            }
        }
    }

    // The sensor thread takes the context's chip afresh: a new image
    // geometry, the chip checked again with its registers kept.
    void Reattach() {
        ASSERT_EQ(sensor.QVPostNewMsg(SVC_SEN_REATTACH_SENSOR, 0, 0, static_cast<IQVSensorContext*>(context.get())),
                  QV_OK);
        ASSERT_TRUE(CyclesUntil(SEN_OPS_NEW_CHIP_TYPE, 50));
        RunFor(1000);  // calibrated and idle
    }

    // Cycles for `ms`, the posted images taken off the services queue first.
    void RunKeepingImages(uint32_t ms) {
        const uint32_t from = now();
        while (now() - from < ms) {
            manager->QVRunCycle();
            while (QVThreadMsg* msg = services.QVGetMsg()) {
                if (msg->number == SEN_SVC_NEW_IMAGE && msg->data) {
                    const auto* item = static_cast<const QVImageItem*>(msg->data);
                    uint32_t total = 0;
                    for (uint16_t bin : item->histogram) total += bin;
                    images.push_back({item->stabilityCode, item->rows, item->columns,
                                      transport().frameAuthentication().IsFrameAuthenticated(item->frameNumber),
                                      total});
                    std::free(msg->data);
                } else {
                    posted.push_back({msg->number, msg->status, msg->parameter, nullptr, now()});
                }
                CQVMsgQueue::QVFreeMsg(msg);
            }
            Collect();
            if (sgc && sgc->stability() == 31 && firstDoneAt < 0)
                firstDoneAt = int(board().board().stats().histogramFrames);
        }
    }

    CQVSGC* sgc = nullptr;
    std::vector<PostedImage> images;
    int firstDoneAt = -1;  // histogram frames the board had sent when the controller was first done
};

struct SwapCase {
    const char* board;
    uint32_t chipType;
    uint32_t registers;
};

class HalvexSwap : public HalvexSensor, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(HalvexSwap, TheDefaultChipGivesWayToTheBoardsThroughTheNewChipPath) {
    const SwapCase& c = GetParam();
    Open(c.board);
    AttachThroughTheNewChipPath();
    EXPECT_TRUE(manager->QVIsChipVerified());
    EXPECT_EQ(block().params.chipType, c.chipType);
    EXPECT_EQ(chip().GetRegisterCount(), c.registers);
    ASSERT_EQ(Count(SEN_OPS_GAIN_CONTROL_TYPE), 1u);
    for (const Posted& p : posted) {
        if (p.number == SEN_OPS_GAIN_CONTROL_TYPE) {
            EXPECT_EQ(p.status, kQVSGCController);
        }
    }
    EXPECT_NE(sgc, nullptr);
}

// The later Halvex chips swap in with every family's (the family tests); the
// early one has fewer registers and a chip type of its own.
INSTANTIATE_TEST_SUITE_P(RegisterCounts, HalvexSwap, ::testing::Values(SwapCase{"halvex-a", 0xAD010A01, 57}));

TEST_F(HalvexSensor, TheControllerReachesCombinedModeThenReleasesImagesAt48) {
    Open("halvex");
    AttachThroughTheNewChipPath();
    script->At(300, emu::ScriptAction::PlaceFinger).At(3300, emu::ScriptAction::LiftFinger);
    clock.Run(script.get());
    RunKeepingImages(5000);
    const emu::BoardStats stats = board().board().stats();
    std::printf("[ Halvex ] first done after %d histogram frames; %llu histogram and %llu image frames, "
                "%zu images posted\n",
                firstDoneAt, (unsigned long long)stats.histogramFrames, (unsigned long long)stats.imageFrames,
                images.size());
    EXPECT_GT(firstDoneAt, 2) << "the controller had to work for it";
    ASSERT_FALSE(images.empty());
    int released = 0;
    for (const PostedImage& image : images) {
        EXPECT_TRUE(image.authenticated);
        // The chip's histogram of the whole image came with it: the stream's
        // own would count only the central 64 x 64.
        EXPECT_EQ(image.histogramTotal, 128u * 128u);
        EXPECT_EQ(image.rows, 128);
        EXPECT_EQ(image.columns, 128);
        released += image.stability == 48;
    }
    EXPECT_EQ(images.front().stability, 48);
    EXPECT_GT(released, 10);
    EXPECT_EQ(Count(SEN_SVC_FINGER_ON), 1u);
    EXPECT_EQ(Count(SEN_SVC_FINGER_OFF), 1u);
}

TEST_F(HalvexSensor, At250DpiThePostedImagesAre64By64) {
    Open("halvex");
    AttachThroughTheNewChipPath();
    PowerOn();
    ASSERT_EQ(chip().SetResolution(250), 1);
    Reattach();
    EXPECT_EQ(chip().GetResolution(), 250);
    script->At(300, emu::ScriptAction::PlaceFinger).At(2300, emu::ScriptAction::LiftFinger);
    clock.Run(script.get());
    RunKeepingImages(3000);
    ASSERT_FALSE(images.empty());
    for (const PostedImage& image : images) {
        EXPECT_EQ(image.rows, 64);
        EXPECT_EQ(image.columns, 64);
        EXPECT_TRUE(image.authenticated);
    }
    EXPECT_EQ(images.back().stability, 48);
}

}  // namespace
