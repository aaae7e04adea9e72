// A capture file as the simulator transport finds it in its capture folder.
// Input byte 0 picks the capture (bit 0: image, else histogram); the rest is
// the file. The answer is the whole block, with the file's bytes in front,
// exactly when the file is a whole capture, and nothing otherwise; no byte
// past the answer is touched.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/files/osfile.h"
#include "core/registry/registry_key.h"
#include "device/transport/sim_commio.h"
#include "fuzz_support.h"
#include "plat/clock.h"
#include "plat/file.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "testsupport/sandbox.h"

namespace {

constexpr uint8_t kUntouched = 0xA5;
constexpr uint16_t kCapacity = 8704;

struct Simulator {
    plat::ManualClock clock;
    plat::ScopedClock useClock{clock};
    std::u16string directory = plat::toWide(testsupport::sandboxDir() + "/captures");
    std::unique_ptr<CQVSimulatorCommIO> io;

    Simulator() {
        const char16_t* sensorsKey = u"Software\\Quorvanel\\Norvik\\Sensors";
        plat::RegKey created;
        FUZZ_CHECK(plat::RegKey::create(plat::Hive::LocalMachine, sensorsKey, created) == plat::RegResult::Ok);
        CQVRegistryKey sensors(sensorsKey, HKEY_LOCAL_MACHINE);
        FUZZ_CHECK(sensors.QVUpdateDWORD(static_cast<const char16_t*>(nullptr), u"Current Sim Mode", 0) == QV_OK);
        FUZZ_CHECK(sensors.QVUpdateString(static_cast<const char16_t*>(nullptr), u"Sim Data Store Path",
                                          directory.c_str()) == QV_OK);
        CQVOSFile files;
        FUZZ_CHECK(files.QVCreateDirectoryPath((directory + u"\\").c_str()));
        io = std::make_unique<CQVSimulatorCommIO>();
        QVOpenSensorRequest request{};
        FUZZ_CHECK(io->QVOpenCommIOByDriverName(request, false, nullptr) == QV_OK);
        // The finger comes down once and stays in mode 0.
        clock.advance(7000);
    }
};

// The capture formats, spelled out apart from the reader.
bool IsWholeCapture(QVSimCapture kind, const uint8_t* file, size_t length) {
    if (kind == QV_SIM_HISTOGRAM_CAPTURE)
        return length == 17 && file[0] == 0xDE && std::all_of(file + 1, file + 17, [](uint8_t b) { return b < 0x80; });
    if (length != 6 * 769) return false;
    for (size_t i = 0; i < length; ++i)
        if (i % 769 == 0 ? file[i] != 0xE0 + i / 769 : (file[i] & 0x88) != 0) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static Simulator sim;
    const QVSimCapture kind = data[0] & 1 ? QV_SIM_IMAGE_CAPTURE : QV_SIM_HISTOGRAM_CAPTURE;
    const uint8_t* file = data + 1;
    const size_t length = size - 1;

    std::FILE* f = plat::openFile(QVSimCapturePath(sim.directory, kind, 0), "wb");
    FUZZ_CHECK(f);
    FUZZ_CHECK(length == 0 || std::fwrite(file, 1, length, f) == length);
    FUZZ_CHECK(std::fclose(f) == 0);

    const uint16_t wanted = kind == QV_SIM_IMAGE_CAPTURE ? QV_SIM_IMAGE_BLOCK : QV_SIM_HISTOGRAM_BLOCK;
    std::vector<uint8_t> buffer(kCapacity, kUntouched);
    QVReadRequest request{kCapacity, 0, wanted, 0, 0, 0, buffer.data()};
    FUZZ_CHECK(sim.io->QVReadInputData(request) == QV_OK);

    const bool whole = IsWholeCapture(kind, file, length);
    FUZZ_CHECK(QVIsSimCapture(kind, file, length) == whole);
    FUZZ_CHECK(request.received == (whole ? wanted : 0));
    if (whole) FUZZ_CHECK(std::equal(file, file + length, buffer.begin()));
    FUZZ_CHECK(std::all_of(buffer.begin() + request.received, buffer.end(), [](uint8_t b) { return b == kUntouched; }));
    return 0;
}
