// GoogleTest entry for widget tests: a QApplication on whatever platform QT_QPA_PLATFORM names
// (offscreen in CI, xcb under Xvfb for the x11-labelled tests).
#include <QApplication>
#include <gtest/gtest.h>

#include "TestRunExit.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return vessa::test::runExitCode(RUN_ALL_TESTS());
}
