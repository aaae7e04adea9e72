#pragma once
// What the stack tests share: the sensor records they leave behind, and
// frames read through an open sensor context's chip and transport, as the
// input stream will read them.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/imageitem/image_item.h"
#include "core/sensor/sensor_context.h"
#include "device/chips/plessor_chip.h"
#include "device/link/frame_unpack.h"
#include "device/transport/commio.h"
#include "plat/registry.h"
#include "plat/text.h"

namespace stacktest {

inline constexpr char16_t kSensorsKey[] = u"Software\\Quorvanel\\Norvik\\Sensors";

inline std::u16string NameOf(const char16_t* field) {
    return std::u16string(field, plat::wideLength(field, QV_MAX_SENSOR_NAME_CHARS + 1));
}

inline void SetName(char16_t (&field)[QV_MAX_SENSOR_NAME_CHARS + 1], std::u16string_view name) {
    std::fill(std::begin(field), std::end(field), u'\0');
    std::copy(name.begin(), name.end(), field);
}

// Removes a key with everything below it.
inline void DeleteTree(plat::Hive hive, const std::u16string& path) {
    plat::RegKey key;
    if (plat::RegKey::open(hive, path, plat::RegAccess::ReadWrite, key) != plat::RegResult::Ok) return;
    std::vector<std::u16string> subkeys;
    key.subkeys(subkeys);
    for (const auto& sub : subkeys) DeleteTree(hive, path + u"\\" + sub);
    const auto cut = path.rfind(u'\\');
    plat::RegKey parent;
    if (plat::RegKey::open(hive, path.substr(0, cut), plat::RegAccess::ReadWrite, parent) == plat::RegResult::Ok)
        parent.deleteSubkey(path.substr(cut + 1));
}

inline void DeleteSensorRecords() {
    for (auto hive : {plat::Hive::LocalMachine, plat::Hive::CurrentUser}) DeleteTree(hive, kSensorsKey);
}

// A value of a sensor's record in HKLM; empty when it is missing.
inline std::vector<uint8_t> StoredValue(const std::u16string& sensor, const char16_t* name) {
    plat::RegKey key;
    plat::RegValue value;
    if (plat::RegKey::open(plat::Hive::LocalMachine, std::u16string(kSensorsKey) + u"\\" + sensor,
                           plat::RegAccess::Read, key) != plat::RegResult::Ok ||
        key.queryValue(name, value) != plat::RegResult::Ok)
        return {};
    return value.data;
}

inline CQVFingerprintChipPlessorA0& ChipOf(CQVSensorContext& context) {
    auto* chip = dynamic_cast<CQVFingerprintChipPlessorA0*>(context.QVGetChip());
    EXPECT_NE(chip, nullptr);
    return *chip;
}

inline CQVBaseCommIO& TransportOf(CQVSensorContext& context) {
    auto* io = dynamic_cast<CQVBaseCommIO*>(context.QVGetCommIO());
    EXPECT_NE(io, nullptr);
    return *io;
}

// One touch as the host reads it: the blocks and what they hold.
struct Impression {
    std::vector<uint8_t> histogramBlock, imageBlock;
    std::vector<uint32_t> bins;
    std::vector<uint8_t> pixels;
    qvlink::QVUnpackResult check = qvlink::QVUnpackResult::BadInput;
};

inline std::vector<uint8_t> ReadBlock(CQVBaseCommIO& io, uint16_t size, uint16_t timeoutMs) {
    std::vector<uint8_t> block(size);
    QVReadRequest request{size, 0, size, timeoutMs, 0, 0, block.data()};
    EXPECT_EQ(io.QVReadInputData(request), QV_OK);
    block.resize(request.received);
    return block;
}

// A histogram frame, then an image frame with its trailer checked.
// `fromSimulator`: the frames come from the capture-file transport.
inline Impression ReadImpression(CQVSensorContext& context, uint16_t timeoutMs, bool fromSimulator = false) {
    CQVFingerprintChipPlessorA0& chip = ChipOf(context);
    CQVBaseCommIO& io = TransportOf(context);
    Impression touch;
    EXPECT_EQ(chip.ResetSensor(), QV_OK);
    EXPECT_EQ(chip.SetupHistogramMode(), 1);
    EXPECT_EQ(chip.TriggerOneShot(), QV_OK);
    touch.histogramBlock = ReadBlock(io, chip.GetHistogramBlockSize(), timeoutMs);
    if (touch.histogramBlock.size() == chip.GetHistogramBlockSize()) {
        auto item = std::make_unique<QVImageItem>();
        EXPECT_EQ(chip.ParseHistogram(*item, touch.histogramBlock), 17u);
        touch.bins.assign(item->histogram, item->histogram + 8);
    }
    EXPECT_EQ(chip.SetupContactAreaMode(), QV_OK);
    EXPECT_EQ(chip.QVEnableImage(), QV_OK);
    EXPECT_EQ(io.StartFrameAuthentication(chip), QV_OK);
    EXPECT_EQ(chip.TriggerOneShot(), QV_OK);
    touch.imageBlock = ReadBlock(io, chip.GetImageBlockSize(), timeoutMs);
    touch.pixels.resize(std::size_t(chip.GetImageWidth()) * chip.GetImageHeight());
    const qvlink::QVFrameLayout layout{chip.GetImageHeight(), chip.GetImageWidth(), chip.GetPacketRows(),
                                       chip.GetPixelBits(), false};
    touch.check =
        qvlink::QVUnpackImageRows(touch.imageBlock, layout, touch.pixels, io.frameAuthentication(), 1, fromSimulator);
    return touch;
}

}  // namespace stacktest
