// The template-key hand-over as a program makes it: the library's
// QVReceiveChallenge found by name in the library already loaded, a
// challenge built and enciphered with the installation's key object, the
// answer checked. An accepted key enciphers the images the library exports
// (their pixels come by QVCopyImagePixels only); an all-zero key ends that.
// Run on an emulated board whose finger the driver script places and lifts.
// Exit status 0 when every case holds.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "core/crc32.h"
#include "core/krypto.h"
#include "norvik51.h"
#include "norvik51_challenge.h"

namespace {

int g_failures = 0;

void Expect(const char* what, long got, long expected) {
    std::printf("%s: %ld\n", what, got);
    if (got == expected) return;
    std::printf("FAIL %s: %ld, expected %ld\n", what, got, expected);
    ++g_failures;
}

void Say(const char* line) {
    std::puts(line);
    std::fflush(stdout);
}

uint32_t Word(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The installation's challenge words, as the library takes them.
struct ChallengeWords {
    uint32_t markers[6] = {}, answers[6] = {};
};
const ChallengeWords& Words() {
    static const ChallengeWords words = [] {
        ChallengeWords w;
        QVChallengeWords(w.markers, w.answers);
        return w;
    }();
    return words;
}

void PutWord(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

using Receive = const uint8_t* (*)(const uint8_t*);

struct Challenge {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(QV_CHALLENGE_BYTES, 0);
};

// A challenge for `key` (16 characters, or NULL for none), with `spoil`
// changing one thing a sender gets wrong before it is enciphered.
enum class Spoil { Nothing, Marker, Crc, ByteSum, Length };

Challenge Make(const char* key, Spoil spoil, uint32_t tick) {
    Challenge c;
    uint8_t* b = c.bytes.data();
    CQVKrypto krypto;
    uint32_t keyId = 0;
    krypto.QVSetKey(&keyId);
    PutWord(b, keyId);
    PutWord(b + 4, spoil == Spoil::Length ? 96 : QV_CHALLENGE_BYTES);
    for (int i = 0; i < 6; ++i) PutWord(b + 8 + 4 * i, Words().markers[i] ^ (spoil == Spoil::Marker && i == 3));
    PutWord(b + 32, tick);
    if (key) std::memcpy(b + 36, key, std::strlen(key));
    PutWord(b + 68, 1);
    CQVCrc32 crc;
    crc.Reset();
    crc.Update(b + 36, QV_CHALLENGE_KEY_BYTES);
    PutWord(b + 72, crc.Value() + (spoil == Spoil::Crc));
    uint32_t sum = 0;
    for (int i = 0; i < 76; ++i) sum += b[i];
    PutWord(b + 76, sum + (spoil == Spoil::ByteSum));
    krypto.QVEncipher(b + 4, QV_CHALLENGE_BYTES - 4);
    return c;
}

// The answer, deciphered with the key the challenge's byte sum selects,
// holds the six answer words.
bool AnswerHolds(const uint8_t* answer, const Challenge& challenge) {
    if (!answer) return false;
    std::vector<uint8_t> clear(answer, answer + QV_CHALLENGE_BYTES);
    std::vector<uint8_t> sent = challenge.bytes;
    CQVKrypto request;
    uint32_t requestId = Word(sent.data());
    if (request.QVSetKey(&requestId) != 0 || request.QVDecipher(sent.data() + 4, QV_CHALLENGE_BYTES - 4) != 0) return false;
    CQVKrypto krypto;
    uint32_t keyId = Word(sent.data() + 76);
    if (krypto.QVSetKey(&keyId) != 0 || krypto.QVDecipher(clear.data() + 4, QV_CHALLENGE_BYTES - 4) != 0) return false;
    for (int i = 0; i < 6; ++i)
        if (Word(clear.data() + 8 + 4 * i) != Words().answers[i]) return false;
    return true;
}

// One image acquired and exported: whether its pixels can be had in place,
// and whether QVCopyImagePixels gives them.
struct Exported {
    QVLibStatus status;
    bool pointer;
    bool copied;
};

Exported AcquireOne(std::vector<uint8_t>& item) {
    Exported e{QVBeginAcquireImage(nullptr, nullptr, 0, nullptr), false, false};
    if (e.status != QV_LIB_OK) return e;
    bool done = false;
    for (int waited = 0; !done && waited < 15000; waited += 5) {
        while (QVAPIMsg* event = QVGetNextMessage()) {
            if (event->type == QV_LIB_MSG_PLACE_FINGER) Say("  event: place finger");
            done = done || event->type == QV_LIB_MSG_ACQUIRE_IMAGE_DONE;
            QVReleaseMessage(event);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    e.status = done ? QVEndAcquireImage(item.data()) : QVLibStatus{QV_LIB_FUNCTION_FAILED};
    Say("  event: acquire done");
    std::vector<uint8_t> pixels(128 * 128, 0);
    e.pointer = QVGetImagePixelPointer(item.data()) != nullptr;
    e.copied = QVCopyImagePixels(pixels.data(), item.data()) == QV_LIB_OK &&
               std::any_of(pixels.begin(), pixels.end(), [](uint8_t p) { return p != 0; });
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("usage: norvik51_challenge_test DATABASE [SECONDS]\n", stderr);
        return 2;
    }
    // As the program looks it up: by name, in the library it links.
    void* library = dlopen("libnorvik51.so.1", RTLD_NOW | RTLD_NOLOAD);
    Expect("the library is loaded already", library != nullptr, 1);
    const auto receive = library ? reinterpret_cast<Receive>(dlsym(library, "QVReceiveChallenge")) : nullptr;
    if (library) dlclose(library);
    Expect("QVReceiveChallenge is found by name", receive != nullptr, 1);
    if (!receive) return 1;

    Expect("no challenge", receive(nullptr) == nullptr, 1);
    const struct {
        const char* what;
        Spoil spoil;
    } spoilt[] = {{"a wrong marker", Spoil::Marker},
                  {"a wrong key CRC", Spoil::Crc},
                  {"a wrong byte sum", Spoil::ByteSum},
                  {"a wrong length", Spoil::Length}};
    for (const auto& row : spoilt) Expect(row.what, receive(Make("0123456789ABCDEF", row.spoil, 7).bytes.data()) == nullptr, 1);
    Challenge garbage;
    Expect("bytes that are no challenge", receive(garbage.bytes.data()) == nullptr, 1);

    Expect("init", QVInit(), QV_LIB_OK);
    Expect("open sensor", QVOpenSensor(nullptr, QV_LIB_ACCESS_SHARED), QV_LIB_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::vector<uint8_t> item(QVGetImageItemSize());

    Exported plain = AcquireOne(item);
    Expect("an image in clear", plain.status, QV_LIB_OK);
    Expect("its pixels in place", plain.pointer, 1);

    const Challenge keyed = Make("0123456789ABCDEF", Spoil::Nothing, 1234);
    const uint8_t* answer = receive(keyed.bytes.data());
    Expect("a key is taken", answer != nullptr, 1);
    Expect("and the answer holds", AnswerHolds(answer, keyed), 1);
    const Challenge again = Make("0123456789ABCDEF", Spoil::Nothing, 1235);
    Expect("the next challenge is answered too", AnswerHolds(receive(again.bytes.data()), again), 1);
    Exported ciphered = AcquireOne(item);
    Expect("an image under the key", ciphered.status, QV_LIB_OK);
    Expect("no pixels in place", ciphered.pointer, 0);
    Expect("but copied out", ciphered.copied, 1);

    const Challenge off = Make(nullptr, Spoil::Nothing, 1236);
    Expect("an all-zero key ends it", AnswerHolds(receive(off.bytes.data()), off), 1);
    Exported after = AcquireOne(item);
    Expect("an image in clear again", after.status, QV_LIB_OK);
    Expect("its pixels in place again", after.pointer, 1);

    Expect("close sensor", QVCloseSensor(), QV_LIB_OK);
    Expect("close", QVClose(), QV_LIB_OK);
    std::remove(argv[1]);
    Say(g_failures == 0 ? "every case holds" : "FAIL: some cases do not hold");
    return g_failures != 0;
}
