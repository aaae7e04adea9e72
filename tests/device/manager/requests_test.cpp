// The sensor requests 2049-2073 and their replies, with and without an
// attached sensor, a hold and the command guard.
#include <algorithm>
#include <cstring>

#include "device/link/frame_auth.h"
#include "managed_sensor.h"

namespace {

using managertest::ManagedSensor;
using managertest::Posted;

void* Guard() { return reinterpret_cast<void*>(uintptr_t(qvlink::CommandGuard())); }
constexpr uintptr_t kBadGuard = 0x1234;

class SensorRequests : public ManagedSensor {
protected:
    // Sends one request and serves it; the reply, or nothing.
    std::optional<Posted> Request(QVMsgNumber number, int16_t status, uintptr_t parameter, void* data) {
        sensor.QVPostNewMsg(number, status, parameter, data);
        QVThreadMsg* msg = sensor.QVGetMsg();
        manager->QVDispatchMsg(msg);
        const std::size_t before = posted.size();
        Collect();
        if (posted.size() == before) return std::nullopt;
        EXPECT_EQ(posted.size(), before + 1);
        return posted.back();
    }
};

struct Row {
    const char* what;
    QVMsgNumber number;
    int16_t status;
    uintptr_t parameter;
    bool guardInData;
    QVMsgNumber reply;
    int16_t expected;
};

TEST_F(SensorRequests, WithoutASensorEveryRequestIsRefusedWithItsStatus) {
    uint32_t led = 0;
    const Row rows[] = {
        {"led state", API_SEN_GET_LED_STATE, 0, 0, false, SEN_API_GET_LED_STATE, QV_FUNCTION_FAILED},
        {"set led", API_SEN_SET_LED_STATE, 0, 3, false, SEN_API_SET_LED_STATE, QV_FUNCTION_FAILED},
        {"hold", API_SEN_HOLD_SENSOR, 0, 0, false, SEN_API_HOLD_SENSOR, QV_COMM_ERROR},
        {"read raw", API_SEN_READ_RAW, 0, 0, false, SEN_API_READ_RAW, QV_FUNCTION_FAILED},
        {"write raw", API_SEN_WRITE_RAW, 0, 0, false, SEN_API_WRITE_RAW, QV_FUNCTION_FAILED},
        {"release", API_SEN_RELEASE_SENSOR, 0, 0, false, SEN_API_RELEASE_SENSOR, QV_OK},
        {"read register", API_SEN_READ_REGISTER, 0x85, 0, true, SEN_API_READ_REGISTER, QV_FUNCTION_FAILED},
        {"write register", API_SEN_WRITE_REGISTER, 0x85, 1, true, SEN_API_WRITE_REGISTER, QV_FUNCTION_FAILED},
        {"control record", API_SEN_GET_CONTROL_RECORD, 0, qvlink::CommandGuard(), false, SEN_API_GET_CONTROL_RECORD,
         QV_COMM_ERROR},
        {"register block", API_SEN_GET_REGISTER_BLOCK, 8, 0, true, SEN_API_GET_REGISTER_BLOCK, QV_INVALID_PARAMETER},
        {"write registers", API_SEN_WRITE_REGISTERS, 1, qvlink::CommandGuard(), false, SEN_API_WRITE_REGISTERS,
         QV_INVALID_PARAMETER},
        {"calibrate", API_SEN_CALIBRATE, 0, 0, false, SEN_API_CALIBRATE, QV_COMM_ERROR},
        {"detach", API_SEN_DETACH_FROM_SENSOR, 0, 0, false, SEN_API_DETACH_FROM_SENSOR, QV_OK},
    };
    uint8_t values[1] = {7};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        void* data = row.guardInData ? Guard() : nullptr;
        if (row.number == API_SEN_GET_LED_STATE) data = &led;
        if (row.number == API_SEN_WRITE_REGISTERS) data = values;
        const auto reply = Request(row.number, row.status, row.parameter, data);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->number, row.reply);
        EXPECT_EQ(reply->status, row.expected);
    }
    // Requests without a reply pass without effect.
    for (QVMsgNumber number : {OPS_SEN_MOIST_PCT, OPS_SEN_AGC_PUNT, OPS_SEN_END_TRANSACTION,
                               OPS_SEN_BEGIN_AGC_TRANSACTION, SEN_SEN_RECOVER_CHIP, API_SEN_END_IMAGE_STREAM,
                               SVC_SEN_REATTACH_SENSOR, SVC_SEN_STOP})
        EXPECT_FALSE(Request(number, 0, 0, nullptr)) << number;
    // An attach without an open sensor's context is ignored.
    EXPECT_FALSE(Request(SVC_SEN_ATTACH_SENSOR, 0, 0, nullptr));
    EXPECT_FALSE(manager->QVIsAttached());
}

TEST_F(SensorRequests, ARegisterBlockLongerThanTheChipsIsZeroFilledPastTheCopy) {
    Verified();
    constexpr int16_t kAsked = 300;
    const auto reply = Request(API_SEN_GET_REGISTER_BLOCK, kAsked, 0, Guard());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, QV_OK);
    EXPECT_EQ(reply->parameter, uintptr_t(kAsked));
    ASSERT_NE(reply->data, nullptr);
    const auto* bytes = static_cast<const uint8_t*>(reply->data);
    const uint32_t copied = chip().GetRegisterBlockSize();
    ASSERT_LT(copied, uint32_t(kAsked));
    EXPECT_NE(std::count(bytes, bytes + copied, 0), copied);  // the chip's registers
    EXPECT_EQ(std::count(bytes + copied, bytes + kAsked, 0), kAsked - copied);
}

TEST_F(SensorRequests, OnAVerifiedSensorTheGuardAndTheIndexAreChecked) {
    Verified();
    PowerOn();
    uint32_t led = 0xFF;
    const Row rows[] = {
        {"led state", API_SEN_GET_LED_STATE, 0, 0, false, SEN_API_GET_LED_STATE, QV_OK},
        {"led state without address", API_SEN_GET_LED_STATE, 0, 0, false, SEN_API_GET_LED_STATE, QV_FUNCTION_FAILED},
        {"set led", API_SEN_SET_LED_STATE, 0, 3, false, SEN_API_SET_LED_STATE, QV_OK},
        {"read register", API_SEN_READ_REGISTER, 0x85, 0, true, SEN_API_READ_REGISTER, QV_OK},
        {"read register, bad guard", API_SEN_READ_REGISTER, 0x85, 0, false, SEN_API_READ_REGISTER,
         QV_FUNCTION_FAILED},
        {"write register 0x85", API_SEN_WRITE_REGISTER, 0x85, 0x5A, true, SEN_API_WRITE_REGISTER, QV_OK},
        {"write register 0x40", API_SEN_WRITE_REGISTER, 0x40, 0x5A, true, SEN_API_WRITE_REGISTER,
         QV_INVALID_PARAMETER},
        {"write register, bad guard", API_SEN_WRITE_REGISTER, 0x06, 0x5A, false, SEN_API_WRITE_REGISTER,
         QV_FUNCTION_FAILED},
        {"control record", API_SEN_GET_CONTROL_RECORD, 0, qvlink::CommandGuard(), false, SEN_API_GET_CONTROL_RECORD,
         QV_OK},
        {"control record, bad guard", API_SEN_GET_CONTROL_RECORD, 0, kBadGuard, false, SEN_API_GET_CONTROL_RECORD,
         QV_COMM_ERROR},
        {"register block, bad guard", API_SEN_GET_REGISTER_BLOCK, 8, 0, false, SEN_API_GET_REGISTER_BLOCK,
         QV_INVALID_PARAMETER},
        {"register block of 0", API_SEN_GET_REGISTER_BLOCK, 0, 0, true, SEN_API_GET_REGISTER_BLOCK,
         QV_INVALID_PARAMETER},
        {"calibrate", API_SEN_CALIBRATE, 0, 0, false, SEN_API_CALIBRATE, QV_OK},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const bool guarded = row.number == API_SEN_READ_REGISTER || row.number == API_SEN_WRITE_REGISTER ||
                             row.number == API_SEN_GET_REGISTER_BLOCK;
        void* data = row.guardInData ? Guard() : guarded ? reinterpret_cast<void*>(kBadGuard) : nullptr;
        if (row.number == API_SEN_GET_LED_STATE && row.expected == QV_OK) data = &led;
        const auto reply = Request(row.number, row.status, row.parameter, data);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->number, row.reply);
        EXPECT_EQ(reply->status, row.expected);
        if (row.number == API_SEN_READ_REGISTER) {
            EXPECT_EQ(reply->parameter, row.expected == QV_OK ? chip().GetValue(0x85) : 0xFFu);
        }
        if (row.number == API_SEN_GET_CONTROL_RECORD) {
            EXPECT_EQ(reply->data, row.expected == QV_OK ? &block().params.controlRecord : nullptr);
        }
        if (row.number == API_SEN_GET_REGISTER_BLOCK) {
            EXPECT_EQ(reply->data, nullptr);
        }
    }
    // The pattern set above is what the chip reports now.
    led = 0xFF;
    EXPECT_EQ(Request(API_SEN_GET_LED_STATE, 0, 0, &led)->status, QV_OK);
    EXPECT_EQ(led, 3u);
    // Only the good write to index 5 is staged.
    for (uint32_t i = 0; i < kQVStagedRegisterCount; ++i)
        EXPECT_EQ(block().stagedRegisters[i].pending, i == 5 ? 1 : 0) << i;
    EXPECT_EQ(block().stagedRegisters[5].value, 0x5A);
    EXPECT_EQ(block().calibrationRequest, 1u);
}

TEST_F(SensorRequests, WriteRegistersStagesUpTo64AndRefusesMore) {
    Verified();
    uint8_t values[65];
    for (int i = 0; i < 65; ++i) values[i] = uint8_t(i + 1);
    // Held, so that nothing is sent before the table is looked at.
    ASSERT_EQ(Request(API_SEN_HOLD_SENSOR, 0, 0, nullptr)->status, QV_OK);

    auto refused = Request(API_SEN_WRITE_REGISTERS, 65, qvlink::CommandGuard(), values);
    EXPECT_EQ(refused->status, QV_INVALID_PARAMETER);
    EXPECT_EQ(Request(API_SEN_WRITE_REGISTERS, 3, kBadGuard, values)->status, QV_INVALID_PARAMETER);
    EXPECT_EQ(Request(API_SEN_WRITE_REGISTERS, 3, qvlink::CommandGuard(), nullptr)->status, QV_INVALID_PARAMETER);
    for (const QVStagedRegister& r : block().stagedRegisters) EXPECT_EQ(r.pending, 0);

    EXPECT_EQ(Request(API_SEN_WRITE_REGISTERS, 64, qvlink::CommandGuard(), values)->status, QV_OK);
    for (uint32_t i = 0; i < kQVStagedRegisterCount; ++i) {
        EXPECT_EQ(block().stagedRegisters[i].pending, 1);
        EXPECT_EQ(block().stagedRegisters[i].value, values[i]);
    }
    // Held: the cycle neither writes them nor hangs.
    Cycles(3);
    EXPECT_EQ(block().stagedRegisters[10].pending, 1);
    EXPECT_EQ(Request(API_SEN_RELEASE_SENSOR, 0, 0, nullptr)->status, QV_OK);
    EXPECT_EQ(block().holdWord & 0xFF, 0u);
}

TEST_F(SensorRequests, RawReadsAndWritesRunOnlyWhileHeldOneAtATime) {
    Verified();
    uint8_t buffer[64] = {};
    uint16_t received = 0xFFFF;
    QVRawReadRequest read{buffer, 32, &received, 50};
    const uint8_t bytes[2] = {0x80 | 0x0F, 0x03};
    QVRawWriteRequest write{bytes, 2};

    EXPECT_EQ(Request(API_SEN_READ_RAW, 0, 0, &read)->status, QV_FUNCTION_FAILED);  // not held
    EXPECT_EQ(Request(API_SEN_WRITE_RAW, 0, 0, &write)->status, QV_FUNCTION_FAILED);
    ASSERT_EQ(Request(API_SEN_HOLD_SENSOR, 0, 0, nullptr)->status, QV_OK);
    EXPECT_FALSE(Request(API_SEN_READ_RAW, 0, 0, &read));  // pending
    QVRawReadRequest second = read;
    const auto refused = Request(API_SEN_READ_RAW, 0, 0, &second);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->number, SEN_API_READ_RAW);
    EXPECT_EQ(refused->status, QV_FUNCTION_FAILED);
    EXPECT_FALSE(Request(API_SEN_WRITE_RAW, 0, 0, &write));
    EXPECT_EQ(Request(API_SEN_WRITE_RAW, 0, 0, nullptr)->status, QV_FUNCTION_FAILED);  // no record

    PowerOn();
    const std::size_t before = posted.size();
    Cycles(1);
    std::vector<QVMsgNumber> replies;
    for (std::size_t i = before; i < posted.size(); ++i)
        if (posted[i].number == SEN_API_READ_RAW || posted[i].number == SEN_API_WRITE_RAW) {
            replies.push_back(posted[i].number);
            EXPECT_EQ(posted[i].status, QV_OK);
        }
    EXPECT_EQ(replies, (std::vector<QVMsgNumber>{SEN_API_READ_RAW, SEN_API_WRITE_RAW}));
    EXPECT_LE(received, 32);
    EXPECT_NE(received, 0xFFFF);
    Request(API_SEN_RELEASE_SENSOR, 0, 0, nullptr);
}

TEST_F(SensorRequests, ADetachAnswersAPendingRawReadAndALateReattachIsIgnored) {
    Verified();
    uint8_t buffer[8];
    uint16_t received = 0xFFFF;
    QVRawReadRequest read{buffer, 8, &received, 10};
    Request(API_SEN_HOLD_SENSOR, 0, 0, nullptr);
    EXPECT_FALSE(Request(API_SEN_READ_RAW, 0, 0, &read));
    sensor.QVPostNewMsg(API_SEN_DETACH_FROM_SENSOR, 0, 0, nullptr);
    manager->QVDispatchMsg(sensor.QVGetMsg());
    Collect();
    ASSERT_GE(posted.size(), 2u);
    EXPECT_EQ(posted[posted.size() - 2].number, SEN_API_READ_RAW);
    EXPECT_EQ(posted[posted.size() - 2].status, QV_FUNCTION_FAILED);
    EXPECT_EQ(received, 0);
    EXPECT_EQ(posted.back().number, SEN_API_DETACH_FROM_SENSOR);
    EXPECT_FALSE(manager->QVIsAttached());
    EXPECT_FALSE(Request(SVC_SEN_REATTACH_SENSOR, 0, 0, static_cast<IQVSensorContext*>(context.get())));
    EXPECT_FALSE(manager->QVIsAttached());
    block().holdWord = 0;
}

TEST_F(SensorRequests, SpoofChecksOfUnauthenticatedFramesAreAnsweredAsSpoofs) {
    Verified();
    const auto answer = Request(OPS_SEN_SPOOF_DETECT, 1, 0x7FFFFFF0, nullptr);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->number, SEN_OPS_SPOOF_DETECT_RESULT);
    EXPECT_EQ(answer->parameter, 1u);
    EXPECT_EQ(answer->status, QV_OK);
}

TEST_F(SensorRequests, TheDispatcherRoutesByNumberAndDetachesBeforeAnInvalidChip) {
    Verified();
    struct Route {
        QVMsgNumber number;
        CQVMsgQueue* to;
    };
    const Route routes[] = {{4097, &ops}, {4144, &ops}, {1, &services}, {32, &services}, {33, nullptr},
                            {2048, nullptr}, {2074, nullptr}, {6145, nullptr}};
    for (const Route& route : routes) {
        SCOPED_TRACE(route.number);
        sensor.QVPostNewMsg(route.number, 3, 4, nullptr);
        manager->QVDispatchMsg(sensor.QVGetMsg());
        for (CQVMsgQueue* queue : {&ops, &services}) {
            auto got = Take(*queue);
            if (queue == route.to) {
                ASSERT_EQ(got.size(), 1u);
                EXPECT_EQ(got[0].number, route.number);
                EXPECT_EQ(got[0].status, 3);
            } else {
                EXPECT_TRUE(got.empty());
            }
        }
    }
    EXPECT_TRUE(manager->QVIsAttached());
    sensor.QVPostNewMsg(SEN_SVC_INVALID_CHIP_TYPE, 0, 0, nullptr);
    manager->QVDispatchMsg(sensor.QVGetMsg());
    EXPECT_FALSE(manager->QVIsAttached());
    EXPECT_EQ(Take(services).size(), 1u);
    // The services thread's 2050 attaches the sensor again, and its chip is
    // verified afresh.
    EXPECT_FALSE(Request(SVC_SEN_REATTACH_SENSOR, 0, 0, static_cast<IQVSensorContext*>(context.get())));
    EXPECT_TRUE(manager->QVIsAttached());
    EXPECT_FALSE(manager->QVIsChipVerified());
    EXPECT_TRUE(CyclesUntil(SEN_OPS_NEW_CHIP_TYPE, 20));
}

}  // namespace
