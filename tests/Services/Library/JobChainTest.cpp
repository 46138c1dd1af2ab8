/*
 * Checks that queued jobs run one after another, each starting when the future of the one before
 * it has finished. enqueue() takes a step that returns a future and hands back a future for the
 * job's own end, which the tests wait on as the tail. ManualJob keeps a step's future open until
 * the test closes it, so the order can be observed from outside. Waiting is done by turning the
 * event loop. The last case goes through the hub's own chain, where a folder removal is queued
 * behind a long job.
 */
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "tests/Services/Library/HubFixture.h"

namespace vessa::test {
namespace {

// The chain's cases run beside a hub, for the removal's stop before the wait.
class JobChain : public HubTest {};

// A job whose future the test finishes by hand.
struct ManualJob {
    std::shared_ptr<QPromise<void>> promise = std::make_shared<QPromise<void>>();
    bool started = false;
    // The step captures this, so the ManualJob has to stay alive and in place until the chain has
    // called it. The future it returns stays unfinished until finish().
    vessa::JobChain::Step step() {
        return [this] {
            started = true;
            promise->start();
            return promise->future();
        };
    }
    void finish() { promise->finish(); }
};

TEST_F(JobChain, ThreeJobsRunInQueuingOrderEachAfterThePrevious) {
    vessa::JobChain chain;
    std::vector<int> log;
    ManualJob first, second, third;
    chain.enqueue(first.step());
    chain.enqueue(second.step());
    const QFuture<void> tail = chain.enqueue(third.step());
    // A loaded machine may take a while to start the first job; the second must still wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.started; }, 5000));
    // Turns the event loop for 20 ms so that a second job started too early would have the chance
    // to show itself.
    QTest::qWait(20);
    EXPECT_FALSE(second.started);
    first.finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.started; }, 5000));
    EXPECT_FALSE(third.started);
    second.finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return third.started; }, 5000));
    EXPECT_FALSE(tail.isFinished());
    third.finish();
    EXPECT_TRUE(waitFor(tail));
    EXPECT_TRUE(chain.previousTask().isFinished());
}

TEST_F(JobChain, AJobQueuedAfterAllOthersFinishedStartsAtOnce) {
    vessa::JobChain chain;
    EXPECT_TRUE(chain.previousTask().isFinished());
    ASSERT_TRUE(waitFor(chain.enqueue([] { return finishedFuture(); })));
    ManualJob late;
    chain.enqueue(late.step());
    // One turn of the event loop, no more: nothing waits on a finished tail.
    EXPECT_TRUE(QTest::qWaitFor([&] { return late.started; }, 1000));
    late.finish();
}

TEST_F(JobChain, AThrowingJobIsReportedAndTheNextJobRuns) {
    vessa::JobChain chain;
    testing::internal::CaptureStdout();
    // This step throws before it returns a future, unlike the next one, whose future carries the
    // exception.
    chain.enqueue([]() -> QFuture<void> { raise(VessaError::io("disk gone")); });
    // A job whose future carries an exception, thrown on a worker.
    chain.enqueue([] { return QtConcurrent::run([] { throw std::runtime_error("worker failed"); }); });
    bool ran = false;
    const QFuture<void> tail = chain.enqueue([&] {
        ran = true;
        return finishedFuture();
    });
    ASSERT_TRUE(waitFor(tail));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ran);
    EXPECT_NE(out.find("❌"), std::string::npos);
    EXPECT_NE(out.find("disk gone"), std::string::npos);
    EXPECT_NE(out.find("worker failed"), std::string::npos);
}

TEST_F(JobChain, BeforeWaitStartsAtOnceWhileTheJobWaitsForTheTail) {
    vessa::JobChain chain;
    ManualJob longJob, removal;
    chain.enqueue(longJob.step());
    bool stopped = false;
    // With two callables, the first runs inside enqueue() itself and the second takes its place in
    // the queue.
    chain.enqueue([&] {
        stopped = true;
        return finishedFuture();
    }, removal.step());
    EXPECT_TRUE(stopped); // synchronously, before any wait
    QTest::qWait(20);
    EXPECT_FALSE(removal.started);
    longJob.finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return removal.started; }, 5000));
    removal.finish();
}

TEST_F(JobChain, TheGuiThreadKeepsTurningWhileAJobWaits) {
    vessa::JobChain chain;
    ManualJob job;
    chain.enqueue(job.step());
    const QFuture<void> tail = chain.enqueue([] { return finishedFuture(); });
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Only the third tick, after about 15 ms, lets the job finish. If waiting blocked this
        // thread, the timer could not fire and the tail would not finish.
        if (++ticks == 3) job.finish();
    });
    timer.start(5);
    EXPECT_TRUE(waitFor(tail));
    EXPECT_GE(ticks, 3);
}


TEST_F(JobChain, ARemovalQueuedBehindALongJobStopsTheRunAtOnce) {
    const int64_t root = addRoot(pathOf(QStringLiteral("R")));
    auto longJob = std::make_shared<QPromise<void>>();
    hub->jobChain().enqueue([longJob] {
        longJob->start();
        return longJob->future();
    });
    const QFuture<void> removal = hub->removeFolder(root);
    // Checked without turning the event loop, so the stop must have been requested inside
    // removeFolder() itself.
    EXPECT_EQ(events, std::vector<std::string>{"stop"});
    EXPECT_TRUE(hub->stopCurrentLibraryTaskRequested);
    EXPECT_TRUE(hub->suppressPendingVectorAutoStart);
    // The folder row must survive this wait, because the deletion is still behind the long job:
    // the count is 1 here and 0 once that job has finished.
    QTest::qWait(50);
    EXPECT_EQ(count("SELECT COUNT(*) FROM folder"), 1);
    EXPECT_FALSE(hub->isIndexing());
    longJob->finish();
    ASSERT_TRUE(waitFor(removal));
    EXPECT_EQ(count("SELECT COUNT(*) FROM folder"), 0);
}

} // namespace
} // namespace vessa::test
