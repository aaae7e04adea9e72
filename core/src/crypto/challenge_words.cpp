#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

#include "core/krypto.h"
#include "crypto/keyfile.h"

namespace {

// Six words of SHA-256 over a label and the whole key material: one-way, so
// that a word sent in a challenge tells nothing of the keys it came from.
bool WordsFor(const char* label, const QVKeyMaterial& keys, uint32_t out[6]) {
    uint8_t mask[4];
    for (int i = 0; i < 4; ++i) mask[i] = uint8_t(keys.keyMask >> (8 * i));
    uint8_t digest[EVP_MAX_MD_SIZE] = {};
    unsigned int length = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const bool hashed = context && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1 &&
                        EVP_DigestUpdate(context, label, std::strlen(label)) == 1 &&
                        EVP_DigestUpdate(context, mask, sizeof mask) == 1 &&
                        EVP_DigestUpdate(context, keys.table, sizeof keys.table) == 1 &&
                        EVP_DigestFinal_ex(context, digest, &length) == 1 && length >= 24;
    EVP_MD_CTX_free(context);
    for (int w = 0; w < 6; ++w) {
        const uint8_t* p = digest + 4 * w;
        out[w] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    OPENSSL_cleanse(digest, sizeof digest);
    OPENSSL_cleanse(mask, sizeof mask);
    return hashed;
}

}  // namespace

bool QVChallengeWords(uint32_t markers[6], uint32_t answers[6]) {
    const QVKeyMaterial* keys = QVInstallationKeys();
    if (keys == nullptr) return false;
    uint32_t scratch[6];
    return WordsFor("template-key challenge markers", *keys, markers ? markers : scratch) &&
           WordsFor("template-key challenge answers", *keys, answers ? answers : scratch);
}
