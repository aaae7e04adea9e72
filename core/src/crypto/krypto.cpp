#include "core/krypto.h"

#include <atomic>
#include <mutex>
#include <openssl/crypto.h>

#include "crypto/keyfile.h"
#include "plat/clock.h"

namespace {

constexpr uint32_t kScramblePadBytes = 4096;
constexpr int32_t kModulationRun = 32;

QVStatus Apply(QVAes256Key* key, uint8_t* buffer, int32_t length) {
    if (buffer == nullptr) return QV_FUNCTION_FAILED;
    if (key == nullptr) return QV_NOT_INITALIZED;
    if (length < 0 || length % static_cast<int32_t>(kQVAesBlock) != 0) return QV_INVALID_PARAMETER;
    return key->Transform(buffer, static_cast<std::size_t>(length)) ? QV_OK : QV_FUNCTION_FAILED;
}

// The override pair is shared by every item operation of the process; a
// key instance serves one transform at a time, hence its own lock.
struct OverridePair {
    std::mutex inUse;
    std::unique_ptr<QVAes256Key> encipher;
    std::unique_ptr<QVAes256Key> decipher;
};

std::mutex g_overrideMutex;
std::shared_ptr<OverridePair> g_override;

std::shared_ptr<OverridePair> CurrentOverride() {
    std::lock_guard lock(g_overrideMutex);
    return g_override;
}

QVStatus ApplyItem(bool encipher, QVAes256Key* own, uint8_t* buffer, int32_t length) {
    if (const std::shared_ptr<OverridePair> pair = CurrentOverride()) {
        std::lock_guard lock(pair->inUse);
        return Apply(encipher ? pair->encipher.get() : pair->decipher.get(), buffer, length);
    }
    return Apply(own, buffer, length);
}

}  // namespace

CQVKrypto::CQVKrypto() = default;
CQVKrypto::~CQVKrypto() = default;

QVStatus CQVKrypto::QVSetKey(uint32_t* keyId) {
    if (keyId == nullptr) return QV_FUNCTION_FAILED;
    if (m_encipher && m_decipher && m_keyId == *keyId) return QV_OK;
    m_encipher.reset();
    m_decipher.reset();
    m_keyId = 0;

    const QVKeyMaterial* keys = QVInstallationKeys();
    if (keys == nullptr) return QV_INITALIZE_FAILED;
    const uint32_t offset = QVKeyOffsetFor(*keyId, keys->keyMask, plat::currentClock().tickCount());
    const uint32_t effective = offset ^ keys->keyMask;
    *keyId = effective;

    uint8_t material[kQVAes256KeyBytes];
    QVKeyMaterialAt(keys->table, offset, keys->keyMask, material);
    auto encipher = QVAes256Key::Make(QVAes256Key::Direction::Encipher, material);
    auto decipher = QVAes256Key::Make(QVAes256Key::Direction::Decipher, material);
    OPENSSL_cleanse(material, sizeof material);
    if (!encipher || !decipher) return QV_INITALIZE_FAILED;
    m_encipher = std::move(encipher);
    m_decipher = std::move(decipher);
    m_keyId = effective;
    return QV_OK;
}

QVStatus CQVKrypto::QVEncipher(uint8_t* buffer, int32_t length) { return Apply(m_encipher.get(), buffer, length); }
QVStatus CQVKrypto::QVDecipher(uint8_t* buffer, int32_t length) { return Apply(m_decipher.get(), buffer, length); }

QVStatus CQVKrypto::QVEncipherItem(uint8_t* buffer, int32_t length) {
    return ApplyItem(true, m_encipher.get(), buffer, length);
}

QVStatus CQVKrypto::QVDecipherItem(uint8_t* buffer, int32_t length) {
    return ApplyItem(false, m_decipher.get(), buffer, length);
}

QVStatus CQVKrypto::QVModulatePixels(uint8_t* pixels, int32_t count) {
    if (pixels == nullptr) return QV_FUNCTION_FAILED;
    const QVKeyMaterial* keys = QVInstallationKeys();
    if (keys == nullptr) return QV_NOT_INITALIZED;
    uint32_t position = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (i % kModulationRun == 0) position = plat::currentClock().tickCount() & 0xFF;
        pixels[i] ^= keys->table[position++] & 0x03;
    }
    return QV_OK;
}

int32_t CQVKrypto::QVScrambleText(char* text) {
    if (text == nullptr) return 0;
    const QVKeyMaterial* keys = QVInstallationKeys();
    if (keys == nullptr) return 0;
    int32_t processed = 0;
    uint32_t position = 0;
    for (auto* p = reinterpret_cast<uint8_t*>(text); *p != 0; ++p, ++processed) {
        // A byte equal to its pad byte would turn into NUL: it stays as it is,
        // which keeps the text's length and makes the operation its own inverse.
        const uint8_t pad = keys->table[position];
        if (*p != pad) *p ^= pad;
        position = (position + 1) % kScramblePadBytes;
    }
    return processed;
}

bool QVIsOverrideKeySet() { return CurrentOverride() != nullptr; }

QVStatus QVSetOverrideKey(const uint8_t key[kQVAes256KeyBytes]) {
    if (key == nullptr) return QV_FUNCTION_FAILED;
    auto pair = std::make_shared<OverridePair>();
    pair->encipher = QVAes256Key::Make(QVAes256Key::Direction::Encipher, key);
    pair->decipher = QVAes256Key::Make(QVAes256Key::Direction::Decipher, key);
    if (!pair->encipher || !pair->decipher) return QV_INITALIZE_FAILED;
    std::lock_guard lock(g_overrideMutex);
    g_override = std::move(pair);
    return QV_OK;
}

void QVClearOverrideKey() {
    std::lock_guard lock(g_overrideMutex);
    g_override.reset();
}
