// GoogleTest entry for core tests: a QCoreApplication exists, so timers, queued signals and
// QFuture continuations work; tests pump events with QCoreApplication::processEvents or QTest.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "TestRunExit.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return vessa::test::runExitCode(RUN_ALL_TESTS());
}
