#pragma once
// Every test of this folder runs under the fixed test key file, so that key
// ids and known answers are the same on every machine.
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

class TestKeyFileEnvironment : public ::testing::Environment {
public:
    void SetUp() override { setenv("NORVIK_KEY_FILE", NORVIK_TEST_KEY_FILE, 1); }
};

[[maybe_unused]] ::testing::Environment* const g_testKeyFile =
    ::testing::AddGlobalTestEnvironment(new TestKeyFileEnvironment);

}  // namespace
