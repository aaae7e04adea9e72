#include "demo_settings.h"

#include <cstring>
#include <vector>

#include "plat/registry.h"

namespace {

// The word of the authentication record when the person has set none: the
// databases Tessivo made before keep opening with it.
constexpr uint32_t kDefaultAuthenticationWord = 0x5155414Eu;
constexpr char16_t kPersonalKey[] = u"Software\\Quorvanel\\Tessivo";
constexpr int kTemplateKeyChars = 16;

bool ReadDword(const plat::RegKey& key, std::u16string_view name, uint32_t& out) {
    plat::RegValue value;
    if (key.queryValue(name, value) != plat::RegResult::Ok || value.type != plat::RegType::Dword ||
        value.data.size() != sizeof(uint32_t))
        return false;
    std::memcpy(&out, value.data.data(), sizeof out);
    return true;
}

bool WriteDword(const plat::RegKey& key, std::u16string_view name, uint32_t v) {
    return key.setValue(name, plat::RegType::Dword, &v, sizeof v) == plat::RegResult::Ok;
}

// A REG_SZ text up to its first NUL, at most `limit` characters.
bool ReadText(const plat::RegKey& key, std::u16string_view name, int limit, QString& out) {
    plat::RegValue value;
    if (key.queryValue(name, value) != plat::RegResult::Ok || value.type != plat::RegType::Sz) return false;
    std::u16string text;
    for (std::size_t i = 0; i + 1 < value.data.size() && int(text.size()) < limit; i += 2) {
        const char16_t c = char16_t(value.data[i] | value.data[i + 1] << 8);
        if (c == 0) break;
        text.push_back(c);
    }
    out = QString::fromStdU16String(text);
    return true;
}

bool WriteText(const plat::RegKey& key, std::u16string_view name, const QString& text) {
    std::vector<uint8_t> bytes;
    for (const char16_t c : text.toStdU16String()) {
        bytes.push_back(uint8_t(c));
        bytes.push_back(uint8_t(c >> 8));
    }
    bytes.insert(bytes.end(), {0, 0});
    return key.setValue(name, plat::RegType::Sz, bytes.data(), bytes.size()) == plat::RegResult::Ok;
}

// One DWORD-stored field: its value name and how to reach it.
struct DwordField {
    const char16_t* name;
    uint32_t DemoSettings::*wide;
    uint16_t DemoSettings::*narrow;  // a 16-bit field: its low 16 bits are taken
};

// In the order of the record; "DbName" goes after "DisableIntDb".
constexpr DwordField kBefore[] = {
    {u"EnrollMode", &DemoSettings::enrollMode, nullptr},
    {u"EnrollIntoIntDb", &DemoSettings::enrollIntoIntDb, nullptr},
    {u"ExportEnrollTmplt", &DemoSettings::exportEnrollTmplt, nullptr},
    {u"MaxTouchCount", nullptr, &DemoSettings::maxTouchCount},
    {u"DfltExtnlTmpl", &DemoSettings::dfltExtnlTmpl, nullptr},
    {u"DisableIntDb", &DemoSettings::disableIntDb, nullptr},
};
constexpr DwordField kAfter[] = {
    {u"DbAccessMode", nullptr, &DemoSettings::dbAccessMode},
    {u"AltDbOpenSize", &DemoSettings::altDbOpenSize, nullptr},
    {u"UseSysDfltOpenSize", &DemoSettings::useSysDfltOpenSize, nullptr},
    {u"EnableAuthentication", &DemoSettings::enableAuthentication, nullptr},
    {u"SizeAuthenticationRec", &DemoSettings::sizeAuthenticationRec, nullptr},
    {u"ContinousAcquireImages", &DemoSettings::continousAcquireImages, nullptr},
    {u"TimeBetweenImageAcquires", &DemoSettings::timeBetweenImageAcquires, nullptr},
    {u"BufferImages", &DemoSettings::bufferImages, nullptr},
    {u"BufferedImageLimit", &DemoSettings::bufferedImageLimit, nullptr},
    {u"ApiEventMsgMode", &DemoSettings::apiEventMsgMode, nullptr},
    {u"EnblPublicEncryptionForExtTmplts", &DemoSettings::enblPublicEncryptionForExtTmplts, nullptr},
    {u"EnblProcessAsyncNotifications", &DemoSettings::enblProcessAsyncNotifications, nullptr},
};

uint32_t Get(const DemoSettings& s, const DwordField& f) { return f.wide ? s.*f.wide : s.*f.narrow; }

void Set(DemoSettings& s, const DwordField& f, uint32_t v) {
    if (f.wide)
        s.*f.wide = v;
    else
        s.*f.narrow = uint16_t(v);
}

void LoadField(const plat::RegKey& key, DemoSettings& s, const DwordField& f) {
    if (uint32_t v = 0; ReadDword(key, f.name, v))
        Set(s, f, v);
    else
        WriteDword(key, f.name, Get(s, f));
}

}  // namespace

bool DemoSettings::SameDatabase(const DemoSettings& o) const {
    return disableIntDb == o.disableIntDb && dbName.compare(o.dbName, Qt::CaseInsensitive) == 0 &&
           dbAccessMode == o.dbAccessMode && altDbOpenSize == o.altDbOpenSize &&
           useSysDfltOpenSize == o.useSysDfltOpenSize && enableAuthentication == o.enableAuthentication &&
           sizeAuthenticationRec == o.sizeAuthenticationRec && authenticationRecord == o.authenticationRecord;
}

bool LoadDemoSettings(DemoSettings& settings) {
    const uint8_t* record = settings.authenticationRecord;
    settings = DemoSettings{};
    settings.authenticationRecord = record;
    plat::RegKey key;
    if (plat::RegKey::create(plat::Hive::LocalMachine, DemoSettings::kKey, key) != plat::RegResult::Ok) return false;
    for (const DwordField& f : kBefore) LoadField(key, settings, f);
    if (!ReadText(key, u"DbName", DemoSettings::kDbNameLimit, settings.dbName))
        WriteText(key, u"DbName", settings.dbName);
    for (const DwordField& f : kAfter) LoadField(key, settings, f);
    return true;
}

bool SaveDemoSettings(const DemoSettings& settings) {
    plat::RegKey key;
    if (plat::RegKey::create(plat::Hive::LocalMachine, DemoSettings::kKey, key) != plat::RegResult::Ok) return false;
    bool written = true;
    for (const DwordField& f : kBefore) written &= WriteDword(key, f.name, Get(settings, f));
    written &= WriteText(key, u"DbName", settings.dbName);
    for (const DwordField& f : kAfter) written &= WriteDword(key, f.name, Get(settings, f));
    return written;
}

uint32_t AuthenticationWord() {
    plat::RegKey key;
    uint32_t word = kDefaultAuthenticationWord;
    if (plat::RegKey::create(plat::Hive::CurrentUser, kPersonalKey, key) != plat::RegResult::Ok) return word;
    if (!ReadDword(key, u"AuthenticationWord", word)) {
        word = kDefaultAuthenticationWord;
        WriteDword(key, u"AuthenticationWord", word);
    }
    return word;
}

std::optional<std::string> TemplateKeyText() {
    plat::RegKey key;
    if (plat::RegKey::open(plat::Hive::CurrentUser, kPersonalKey, plat::RegAccess::Read, key) != plat::RegResult::Ok)
        return std::nullopt;
    QString text;
    if (!ReadText(key, u"TemplateKey", kTemplateKeyChars, text) || text.isEmpty()) return std::nullopt;
    return text.toStdString();
}
