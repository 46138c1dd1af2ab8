// A hub destroyed while one of its workers is still inside a scan: the destructor stops the
// worker and waits for it (also when the worker waits for the GUI thread), and nothing the
// worker posted runs on the freed hub afterwards; and the guard's count of wrapped workers.
#include <atomic>

#include <QDeadlineTimer>
#include <QThread>

#include "Services/Library/WorkerGuard.h"
#include "tests/Services/Library/ScanFixture.h"

namespace vessa::test {
namespace {

enum class Hold {
    untilStopRequested, // a long step that checks the hub's stop flag
    untilGuiAnswers,    // a step that posts to the GUI thread and waits for the answer
};

void PrintTo(Hold hold, std::ostream* out) {
    *out << (hold == Hold::untilStopRequested ? "until stop requested" : "until the GUI answers");
}

class HubLifetime : public ScanTest, public ::testing::WithParamInterface<Hold> {};

TEST_P(HubLifetime, DestructionWaitsForTheRunningScanAndDropsWhatItPosted) {
    wav(QStringLiteral("Library/a.wav"));
    wav(QStringLiteral("Library/Sub/b.wav"));
    std::atomic<bool> entered{false}, destroying{false}, released{false}, answered{false};
    LibraryManager* raw = hub.get();
    FolderScannerSeams held = seams();
    held.listingError = [&, raw](const std::filesystem::path&) {
        if (entered.exchange(true)) return std::error_code();
        // Nothing is posted while the test still pumps events: only the destructor can answer.
        if (!waitOnWorker([&destroying] { return destroying.load(); })) return std::error_code();
        if (GetParam() == Hold::untilStopRequested) {
            released = waitOnWorker([raw] { return raw->stopCurrentLibraryTaskRequested.load(); });
        } else {
            const QFuture<void> reply = onGuiThread([&answered] { answered = true; });
            released = waitOnWorker([&reply] { return reply.isFinished(); });
        }
        return std::error_code();
    };
    hub->setFolderScannerSeams(held);

    picker->answers.push_back({at(QStringLiteral("Library"))});
    const QFuture<void> job = hub->addRootFolderAndScan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return entered.load(); }, 60'000));

    destroying = true;
    hub.reset();
    EXPECT_TRUE(released) << "the destructor returned while the scan was still inside its listing";
    if (GetParam() == Hold::untilGuiAnswers) {
        EXPECT_TRUE(answered);
    }

    // The scan's progress posts were meant for the hub: they go with it (under the address
    // sanitizer a post that outlived the hub is a use after free here).
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(job.isFinished());
    EXPECT_TRUE(job.isCanceled()) << "the job's promise went with the hub";
}

INSTANTIATE_TEST_SUITE_P(Holds, HubLifetime, ::testing::Values(Hold::untilStopRequested, Hold::untilGuiAnswers),
                         [](const auto& info) {
                             return info.param == Hold::untilStopRequested ? "UntilStopRequested" : "UntilGuiAnswers";
                         });

// A wrapper counts from its making until its last copy is gone, whether or not it ever ran.
TEST(WorkerGuardCount, AWrapperCountsUntilItsLastCopyGoes) {
    WorkerGuard guard;
    int calls = 0;
    {
        auto wrapped = guard.wrap([&calls](int add) { return calls += add; });
        auto copy = wrapped;
        EXPECT_EQ(guard.active(), 1);
        EXPECT_EQ(wrapped(2), 2);
        EXPECT_EQ(copy(3), 5);
        EXPECT_EQ(guard.active(), 1);
    }
    EXPECT_EQ(guard.active(), 0);
    { auto neverRun = guard.wrap([] {}); }
    EXPECT_EQ(guard.active(), 0);
    guard.closeAndWait(); // nothing left: returns at once
    EXPECT_TRUE(guard.closed());
}

} // namespace
} // namespace vessa::test
