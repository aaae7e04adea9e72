/* The template-key hand-over of QVReceiveChallenge: a program hands the
 * library a key of its own inside a challenge, and checks the answer.
 *
 * The challenge, QV_CHALLENGE_BYTES little-endian:
 *   0   key id, in clear: the id the sender's key object chose (CQVKrypto
 *       QVSetKey of 0); bytes 4 to 99 are enciphered with that key
 *   4   length: QV_CHALLENGE_BYTES
 *   8   the six marker words of the installation (QVChallengeWords)
 *   32  the sender's tick count
 *   36  the key: its text padded with zero bytes to 32 (all zero: no key)
 *   68  1: a key is given
 *   72  CRC-32 of the 32 key bytes
 *   76  the sum of all 100 bytes as unsigned values, taken while this word
 *       and the bytes after it are zero
 *   80  zero
 * The answer, QV_CHALLENGE_BYTES: a word, then 96 bytes enciphered with the
 * key the byte-sum word selects as a key id; deciphered, its words 1 to 6
 * (bytes 4 to 27 of the 96) are the installation's six answer words. */
#ifndef NORVIK51_CHALLENGE_H
#define NORVIK51_CHALLENGE_H

#include <stdint.h>

enum { QV_CHALLENGE_BYTES = 100, QV_CHALLENGE_KEY_BYTES = 32 };

#endif
