/*
 * Tests the short-lived toast message and the process-wide notifications. A toast keeps one
 * message and one single-shot timer, so a new toast takes over both instead of queueing.
 * Notifications are always delivered later on the GUI thread, whichever thread posts them, so the
 * tests must turn the event loop before looking at the result.
 */
#include "Services/Helper/Notifications.h"
#include "Services/Helper/ToastManager.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace vessa;

TEST(Toast, SecondToastReplacesTextAtOnceRestartsTheTimeAndHidesOnce) {
    ToastManager toasts;
    QSignalSpy showing(&toasts, &ToastManager::isShowingChanged);
    QSignalSpy messages(&toasts, &ToastManager::messageChanged);

    toasts.show("Added 3 files", 3);
    EXPECT_TRUE(toasts.isShowing());
    EXPECT_EQ(toasts.message(), "Added 3 files");
    ASSERT_TRUE(toasts.hideTimer().isActive());
    EXPECT_TRUE(toasts.hideTimer().isSingleShot());
    // Seconds become milliseconds, so 3 gives 3000.
    EXPECT_EQ(toasts.hideTimer().interval(), 3000);

    // The second toast (a second later in real use): new text at once, a fresh 3 s from now.
    toasts.show("Tagged 2 files", 3);
    EXPECT_EQ(toasts.message(), "Tagged 2 files");
    // Two toasts change the text twice but the visible state once, so a listener sees no flicker.
    EXPECT_EQ(messages.count(), 2);
    EXPECT_EQ(showing.count(), 1); // it stayed up: no hide and re-show
    ASSERT_TRUE(toasts.hideTimer().isActive());
    // More than 2900 of the 3000 ms must be left, which allows some time for the lines in between.
    EXPECT_GT(toasts.hideTimer().remainingTime(), 2900);

    // The one timer fires once, for the latest toast only.
    QMetaObject::invokeMethod(&toasts.hideTimer(), "timeout");
    EXPECT_FALSE(toasts.isShowing());
    EXPECT_EQ(toasts.message(), "Tagged 2 files"); // the text stays after hiding
    ASSERT_EQ(showing.count(), 2);
    // The second recorded signal carries the new state as its first argument.
    EXPECT_EQ(showing[1][0].toBool(), false);
}

TEST(Toast, HidesWhenItsTimeRunsOut) {
    ToastManager toasts;
    // 0.01 s is 10 ms, so this test lets the real timer run out.
    toasts.show("Quick", 0.01);
    EXPECT_TRUE(toasts.isShowing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!toasts.isShowing()); }, 5000)) << "!toasts.isShowing()";
}

TEST(Toast, DurationsOutsideTheRangeAreClamped) {
    const double inf = std::numeric_limits<double>::infinity();
    // The range is 0 to 3600000 ms, one hour, so 7200 s is cut to that. NaN and negative values
    // give 0, and 0.0004 s is 0.4 ms, which also ends as 0.
    const struct {
        double seconds;
        int ms;
    } table[] = {{3, 3000}, {0, 0}, {-1, 0}, {std::nan(""), 0}, {-inf, 0}, {inf, 3600000}, {7200, 3600000},
                 {0.0004, 0}, {1e300, 3600000}};
    for (const auto& row : table) EXPECT_EQ(ToastManager::durationToMilliseconds(row.seconds), row.ms) << row.seconds;

    ToastManager toasts;
    toasts.show("NaN", std::nan(""));
    // A zero interval still needs an event loop turn to fire, and none happens here, so the toast
    // is up.
    EXPECT_TRUE(toasts.isShowing());
    EXPECT_EQ(toasts.hideTimer().interval(), 0);
}

TEST(Notifications, DeliveredQueuedOnTheGuiThreadFromAnyThread) {
    auto& notifications = Notifications::shared();
    QList<qint64> received;
    QThread* deliveredOn = nullptr;
    // Serves as the context of the connections. Declared after the first captured variables, it is
    // destroyed before them and takes its connections along.
    QObject receiver;
    QObject::connect(&notifications, &Notifications::audioAssetsUpdated, &receiver, [&](const QList<qint64>& ids) {
        received = ids;
        deliveredOn = QThread::currentThread();
    });

    // From the GUI thread: never inside the post itself.
    notifications.postAudioAssetsUpdated({1, 2});
    EXPECT_TRUE(received.isEmpty());
    // One turn of the event loop delivers the queued call.
    QCoreApplication::processEvents();
    EXPECT_EQ(received, (QList<qint64>{1, 2}));

    std::thread worker([&] { notifications.postAudioAssetsUpdated({7}); });
    // Joining first means the post is over before the wait, so delivery depends on the GUI
    // thread's loop alone.
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return received == (QList<qint64>{7}); }, 5000)) << "received == (QList<qint64>{7})";
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());

    int dismissed = 0;
    QObject::connect(&notifications, &Notifications::searchFieldFocusDismissed, &receiver, [&] { ++dismissed; });
    std::thread other([&] { notifications.postSearchFieldFocusDismissed(); });
    other.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dismissed == 1; }, 5000)) << "dismissed == 1";
    // Pins the exact texts, so renaming a constant's value fails here.
    EXPECT_EQ(Notifications::audioAssetsUpdatedName, "audioAssetsUpdated");
    EXPECT_EQ(Notifications::updatedIdsKey, "updatedIds");
    EXPECT_EQ(Notifications::searchFieldFocusDismissedName, "searchFieldFocusDismissed");
}
