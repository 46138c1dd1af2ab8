// The quit controller on fakes: one clean-up and one reply for any number of requests, the 5 s
// watchdog on the injected clock, and SIGTERM/SIGINT through the pipe.
#include "App/QuitController.h"

#include "tests/App/AppTestSupport.h"

#include <QMessageBox>
#include <QTimer>

#include <csignal>

using vessa::QuitController;
using vessa::QuitReply;
using vessa::test::FakeQuit;
using vessa::test::stopLines;
using vessa::test::waitFor;
using Lines = std::vector<std::string>;

namespace {

const std::string requested = "Termination requested";
const std::string drained = "Audio indexer drained";
const std::string backedUp = "WAL checkpoint and make-up backup finished";
const std::string expired = "Termination watchdog expired";
const std::string confirming = "Sending termination confirmation";

class AppLifecycle : public ::testing::Test {
protected:
    FakeQuit fake;
    std::unique_ptr<QuitController> controller = std::make_unique<QuitController>(fake.environment());
};

} // namespace

TEST_F(AppLifecycle, TwoRequestsMakeOneCleanupAndOneReply) {
    testing::internal::CaptureStdout();
    controller->requestQuit();
    controller->requestQuit();
    EXPECT_TRUE(controller->isWaitingForCleanup());
    ASSERT_TRUE(waitFor([&] { return fake.indexer.calls == 1; }));
    EXPECT_EQ(fake.backups.calls, 0); // the checkpoint waits for the indexer
    fake.indexer.finish();
    ASSERT_TRUE(waitFor([&] { return fake.backups.calls == 1; }));
    EXPECT_TRUE(fake.replies.empty());
    fake.backups.finish();
    ASSERT_TRUE(waitFor([&] { return !fake.replies.empty(); }));
    controller->requestQuit(); // a late request is heard, nothing more
    fake.clock.advanceTo(10'000);
    QCoreApplication::processEvents();
    const std::string output = testing::internal::GetCapturedStdout();

    EXPECT_EQ(fake.indexer.calls, 1);
    EXPECT_EQ(fake.backups.calls, 1);
    EXPECT_EQ(fake.replies, std::vector<QuitReply>{QuitReply::cleanedUp});
    EXPECT_EQ(stopLines(output), (Lines{requested, requested, drained, backedUp, confirming, requested}));
    EXPECT_EQ(fake.clock.started, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(5000)});
}

TEST_F(AppLifecycle, AHangingIndexerGetsItsReplyAtFiveSeconds) {
    testing::internal::CaptureStdout();
    controller->requestQuit();
    ASSERT_TRUE(waitFor([&] { return fake.indexer.calls == 1; }));
    fake.clock.advanceTo(4'999);
    QTest::qWait(50);
    EXPECT_TRUE(fake.replies.empty());
    fake.clock.advanceTo(5'000);
    EXPECT_EQ(fake.replies, std::vector<QuitReply>{QuitReply::watchdog});
    // The indexer ending late changes nothing: no second reply.
    fake.indexer.finish();
    ASSERT_TRUE(waitFor([&] { return fake.backups.calls == 1; }));
    fake.backups.finish();
    QTest::qWait(50);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(fake.replies.size(), 1u);
    const Lines lines = stopLines(output);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ((Lines{lines.begin(), lines.begin() + 3}), (Lines{requested, expired, confirming}));
}

TEST_F(AppLifecycle, AOneSecondCleanupRepliesThenAndTheWatchdogStaysSilent) {
    testing::internal::CaptureStdout();
    fake.clock.at(1'000, [&] { fake.indexer.finish(); });
    controller->requestQuit();
    ASSERT_TRUE(waitFor([&] { return fake.indexer.calls == 1; }));
    fake.clock.advanceTo(999);
    QTest::qWait(50);
    EXPECT_EQ(fake.backups.calls, 0);
    fake.clock.advanceTo(1'000);
    ASSERT_TRUE(waitFor([&] { return fake.backups.calls == 1; }));
    fake.backups.finish();
    ASSERT_TRUE(waitFor([&] { return !fake.replies.empty(); }));
    fake.clock.advanceTo(6'000);
    QCoreApplication::processEvents();
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(fake.replies, std::vector<QuitReply>{QuitReply::cleanedUp});
    EXPECT_EQ(stopLines(output), (Lines{requested, drained, backedUp, confirming}));
}

TEST_F(AppLifecycle, ACancelledStepDoesNotStallTheCleanup) {
    controller->requestQuit();
    ASSERT_TRUE(waitFor([&] { return fake.indexer.calls == 1; }));
    fake.indexer.promise.reset(); // abandoned: its future ends cancelled
    ASSERT_TRUE(waitFor([&] { return fake.backups.calls == 1; }));
    fake.backups.finish();
    ASSERT_TRUE(waitFor([&] { return !fake.replies.empty(); }));
    EXPECT_EQ(fake.replies, std::vector<QuitReply>{QuitReply::cleanedUp});
}

TEST_F(AppLifecycle, SignalsAreQuitRequestsEvenBeforeAnyoneListens) {
    // Caught before the controller reads the pipe (a SIGTERM before the window exists)...
    QuitController::installSignalHandlers();
    std::raise(SIGTERM);
    std::raise(SIGTERM);
    QCoreApplication::processEvents();
    EXPECT_EQ(fake.indexer.calls, 0);
    // ...and answered once it does; a SIGINT during the clean-up joins the same one.
    controller->listenForSignals();
    ASSERT_TRUE(waitFor([&] { return fake.indexer.calls == 1; }));
    std::raise(SIGINT);
    QTest::qWait(50);
    fake.indexer.finish();
    ASSERT_TRUE(waitFor([&] { return fake.backups.calls == 1; }));
    fake.backups.finish();
    ASSERT_TRUE(waitFor([&] { return !fake.replies.empty(); }));
    EXPECT_EQ(fake.indexer.calls, 1);
    EXPECT_EQ(fake.replies, std::vector<QuitReply>{QuitReply::cleanedUp});
}

TEST_F(AppLifecycle, ASignalDuringAModalAlertIsAnswered) {
    controller->listenForSignals();
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Failed to Import Folder"), QStringLiteral("An unexpected error"));
    // The reply is what closes the alert: all of the clean-up runs inside the alert's own loop.
    fake.onReply = [&](QuitReply) { box.done(QMessageBox::Ok); };
    QTimer pump; // each step ends as soon as it has started
    QObject::connect(&pump, &QTimer::timeout, [&] {
        for (auto* step : {&fake.indexer, &fake.backups})
            if (step->promise && !step->promise->future().isFinished()) step->finish();
    });
    pump.start(10);
    QTimer::singleShot(0, &box, [] { std::raise(SIGTERM); });
    QTimer::singleShot(60'000, &box, [&] { box.done(QMessageBox::Cancel); }); // only if no reply came
    EXPECT_EQ(box.exec(), QMessageBox::Ok);
    EXPECT_EQ(fake.replies, std::vector<QuitReply>{QuitReply::cleanedUp});
    EXPECT_EQ(fake.indexer.calls, 1);
}
