#include "device/chips/chip_tables.h"

namespace {

// Per readout code: minimum link speed, line time, frame time (ms).
struct CommonColumns {
    uint32_t minimumLinkSpeed;
    uint16_t lineTime;
    uint16_t frameTime;
};
constexpr CommonColumns kCommon[kQVReadoutCodes] = {
    {4000000, 19, 300}, {2000000, 38, 300},  {921600, 76, 300},    {460800, 150, 300},
    {460800, 304, 600}, {115200, 589, 1200}, {115200, 1180, 1200},
};

}  // namespace

QVReadoutRateTables QVMakeReadoutRateTables(const uint16_t (&targets)[5][kQVReadoutCodes], uint8_t secondCode) {
    QVReadoutRateTables tables{};
    for (std::size_t f = 0; f < tables.size(); ++f) {
        for (std::size_t code = 0; code < kQVReadoutCodes; ++code) {
            tables[f][code] = {
                targets[f][code],       uint8_t(code),          secondCode, kCommon[code].minimumLinkSpeed,
                kCommon[code].lineTime, kCommon[code].frameTime};
        }
        tables[f][kQVReadoutCodes] = {};  // minimum link speed 0 ends the table
    }
    return tables;
}

const QVReadoutRateEntry* QVFindReadoutRate(const QVReadoutRateTables& tables, uint8_t frequencyCode,
                                            uint32_t linkSpeed, uint16_t rateTarget) {
    if (frequencyCode < 1 || frequencyCode > tables.size()) return nullptr;
    for (const QVReadoutRateEntry& entry : tables[frequencyCode - 1]) {
        if (entry.minimumLinkSpeed == 0) break;
        if (entry.minimumLinkSpeed <= linkSpeed && entry.rateTarget >= rateTarget) return &entry;
    }
    return nullptr;
}
