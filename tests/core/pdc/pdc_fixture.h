#pragma once
// A data-collection object on a manual clock, in a folder of the sandbox, and
// readers of what it wrote.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/krypto.h"
#include "core/pdc/pdc.h"
#include "plat/clock.h"
#include "testsupport/sandbox.h"

namespace pdctest {

inline std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// 2026-12-14 12:34:59 UTC.
inline constexpr uint64_t kDecember14 = 134417252990000000ull;

class PdcTest : public ::testing::Test {
protected:
    void SetUp() override {
        uint32_t keyId = 0x4f50;
        ASSERT_EQ(krypto.QVSetKey(&keyId), QV_OK);
        dir = testsupport::sandboxDir() + "/pdc-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        pdc = std::make_unique<CQVOSPDC>(&krypto);
        setLevel(QV_PDC_ALL);
    }
    void setLevel(uint32_t level, uint32_t confirm = 0) {
        QVPDCParams params{};
        params.level = level;
        params.confirm = confirm;
        std::strncpy(params.directory, dir.c_str(), sizeof params.directory - 1);
        pdc->QVSetPDCParams(params);
    }
    // The lines of a scrambled log, unscrambled.
    std::vector<std::string> logLines(const std::string& file) {
        const std::vector<uint8_t> bytes = readBytes(dir + file);
        std::vector<std::string> lines;
        std::string line;
        for (uint8_t b : bytes) {
            if (b) {
                line += static_cast<char>(b);
                continue;
            }
            std::vector<char> text(line.begin(), line.end());
            text.push_back(0);
            krypto.QVScrambleText(text.data());
            lines.emplace_back(text.data());
            line.clear();
        }
        EXPECT_TRUE(line.empty()) << "a line without its NUL";
        return lines;
    }

    bool pdcfilesExist(const std::string& file) const { return std::ifstream(dir + file).good(); }

    plat::ManualClock clock{0, kDecember14};
    plat::ScopedClock scoped{clock};
    CQVKrypto krypto;
    std::string dir;
    std::unique_ptr<CQVOSPDC> pdc;
};

}  // namespace pdctest
