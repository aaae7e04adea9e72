#pragma once
// The template-key hand-over: Tessivo gives the sensor library a key of its
// own, inside an enciphered challenge, with which the library then
// enciphers the templates it exports and deciphers those it imports.
#include <cstdint>
#include <functional>

namespace tessivo {

// The library's answer to a challenge (NULL: none), as QVReceiveChallenge.
using ReceiveChallenge = const uint8_t* (*)(const uint8_t* challenge);

// 1 accepted; 0 not accepted, no answer, or a record that could not be
// made; a negative code when the library's QVReceiveChallenge cannot be
// found (kNoLibrary, kNoExport).
enum : int { kNoLibrary = -1, kNoExport = -2 };

// `key`: at most 32 bytes of key text, or NULL for no key (an all-zero key
// field, which clears the library's key).
int SetExternalTemplateKey(const char* key, int keyGiven);
int ExchangeTemplateKey(const char* key, int keyGiven, int retry);

// For tests: where the exchange finds the library's export (nullptr: the
// loaded library, looked up by name).
void setReceiveChallenge(ReceiveChallenge receive);

}  // namespace tessivo
