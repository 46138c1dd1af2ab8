// The exit code of a test process. Under ctest each process runs a whole suite, and a suite whose
// every test skipped (no device, no X server) should read as skipped, not passed. ctest sets
// VESSA_TEST_SKIP_CODE and treats that code as a skip; run by hand, a process exits as GoogleTest says.
#pragma once

#include <QtGlobal>
#include <gtest/gtest.h>

namespace vessa::test {

inline int runExitCode(int gtestResult) {
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    const bool everyTestSkipped = gtestResult == 0 && unit.failed_test_count() == 0 && unit.test_to_run_count() > 0 &&
                                  unit.skipped_test_count() == unit.test_to_run_count();
    bool isNumber = false;
    const int skipCode = qEnvironmentVariableIntValue("VESSA_TEST_SKIP_CODE", &isNumber);
    return everyTestSkipped && isNumber ? skipCode : gtestResult;
}

} // namespace vessa::test
