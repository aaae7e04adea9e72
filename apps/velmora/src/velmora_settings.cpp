#include "velmora_settings.h"

#include <cstring>

#include "plat/registry.h"

namespace {

constexpr int kPathChars = 260;

bool ReadDword(plat::RegKey& key, std::u16string_view name, uint32_t& out) {
    plat::RegValue value;
    if (key.queryValue(name, value) != plat::RegResult::Ok || value.type != plat::RegType::Dword ||
        value.data.size() != sizeof(uint32_t))
        return false;
    std::memcpy(&out, value.data.data(), sizeof out);
    return true;
}

// A REG_SZ text: UTF-16 up to its first NUL (or the value's end), at most
// `limit` characters.
bool ReadText(plat::RegKey& key, std::u16string_view name, int limit, QString& out) {
    plat::RegValue value;
    if (key.queryValue(name, value) != plat::RegResult::Ok || value.type != plat::RegType::Sz) return false;
    std::u16string text;
    for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
        const char16_t c = char16_t(value.data[i] | value.data[i + 1] << 8);
        if (c == 0) break;
        text.push_back(c);
    }
    out = QString::fromStdU16String(text).left(limit);
    return true;
}

bool WriteDword(plat::RegKey& key, std::u16string_view name, uint32_t v) {
    return key.setValue(name, plat::RegType::Dword, &v, sizeof v) == plat::RegResult::Ok;
}

bool WriteText(plat::RegKey& key, std::u16string_view name, const QString& text) {
    std::vector<uint8_t> bytes;
    for (const char16_t c : text.toStdU16String()) {
        bytes.push_back(uint8_t(c));
        bytes.push_back(uint8_t(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return key.setValue(name, plat::RegType::Sz, bytes.data(), bytes.size()) == plat::RegResult::Ok;
}

}  // namespace

bool VelmoraSettings::Load() {
    plat::RegKey key;
    if (plat::RegKey::create(plat::Hive::LocalMachine, kKey, key) != plat::RegResult::Ok) return false;
    ReadDword(key, u"SaveImages", saveImages);
    ReadDword(key, u"AutoTransactionRestart", autoTransactionRestart);
    ReadDword(key, u"DataCaptureRes", dataCaptureRes);
    ReadDword(key, u"EnableLEDs", enableLEDs);
    ReadDword(key, u"EnableSound", enableSound);
    ReadDword(key, u"MatchDelayTime", matchDelayTime);
    if (uint32_t spoof = 0; ReadDword(key, u"SpoofLevel", spoof)) spoofLevel = uint16_t(spoof);
    ReadText(key, u"SaveImagesPath", kPathChars, saveImagesPath);
    ReadText(key, u"WebAddress", 2048, webAddress);
    return true;
}

bool VelmoraSettings::Save() const {
    plat::RegKey key;
    if (plat::RegKey::create(plat::Hive::LocalMachine, kKey, key) != plat::RegResult::Ok) return false;
    bool ok = WriteDword(key, u"SaveImages", saveImages);
    ok &= WriteDword(key, u"AutoTransactionRestart", autoTransactionRestart);
    ok &= WriteDword(key, u"DataCaptureRes", dataCaptureRes);
    ok &= WriteDword(key, u"EnableLEDs", enableLEDs);
    ok &= WriteDword(key, u"EnableSound", enableSound);
    ok &= WriteDword(key, u"MatchDelayTime", matchDelayTime);
    ok &= WriteDword(key, u"SpoofLevel", spoofLevel);
    ok &= WriteText(key, u"SaveImagesPath", saveImagesPath);
    return ok;
}
