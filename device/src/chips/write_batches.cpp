#include "device/chips/base_chip.h"

QVStatus CQVBaseFingerprintChip::QVQueueRegisterWrite(QVRegisterWriteBatch& batch, uint8_t registerNumber,
                                                      uint8_t value) {
    const uint8_t index = registerNumber & 0x7F;
    if (index >= m_desc.registerCount) return QV_INVALID_PARAMETER;
    if (batch.count >= int16_t(kQVBatchPairs)) {
        if (QVStatus status = QVFlushRegisterWrites(&batch); status != QV_OK) return status;
    }
    if (batch.count < 0 || batch.count >= int16_t(kQVBatchPairs)) return QV_OUT_OF_MEMORY;
    batch.pairs[batch.count++] = {uint8_t(0x80 | index), value};
    return QV_OK;
}

// The value is taken from the shadow now; the shadow follows only at the
// flush, so a set and a clear of the same bits in one batch make a pulse.
QVStatus CQVBaseFingerprintChip::QVQueueSetBits(QVRegisterWriteBatch& batch, uint8_t registerNumber, uint8_t bits) {
    return QVQueueRegisterWrite(batch, registerNumber, GetValue(registerNumber) | bits);
}

QVStatus CQVBaseFingerprintChip::QVQueueClearBits(QVRegisterWriteBatch& batch, uint8_t registerNumber, uint8_t bits) {
    return QVQueueRegisterWrite(batch, registerNumber, GetValue(registerNumber) & uint8_t(~bits));
}

QVStatus CQVBaseFingerprintChip::QVQueueRegisterSet(QVRegisterWriteBatch& batch, uint8_t* registerSet) {
    if (!registerSet) return QV_INVALID_PARAMETER;
    if (registerSet[0] != 0) registerSet[0] = 0;
    for (uint32_t i = 0; i < m_desc.registerCount; ++i) {
        if (QVQueueRegisterWrite(batch, uint8_t(0x80 | i), registerSet[i]) != QV_OK) return QV_COMM_ERROR;
    }
    return QV_OK;
}

QVStatus CQVBaseFingerprintChip::QVFlushRegisterWrites(QVRegisterWriteBatch* batch) {
    if (!batch || batch->count <= 0) return QV_NOT_AVAILABLE;
    if (batch->count > int16_t(kQVBatchPairs)) return QV_INVALID_PARAMETER;
    const std::span<const QVRegisterWritePair> pairs(batch->pairs, std::size_t(batch->count));
    for (const QVRegisterWritePair& pair : pairs) QVSaveValue(pair.registerByte, pair.value, false);
    const QVStatus status = sendPairs(pairs);
    batch->count = 0;
    return status;
}
