#include "template_key.h"

#include <dlfcn.h>
#include <openssl/crypto.h>

#include <array>
#include <cstring>

#include "core/crc32.h"
#include "core/krypto.h"
#include "norvik51_challenge.h"
#include "plat/clock.h"

namespace tessivo {

namespace {

ReceiveChallenge g_receive = nullptr;

uint32_t Word(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutWord(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The library's export, from the library this program is linked against
// and has loaded already: never a search of the library path by name.
ReceiveChallenge FindReceive(int& failure) {
    if (g_receive) return g_receive;
    void* library = dlopen(NORVIK51_SONAME, RTLD_NOW | RTLD_NOLOAD);
    if (!library) {
        failure = kNoLibrary;
        return nullptr;
    }
    auto* receive = reinterpret_cast<ReceiveChallenge>(dlsym(library, "QVReceiveChallenge"));
    dlclose(library);  // the program's own reference keeps it mapped
    if (!receive) failure = kNoExport;
    return receive;
}

}  // namespace

void setReceiveChallenge(ReceiveChallenge receive) { g_receive = receive; }

int SetExternalTemplateKey(const char* key, int keyGiven) { return ExchangeTemplateKey(key, keyGiven, 0); }

int ExchangeTemplateKey(const char* key, int keyGiven, int retry) {
    CQVKrypto krypto;
    int failure = 0;
    const ReceiveChallenge receive = FindReceive(failure);
    if (!receive) return failure;
    uint32_t markers[6], answers[6];
    if (!QVChallengeWords(markers, answers)) return 0;

    std::array<uint8_t, QV_CHALLENGE_BYTES> buffer{};
    uint8_t* b = buffer.data();
    uint32_t keyId = 0;
    if (krypto.QVSetKey(&keyId) != QV_OK) return 0;
    PutWord(b, keyId);
    PutWord(b + 4, QV_CHALLENGE_BYTES);
    for (int i = 0; i < 6; ++i) PutWord(b + 8 + 4 * i, markers[i]);
    PutWord(b + 32, plat::tickCount());
    if (key) std::memcpy(b + 36, key, std::min<std::size_t>(std::strlen(key), QV_CHALLENGE_KEY_BYTES));
    PutWord(b + 68, keyGiven ? 1 : 0);
    CQVCrc32 crc;
    crc.Reset();
    PutWord(b + 72, crc.Update(b + 36, QV_CHALLENGE_KEY_BYTES));
    uint32_t sum = 0;
    for (std::size_t i = 0; i < buffer.size(); ++i) sum += b[i];
    PutWord(b + 76, sum);
    const bool enciphered = krypto.QVEncipher(b + 4, QV_CHALLENGE_BYTES - 4) == QV_OK;
    const uint8_t* answer = enciphered ? receive(b) : nullptr;
    OPENSSL_cleanse(buffer.data(), buffer.size());
    if (!answer) return 0;

    std::array<uint8_t, QV_CHALLENGE_BYTES> clear;
    std::memcpy(clear.data(), answer, clear.size());
    CQVKrypto answerKey;
    uint32_t answerId = sum;
    bool holds = answerKey.QVSetKey(&answerId) == QV_OK &&
                 answerKey.QVDecipher(clear.data() + 4, QV_CHALLENGE_BYTES - 4) == QV_OK;
    for (int i = 0; holds && i < 6; ++i) holds = Word(clear.data() + 8 + 4 * i) == answers[i];
    if (holds) return 1;
    return retry ? 0 : ExchangeTemplateKey(key, keyGiven, 1);
}

}  // namespace tessivo
