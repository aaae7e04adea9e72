#pragma once
// The record envelope: the form in which templates leave and enter the
// system. A record (a template container, or any record up to the container
// limit) is padded with zeros to a multiple of 16 and enciphered with AES-256
// in ECB mode behind a 32-byte header in clear (little-endian):
//   0   u16 magic 0x0410            2   u16 0
//   4   u32 total length: padded length + 32
//   8   u16 marker 0x6D6D           10  u16 0
//   12  u32 key id in effect
//   16  u32 record length           20  u32 padded length
//   24  u32 CRC-32 of the 32 header bytes, with bytes 24-31 taken as 0
//   28  u32 CRC-32 of the header and the padded record in clear, with bytes
//       24-31 taken as 0
//
// The envelope also reads the old template records (types 22 and 23,
// Blowfish under the installation's old-record key, CRC-16) and re-packs their
// template as a container of one item.
//
// Readers take the number of bytes received and check every length of a
// header against it and against the limits before deciphering or copying
// anything; a destination too small for the record is refused with
// QV_BUFFER_TOO_SMALL and left as it was. A failed call leaves the
// destination untouched.
//
// One object is used by one thread at a time: its work buffer holds the
// record of the last unwrap. When it is given a key object, it selects keys
// on that object, which must outlive it.
#include <cstdint>
#include <memory>

#include "core/crc32.h"
#include "core/krypto.h"
#include "core/ops/ops_parts.h"
#include "core/status.h"
#include "core/template/template_blob.h"

inline constexpr uint32_t kQVEnvelopeHeaderSize = 32;
inline constexpr uint16_t kQVEnvelopeMagic = 0x0410;
inline constexpr uint16_t kQVEnvelopeMarker = 0x6D6D;
// The largest record is a container of the largest template.
inline constexpr uint32_t kQVEnvelopeMaxRecord = kQVTemplateBlobMaxSize;
inline constexpr uint32_t kQVEnvelopeMaxSize = (kQVEnvelopeMaxRecord + 15) / 16 * 16 + kQVEnvelopeHeaderSize;
// The key id of the envelope, the same as the operations manager's.
inline constexpr uint32_t kQVRecordEnvelopeKeyId = 0x51D0C3A7;

// Old template records.
inline constexpr uint16_t kQVOldSmallRecordType = 22;
inline constexpr uint16_t kQVOldFullRecordType = 23;
inline constexpr uint32_t kQVOldSmallRecordSize = 384;
inline constexpr uint32_t kQVOldFullRecordSize = 2384;

class CQVRecordEnvelope final : public IQVRecordEnvelope {
public:
    // With a key object, works with it; with null, makes one of its own.
    explicit CQVRecordEnvelope(CQVKrypto* krypto);
    ~CQVRecordEnvelope() override;
    CQVRecordEnvelope(const CQVRecordEnvelope&) = delete;
    CQVRecordEnvelope& operator=(const CQVRecordEnvelope&) = delete;

    // Wraps `recordLength` bytes into `destination` (room for
    // `destinationSize` bytes). 0; QV_FUNCTION_FAILED for a missing argument,
    // a record above the limit or a key that cannot be selected;
    // QV_BUFFER_TOO_SMALL; QV_KRYPTO_FAILED.
    QVStatus QVWrapRecord(uint8_t* destination, uint32_t destinationSize, const uint8_t* record,
                          uint32_t recordLength, uint32_t* writtenLength);
    // Opens the envelope in the `envelopedLength` bytes at `enveloped`, copies
    // the record to `destination` when one is given, and reports its length
    // and where it lies in the work buffer (valid until the next call).
    // 0; QV_FUNCTION_FAILED for a missing argument or a key that cannot be
    // selected; QV_RECORD_UNKNOWN_FORMAT for a wrong magic, fewer bytes than a
    // header, or header lengths that do not fit together or exceed the limit;
    // QV_RECORD_CORRUPT for a CRC that does not hold or a record cut short;
    // QV_DECIPHER_FAILED; QV_BUFFER_TOO_SMALL.
    QVStatus QVUnwrapRecord(uint8_t* destination, uint32_t destinationSize, const uint8_t* enveloped,
                            uint32_t envelopedLength, uint32_t* recordLength, const uint8_t** record);
    // 1 when the bytes start with a header whose magic is right and whose
    // header CRC holds, else 0.
    int32_t QVCheckHeader(const uint8_t* enveloped, uint32_t envelopedLength);
    // The reader, and when it fails the old-record reader; when both fail,
    // the reader's status.
    QVStatus QVUnwrapToBuffer(uint8_t* destination, uint32_t destinationSize, const uint8_t* enveloped,
                              uint32_t envelopedLength, uint32_t* length);
    // The same, giving the record in the work buffer or, for an old record,
    // the re-packed container the envelope keeps (both valid until the next
    // call); null with the status on failure.
    const uint8_t* QVUnwrapToPointer(const uint8_t* enveloped, uint32_t envelopedLength, uint32_t* length,
                                     QVStatus* status);
    // The record length rounded up to 16, plus 32 (0 when that does not fit
    // 32 bits).
    static uint32_t QVGetWrappedSize(uint32_t recordLength);
    // The record length of a sound header, else the length of the container
    // an old record makes, else 0.
    uint32_t QVGetPlainSize(const uint8_t* enveloped, uint32_t envelopedLength);
    static uint32_t QVGetMaxWrappedSize() { return kQVEnvelopeMaxSize; }
    // Reads an old template record into a container of one item (type 256 or
    // 257), copied to `destination` when one is given. 0; QV_FUNCTION_FAILED;
    // QV_RECORD_UNKNOWN_FORMAT for another type or fewer than 16 bytes;
    // QV_RECORD_CORRUPT for a wrong second type, record length or CRC, or a
    // record cut short; QV_DECIPHER_FAILED; QV_BUFFER_TOO_SMALL;
    // QV_OUT_OF_MEMORY.
    QVStatus QVReadOldRecord(uint8_t* destination, uint32_t destinationSize, const uint8_t* oldRecord,
                             uint32_t oldRecordSize, uint32_t* containerLength, uint32_t* oldRecordLength);

    uint32_t KeyId() const { return m_keyId; }

    // The operations manager's view.
    uint32_t QVGetEnvelopeSize(uint32_t length) override;
    QVStatus QVSeal(const uint8_t* record, uint32_t length, uint8_t* out, uint32_t outSize,
                    uint32_t* written) override;
    QVStatus QVOpenEnvelope(const uint8_t* envelope, uint32_t length, uint8_t* out, uint32_t outSize,
                            uint32_t* written) override;

private:
    QVStatus CheckHeader(const uint8_t* enveloped, uint32_t envelopedLength) const;
    uint32_t WholeCrc(uint32_t total);

    std::unique_ptr<CQVKrypto> m_ownKrypto;
    CQVKrypto* m_pKrypto;
    uint32_t m_keyId;
    CQVCrc32 m_crc;
    std::unique_ptr<uint8_t[]> m_workBuffer;
    CQVTemplateBlob m_oldContainer;
};
