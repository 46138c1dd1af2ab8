/*
 * Checks that work handed to onGuiThread runs there on a later event loop turn, with its result or
 * exception carried by a future.
 */
#include "Services/Helper/MainThread.h"

#include <QTest>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using namespace vessa;

TEST(MainThread, RunsOnTheGuiThreadOnALaterTurnAndCarriesResultsAndErrors) {
    bool ran = false;
    auto here = onGuiThread([&] { ran = true; });
    EXPECT_FALSE(ran); // never inside the call, even on the GUI thread
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(here.isFinished()); }, 5000)) << "here.isFinished()";
    EXPECT_TRUE(ran);

    QFuture<QThread*> where;
    // The GUI thread blocks in join until the worker has stored the future, so onGuiThread must
    // return without waiting for the work.
    std::thread worker([&] { where = onGuiThread([] { return QThread::currentThread(); }); });
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(where.isFinished()); }, 5000)) << "where.isFinished()";
    EXPECT_EQ(where.result(), QCoreApplication::instance()->thread());
    EXPECT_TRUE(isGuiThread());

    auto failing = onGuiThread([]() -> int { throw std::runtime_error("boom"); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(failing.isFinished()); }, 5000)) << "failing.isFinished()";
    // The exception is kept in the future and thrown again when the result is read.
    EXPECT_THROW(failing.result(), std::runtime_error);
}
