#pragma once
// A transport that records every write as register pairs.
#include <utility>
#include <vector>

#include "device/transport/commio.h"

namespace chiptest {

using Pair = std::pair<uint8_t, uint8_t>;
using Pairs = std::vector<Pair>;

class RecordingCommIO final : public CQVBaseCommIO {
public:
    RecordingCommIO() { m_nCommState = QV_COMM_RUNNING; }

    QVStatus QVOpenCommIOByDriverName(const QVOpenSensorRequest&, bool, QVSensorParams*) override {
        return QV_NOT_SUPPORTED;
    }
    QVStatus QVEnumSensorsByFriendlyName(QVSensorNameList&, QVSensorNameList*) override { return QV_OK; }
    QVStatus QVStoreSensorParams(const QVSensorParams*) override { return QV_NOT_SUPPORTED; }
    QVStatus QVReadInputData(QVReadRequest&) override { return QV_NOT_SUPPORTED; }
    QVStatus QVWriteSensor(const uint8_t* buffer, uint16_t length) override {
        if (writesBeforeFailure == 0) return QV_COMM_ERROR;
        if (writesBeforeFailure > 0) --writesBeforeFailure;
        writes.emplace_back(buffer, buffer + length);
        return QV_OK;
    }
    uint32_t GetReadTimeout(uint32_t) const override { return 0; }
    uint32_t GetLinkSpeed(const CQVTransportChip&) const override { return linkSpeed; }
    uint32_t GetBoardInfo() const override { return 0; }
    QVStatus QVEnableBoardPower(bool) override { return QV_OK; }
    // The seed is random; wire tables leave it out.
    QVStatus StartFrameAuthentication(CQVTransportChip&) override {
        ++authenticationStarts;
        return QV_OK;
    }

    Pairs pairs() const {
        Pairs out;
        for (const auto& write : writes)
            for (std::size_t i = 0; i + 1 < write.size(); i += 2) out.emplace_back(write[i], write[i + 1]);
        return out;
    }
    void clear() { writes.clear(); }

    std::vector<std::vector<uint8_t>> writes;
    int writesBeforeFailure = -1;  // -1: never fail
    uint32_t linkSpeed = 4000000;
    int authenticationStarts = 0;

protected:
    const char* QVClassName() const override { return "RecordingCommIO"; }
    void QVCloseDevice() override {}
};

}  // namespace chiptest
