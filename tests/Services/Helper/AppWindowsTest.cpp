/*
 * Exercises a static registry that brings windows to the front by string id. The widgets live on
 * the test's stack and the registry is static, so ids are removed again before the widgets go.
 */
#include "Services/Helper/AppWindows.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace vessa;

TEST(AppWindows, OpenShowsAndActivatesARegisteredWindow) {
    QWidget main;
    QWidget settings;
    AppWindows::registerWindow("main", &main);
    AppWindows::registerWindow("settings", &settings);
    settings.show();
    ASSERT_TRUE(AppWindows::open("main"));
    EXPECT_TRUE(main.isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
    // A minimized window must be restored by open, not just raised behind its icon.
    main.showMinimized();
    ASSERT_TRUE(AppWindows::open("main"));
    EXPECT_FALSE(main.isMinimized());
    AppWindows::unregisterWindow("main");
    AppWindows::unregisterWindow("settings");
}

TEST(AppWindows, UnknownOrDestroyedWindowPrintsAWarning) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(AppWindows::open("nope"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "⚠️ No window with the id nope\n");

    auto gone = std::make_unique<QWidget>();
    AppWindows::registerWindow("gone", gone.get());
    // The id stays registered while its widget dies, so open must treat it like an unknown id.
    gone.reset();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(AppWindows::open("gone"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "⚠️ No window with the id gone\n");
}
