#include <gtest/gtest.h>

#include "testsupport/sandbox.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testsupport::setUpSandbox();
    int rc = RUN_ALL_TESTS();
    testsupport::tearDownSandbox();
    return rc;
}
