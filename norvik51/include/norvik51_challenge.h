/* The template-key hand-over of QVReceiveChallenge: a program hands the
 * library a key of its own inside a challenge, and checks the answer.
 *
 * The challenge, QV_CHALLENGE_BYTES little-endian:
 *   0   key id, in clear: the id the sender's key object chose (CQVKrypto
 *       QVSetKey of 0); bytes 4 to 99 are enciphered with that key
 *   4   length: QV_CHALLENGE_BYTES
 *   8   the six QV_CHALLENGE_MARKERS
 *   32  the sender's tick count
 *   36  the key: its text padded with zero bytes to 32 (all zero: no key)
 *   68  1: a key is given
 *   72  CRC-32 of the 32 key bytes
 *   76  the sum of all 100 bytes as unsigned values, taken while this word
 *       and the bytes after it are zero
 *   80  zero
 * The answer, QV_CHALLENGE_BYTES: a word, then 96 bytes enciphered with the
 * key the byte-sum word selects as a key id; deciphered, its words 1 to 6
 * (bytes 4 to 27 of the 96) are the QV_CHALLENGE_ANSWERS. */
#ifndef NORVIK51_CHALLENGE_H
#define NORVIK51_CHALLENGE_H

#include <stdint.h>

enum { QV_CHALLENGE_BYTES = 100, QV_CHALLENGE_KEY_BYTES = 32 };

static const uint32_t QV_CHALLENGE_MARKERS[6] = {0x4E4B5631u, 0x51564348u, 0x2D54454Du, 0x504C4154u,
                                                 0x454B4559u, 0x0000A55Au};
static const uint32_t QV_CHALLENGE_ANSWERS[6] = {0x4E4B5641u, 0x5156414Eu, 0x2D4B4559u, 0x54414B45u,
                                                 0x4E4F4B00u, 0x00005AA5u};

#endif
