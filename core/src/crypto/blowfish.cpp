#include "crypto/blowfish.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "crypto/keyfile.h"
#include "pi_hex_digits.h"

namespace {

constexpr int kRounds = 16;
constexpr std::size_t kMaxKeyBytes = 56;

// The standard initial tables are the hexadecimal digits of pi: the 18
// P-array words, then the four S-boxes. They are computed once, on first use.
struct InitialTables {
    uint32_t p[18];
    uint32_t s[4][256];
};

const InitialTables& Initial() {
    static const InitialTables tables = [] {
        InitialTables t{};
        const std::vector<uint32_t> words = QVPiFractionWords(18 + 4 * 256);
        std::memcpy(t.p, words.data(), sizeof t.p);
        std::memcpy(t.s, words.data() + 18, sizeof t.s);
        return t;
    }();
    return tables;
}

uint32_t LoadBigEndian(const uint8_t* b) {
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

void StoreBigEndian(uint32_t v, uint8_t* b) {
    b[0] = static_cast<uint8_t>(v >> 24);
    b[1] = static_cast<uint8_t>(v >> 16);
    b[2] = static_cast<uint8_t>(v >> 8);
    b[3] = static_cast<uint8_t>(v);
}

}  // namespace

QVBlowfish::QVBlowfish(const uint8_t* key, std::size_t keyLength) {
    const InitialTables& init = Initial();
    std::memcpy(m_p, init.p, sizeof m_p);
    std::memcpy(m_s, init.s, sizeof m_s);
    if (keyLength > kMaxKeyBytes) keyLength = kMaxKeyBytes;

    std::size_t k = 0;
    for (uint32_t& p : m_p) {
        uint32_t word = 0;
        for (int i = 0; i < 4; ++i) {
            word = (word << 8) | (keyLength > 0 ? key[k] : 0);
            if (keyLength > 0) k = (k + 1) % keyLength;
        }
        p ^= word;
    }

    uint32_t left = 0, right = 0;
    for (std::size_t i = 0; i < 18; i += 2) {
        Encipher(left, right);
        m_p[i] = left;
        m_p[i + 1] = right;
    }
    for (auto& box : m_s)
        for (std::size_t i = 0; i < 256; i += 2) {
            Encipher(left, right);
            box[i] = left;
            box[i + 1] = right;
        }
}

uint32_t QVBlowfish::F(uint32_t x) const {
    return ((m_s[0][x >> 24] + m_s[1][(x >> 16) & 0xFF]) ^ m_s[2][(x >> 8) & 0xFF]) + m_s[3][x & 0xFF];
}

void QVBlowfish::Encipher(uint32_t& left, uint32_t& right) const {
    uint32_t l = left, r = right;
    for (int i = 0; i < kRounds; i += 2) {
        l ^= m_p[i];
        r ^= F(l);
        r ^= m_p[i + 1];
        l ^= F(r);
    }
    left = r ^ m_p[17];
    right = l ^ m_p[16];
}

void QVBlowfish::Decipher(uint32_t& left, uint32_t& right) const {
    uint32_t l = left, r = right;
    for (int i = kRounds + 1; i > 1; i -= 2) {
        l ^= m_p[i];
        r ^= F(l);
        r ^= m_p[i - 1];
        l ^= F(r);
    }
    left = r ^ m_p[0];
    right = l ^ m_p[1];
}

void QVBlowfish::EncipherBlock(uint8_t block[8]) const {
    uint32_t l = LoadBigEndian(block), r = LoadBigEndian(block + 4);
    Encipher(l, r);
    StoreBigEndian(l, block);
    StoreBigEndian(r, block + 4);
}

void QVBlowfish::DecipherBlock(uint8_t block[8]) const {
    uint32_t l = LoadBigEndian(block), r = LoadBigEndian(block + 4);
    Decipher(l, r);
    StoreBigEndian(l, block);
    StoreBigEndian(r, block + 4);
}

QVStatus QVBlowfish::Decipher(uint8_t* buffer, int32_t length) const {
    if (buffer == nullptr || length < 0 || length % 8 != 0) return QV_INVALID_PARAMETER;
    for (int32_t i = 0; i < length; i += 8) DecipherBlock(buffer + i);
    return QV_OK;
}

const QVBlowfish* QVOldRecordCipher(int32_t selector) {
    if (selector != 0) return nullptr;
    // Scheduled once, under a lock rather than call_once, so that a key file
    // that could not be read yet is tried again on the next call.
    // Like the key material, it lives as long as the process.
    static std::mutex mutex;
    static const QVBlowfish* cipher = nullptr;
    std::lock_guard lock(mutex);
    if (cipher == nullptr) {
        const QVKeyMaterial* keys = QVInstallationKeys();
        if (keys == nullptr) return nullptr;
        cipher = new QVBlowfish(keys->oldRecordKey, kQVOldRecordKeyBytes);
    }
    return cipher;
}
