#pragma once
// The fields of a sensor's record that every transport keeps alike, under
// subkey `subkey` of the Sensors key: read from HKLM, or HKCU where the
// machine hive has none; stored to HKLM, or HKCU where HKLM refuses.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/registry/registry_key.h"
#include "core/sensor/sensor_params.h"

namespace record_fields {

// The hive that holds the record (its "Chip Rev" value), with that value; or
// QV_NO_ROOT_KEY.
QVRootKey RecordRoot(const std::u16string& subkey, uint32_t* chipType);

// Chip type, rotation, monitor switches, the data-collection settings and the
// machine-wide level override; the friendly name and the control record are
// the caller's, as their rules differ by transport.
void ReadCommonFields(QVRootKey root, const std::u16string& subkey, uint32_t chipType, QVSensorParams& params);

// Only a record of exactly the control record's size is taken; any other size
// belongs to another build and is left alone.
void ReadControlRecord(QVRootKey root, const std::u16string& subkey, QVControlRecord& record);

// Stores chip type, rotation, the data-collection settings (when a directory
// is set), the friendly name when `storeName`, and a control record of the
// right size. Returns the hive written to.
QVRootKey StoreFields(const std::u16string& subkey, const QVSensorParams& params, bool storeName);

// Removes the record from the hive it is read from: every value a store
// writes (the common ones and `extraValues`), then the subkey.
void DeleteRecord(const std::u16string& subkey, std::initializer_list<const char16_t*> extraValues);

}  // namespace record_fields
