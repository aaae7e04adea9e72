// The stack's operations parts on a Vask-family sensor: an acquisition of a
// generated 96 x 96 impression carries the quality the Vask adapter rates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/messages.h"
#include "core/queue/msgqueue.h"
#include "core/ops/opsmgr.h"
#include "core/matcher/vask_matcher.h"
#include "emu/fingergen.h"
#include "stack/manager_factory.h"

namespace {

constexpr uint32_t kVaskFamilyChip = 0xAD020100;

QVImageItem* NewItem(const emu::Impression& impression, uint32_t frame) {
    auto* item = static_cast<QVImageItem*>(std::calloc(1, sizeof(QVImageItem)));
    item->pixelOffset = kQVImagePixelOffset;
    item->columns = impression.geometry.width;
    item->rows = impression.geometry.height;
    item->resolutionDpi = impression.geometry.dpi;
    item->stabilityCode = 24;
    item->frameNumber = frame;
    std::memcpy(item->pixels, impression.pixels.data(), impression.pixels.size());
    return item;
}

class StackOps {
public:
    StackOps() {
        post(SEN_OPS_NEW_CHIP_TYPE, 0, kVaskFamilyChip);
        post(API_OPS_BEGIN_ACQUIRE_IMAGE, 0, 0);
    }
    ~StackOps() {
        m_manager.reset();
        for (CQVMsgQueue* queue : {&m_control, &m_sensor, &m_services})
            while (QVThreadMsg* msg = queue->QVGetMsg()) {
                if (msg->number == OPS_API_END_ACQUIRE_IMAGE) Free(msg->data);
                CQVOpsManager::QVFreeMessageData(msg);
                CQVMsgQueue::QVFreeMsg(msg);
            }
    }
    void post(QVMsgNumber number, int16_t status, uintptr_t parameter, void* data = nullptr) {
        m_control.QVPostNewMsg(number, status, parameter, data);
        m_manager->QVPumpOnce();
        while (QVThreadMsg* msg = m_sensor.QVGetMsg()) CQVMsgQueue::QVFreeMsg(msg);
    }
    // The end reply's detail, once the transaction has ended.
    bool ended(int16_t& status, QVImageDetail& detail) {
        bool found = false;
        while (QVThreadMsg* msg = m_services.QVGetMsg()) {
            if (msg->number == OPS_API_END_ACQUIRE_IMAGE) {
                found = true;
                status = msg->status;
                if (msg->data) detail = static_cast<QVAcquireImageReply*>(msg->data)->detail;
                Free(msg->data);
                msg->data = nullptr;
            }
            CQVMsgQueue::QVFreeMsg(msg);
        }
        return found;
    }

private:
    static void Free(void* data) {
        if (!data) return;
        std::free(static_cast<QVAcquireImageReply*>(data)->exportedItem);
        std::free(data);
    }
    CQVMsgQueue m_control{kQVControlMsgQueueMutex};
    CQVMsgQueue m_sensor{kQVSensorMsgQueueMutex};
    CQVMsgQueue m_services{kQVServicesMsgQueueMutex};
    CQVStackOpsParts m_parts;
    std::unique_ptr<CQVOpsManager> m_manager = std::make_unique<CQVOpsManager>(
        QVManagerQueues{&m_control, &m_sensor, &m_services}, &m_parts, CQVOpsManager::Threading::Pumped);
};

TEST(VaskAdapterStack, AnAcquiredImageCarriesTheVaskQuality) {
    emu::FingerGenerator generator(3);
    StackOps ops;
    int16_t status = -1;
    QVImageDetail detail{};
    uint32_t frame = 0;
    std::vector<uint8_t> last;
    bool done = false;
    while (frame < 8 && !done) {
        const emu::Impression impression = generator.impression(1, frame, {96, 96, 250});
        ++frame;
        QVImageItem* item = NewItem(impression, frame);
        last.assign(reinterpret_cast<uint8_t*>(item), reinterpret_cast<uint8_t*>(item) + sizeof(QVImageItem));
        ops.post(SVC_OPS_IMAGE_ITEM, 3, 0, item);
        done = ops.ended(status, detail);
    }
    ASSERT_TRUE(done) << "no end after " << frame << " frames";
    EXPECT_EQ(status, QV_OK);
    // The quality the adapter gives the accepted frame, as it came in.
    CQVVaskMatcher matcher;
    QVImageQuality quality{};
    ASSERT_EQ(matcher.GetImageQuality(reinterpret_cast<const QVImageItem*>(last.data()), nullptr, &quality), QV_OK);
    EXPECT_GT(quality.quality, 0);
    EXPECT_EQ(detail.quality, quality.quality) << "frame " << frame;
}

}  // namespace
