/*
 * Exercises the gate that lets one indexing run proceed at a time. A run takes the gate with
 * claim(), polls shouldStop() while it works, and gives the gate back through end() or finish(). A
 * stop or termination request returns a future that resolves once the run has let go: true if
 * there was a run to wait for, false if the gate was idle. A plain stop is forgotten when the run
 * ends, while termination stays set and refuses later claims.
 */
#include "Services/Library/IndexingRunGate.h"

#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace vessa;

TEST(IndexingRunGate, OneRunAtATime) {
    IndexingRunGate gate;
    EXPECT_TRUE(gate.claim());
    EXPECT_TRUE(gate.isRunning());
    EXPECT_FALSE(gate.claim()); // the duplicate start is skipped
    gate.end();
    EXPECT_FALSE(gate.isRunning());
    EXPECT_TRUE(gate.claim());
    gate.end();
}

TEST(IndexingRunGate, StopWithoutRunReturnsAtOnce) {
    IndexingRunGate gate;
    QFuture<bool> stop = gate.requestCurrentRunStop();
    ASSERT_TRUE(stop.isFinished());
    EXPECT_FALSE(stop.result());
    EXPECT_FALSE(gate.stopRequested()); // nothing to stop, so no stale request for the next run
}

TEST(IndexingRunGate, StopWaitsForTheRunsEndAndClaimClearsIt) {
    IndexingRunGate gate;
    ASSERT_TRUE(gate.claim());
    QFuture<bool> first = gate.requestCurrentRunStop();
    QFuture<bool> second = gate.requestCurrentRunStop();
    EXPECT_TRUE(gate.shouldStop());
    EXPECT_FALSE(first.isFinished());
    EXPECT_FALSE(second.isFinished());
    gate.end();
    // One end() resolves the futures of both requests, so several callers may wait on the same
    // run.
    ASSERT_TRUE(first.isFinished());
    ASSERT_TRUE(second.isFinished());
    EXPECT_TRUE(first.result());
    EXPECT_TRUE(second.result());
    EXPECT_FALSE(gate.stopRequested());
    ASSERT_TRUE(gate.claim()); // a start right after a stop runs normally
    EXPECT_FALSE(gate.shouldStop());
    gate.end();
}

TEST(IndexingRunGate, TerminationIsForGood) {
    IndexingRunGate gate;
    QFuture<bool> quit = gate.requestTermination();
    ASSERT_TRUE(quit.isFinished());
    EXPECT_FALSE(quit.result());
    EXPECT_TRUE(gate.isTerminating());
    EXPECT_FALSE(gate.claim());
    // No run holds the gate here; an end() without a claim must leave the termination in force.
    gate.end();
    EXPECT_TRUE(gate.shouldStop());
    EXPECT_FALSE(gate.claim());
}

TEST(IndexingRunGate, TerminationDuringARunWaitsForItsEnd) {
    IndexingRunGate gate;
    ASSERT_TRUE(gate.claim());
    QFuture<bool> quit = gate.requestTermination();
    EXPECT_FALSE(quit.isFinished());
    EXPECT_TRUE(gate.shouldStop());
    gate.end();
    ASSERT_TRUE(quit.isFinished());
    EXPECT_TRUE(quit.result());
    EXPECT_TRUE(gate.stopRequested()); // stays set once quitting
    EXPECT_FALSE(gate.claim());
}

TEST(IndexingRunGate, SkippedStartMakesTheRunGoRoundOnce) {
    IndexingRunGate gate;
    ASSERT_TRUE(gate.claim());
    EXPECT_TRUE(gate.finish()); // nothing skipped: the gate is released
    EXPECT_FALSE(gate.isRunning());

    ASSERT_TRUE(gate.claim());
    EXPECT_FALSE(gate.claim()); // an import during the run's finish
    // The refused claim is remembered and used up by this call: finish() returns false once with
    // the gate still held, and the next finish() returns true and releases it.
    EXPECT_FALSE(gate.finish()); // so the run looks again
    EXPECT_TRUE(gate.isRunning());
    EXPECT_TRUE(gate.finish());
    EXPECT_FALSE(gate.isRunning());
}

TEST(IndexingRunGate, StopOverridesASkippedStart) {
    IndexingRunGate gate;
    ASSERT_TRUE(gate.claim());
    EXPECT_FALSE(gate.claim());
    QFuture<bool> stop = gate.requestCurrentRunStop();
    // With a stop pending, the remembered start earns no second round, so the first finish()
    // already releases the gate and resolves the stop.
    EXPECT_TRUE(gate.finish());
    ASSERT_TRUE(stop.isFinished());
    EXPECT_TRUE(stop.result());
}

TEST(IndexingRunGate, StopFromAnotherThreadEndsAWorkerRun) {
    IndexingRunGate gate;
    ASSERT_TRUE(gate.claim());
    std::atomic<int> checks{0};
    QFuture<void> run = QtConcurrent::run([&] {
        while (!gate.shouldStop()) {
            ++checks;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        gate.finish();
    });
    // Holds the stop back until the worker has polled at least once, so the request meets a run
    // that is really looping.
    while (checks.load() == 0)
        std::this_thread::yield();
    QFuture<bool> stop = gate.requestCurrentRunStop();
    stop.waitForFinished();
    EXPECT_TRUE(stop.result());
    EXPECT_FALSE(gate.isRunning());
    // The lambda uses gate and checks by reference, so the worker must be done before they go out
    // of scope.
    run.waitForFinished();
}

TEST(IndexingRunGate, DestroyedGateResolvesItsWaiters) {
    QFuture<bool> stop;
    {
        IndexingRunGate gate;
        ASSERT_TRUE(gate.claim());
        stop = gate.requestCurrentRunStop();
    }
    EXPECT_TRUE(stop.isFinished());
}
