#pragma once
// Transports and chips that only record what the sensor context asks of
// them, behind a factory the test scripts. The record is shared by every
// transport the factory makes, so a test sees what happened after the
// context has deleted its transport.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/sensor/sensor_block.h"
#include "core/sensor/sensor_devices.h"
#include "plat/text.h"

namespace sensortest {

struct DeviceLog {
    std::vector<QVCommKind> kinds;
    std::vector<QVChipFamily> families;
    std::vector<std::string> calls;  // "open-name:<name>:<alreadyOpen>", "open-driver:<device>:<alreadyOpen>", ...
    std::vector<QVSensorParams> stored;
    int deletedRecords = 0;
};

struct DeviceScript {
    QVSensorNameList names;    // the listing, friendly names
    QVSensorNameList devices;  // and their device names
    QVStatus openStatus = QV_OK;
    QVStatus chipStatus = QV_OK;
    QVStatus storeStatus = QV_OK;
    std::vector<QVCommKind> missingKinds;
    // What a transport's open of a sensor that was not open writes into the
    // parameters, as a registry record would.
    std::optional<QVControlRecord> storedRecord;
    std::optional<uint32_t> storedChipType;
};

inline std::string narrow(const char16_t* text) {
    return plat::toNarrow(std::u16string_view(text, plat::wideLength(text, QV_MAX_SENSOR_NAME_CHARS + 1)));
}

class FakeCommIO final : public IQVCommIO {
public:
    FakeCommIO(DeviceLog& log, const DeviceScript& script) : log_(log), script_(script) {}

    QVStatus QVOpenCommIOByDriverName(const QVOpenSensorRequest& request, bool alreadyOpen,
                                      QVSensorParams* params) override {
        log_.calls.push_back("open-driver:" + narrow(request.deviceName) + ":" + std::to_string(alreadyOpen));
        return opened(alreadyOpen, params);
    }
    QVStatus QVOpenCommIOByFriendlyName(QVSensorParams& params, bool alreadyOpen) override {
        log_.calls.push_back("open-name:" + narrow(params.friendlyName) + ":" + std::to_string(alreadyOpen));
        return opened(alreadyOpen, &params);
    }
    QVStatus QVCloseCommIO(bool powerOff) override {
        log_.calls.push_back(powerOff ? "close-off" : "close");
        return QV_OK;
    }
    QVStatus QVChangeHWSensorPowerState(bool disable) override {
        log_.calls.push_back(disable ? "power-off" : "power-on");
        return QV_OK;
    }
    QVStatus QVEnumSensorsByFriendlyName(QVSensorNameList& names, QVSensorNameList* devices) override {
        log_.calls.push_back("list");
        names.insert(names.end(), script_.names.begin(), script_.names.end());
        if (devices) devices->insert(devices->end(), script_.devices.begin(), script_.devices.end());
        return QV_OK;
    }
    QVStatus QVStoreSensorParams(const QVSensorParams* params) override {
        log_.calls.push_back(params ? "store" : "delete-record");
        if (params) log_.stored.push_back(*params);
        else ++log_.deletedRecords;
        return script_.storeStatus;
    }

private:
    QVStatus opened(bool alreadyOpen, QVSensorParams* params) {
        if (script_.openStatus != QV_OK || alreadyOpen || !params) return script_.openStatus;
        if (script_.storedRecord) params->controlRecord = *script_.storedRecord;
        if (script_.storedChipType) params->chipType = *script_.storedChipType;
        return script_.openStatus;
    }

    DeviceLog& log_;
    const DeviceScript& script_;
};

class FakeChip final : public IQVFingerprintChip {
public:
    explicit FakeChip(QVSensorContextBlock* block) : block(block) {}
    QVSensorContextBlock* block;
};

class FakeDevices final : public QVSensorDeviceFactory {
public:
    QVStatus QVCreateCommIO(QVCommKind kind, std::unique_ptr<IQVCommIO>& transport) override {
        log.kinds.push_back(kind);
        for (QVCommKind missing : script.missingKinds)
            if (missing == kind) return QV_NOT_SUPPORTED;
        transport = std::make_unique<FakeCommIO>(log, script);
        return QV_OK;
    }
    QVStatus QVCreateFingerprintChip(QVChipFamily family, QVSensorContextBlock* block, CQVSharedHeap*, IQVCommIO&,
                                     std::unique_ptr<IQVFingerprintChip>& chip) override {
        log.families.push_back(family);
        if (script.chipStatus != QV_OK) return script.chipStatus;
        // A chip's create fills a control record that was reset.
        if (block->params.controlRecord.bChipSetUp == 0) {
            block->params.controlRecord.fields[QV_FIELD_GAIN1].loopGain = 30;
            block->params.controlRecord.fields[QV_FIELD_REF_HIGH].loopGain = -200;
            block->params.controlRecord.bChipSetUp = 1;
        }
        chip = std::make_unique<FakeChip>(block);
        return QV_OK;
    }

    DeviceLog log;
    DeviceScript script;
};

// A control record a chip has set up.
inline QVControlRecord UsableRecord() {
    QVControlRecord record{};
    record.dwVersion = kQVControlRecordVersion;
    record.bChipSetUp = 1;
    record.fields[QV_FIELD_GAIN1].loopGain = 30;
    record.fields[QV_FIELD_REF_HIGH].loopGain = -200;
    return record;
}

}  // namespace sensortest
