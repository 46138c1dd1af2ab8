/*
 * Tests alerts and confirmations through a presenter that records requests instead of opening
 * dialogs. The presenter is process-wide state, installed before each test and removed after it.
 * An alert runs a nested event loop in present, so other GUI work, including a further alert, can
 * happen while it is open. Worker threads get a future at once, and the test then turns the GUI
 * event loop until that future ends.
 */
#include "Services/Helper/SystemAlert.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace vessa;

namespace {

// Records every alert; while one is "open" it runs a nested event loop, as a modal dialog does,
// and calls whileOpen inside it (the GUI work that goes on under a modal alert).
class RecordingPresenter : public AlertPresenter {
public:
    QList<AlertRequest> shown;
    // Notes the thread of each call, so tests can prove that a request from a worker was handled
    // on the GUI thread.
    QList<QThread*> threads;
    std::function<void()> whileOpen;
    // The button index that confirm returns; a test may set one that has no button.
    int answer = 0;

    void present(const AlertRequest& request) override {
        shown.append(request);
        threads.append(QThread::currentThread());
        QEventLoop loop;
        // The zero timer cannot fire until exec runs the loop, so whileOpen is called while
        // present is still on the stack.
        QTimer::singleShot(0, &loop, [&] {
            if (whileOpen) whileOpen();
            loop.quit(); // the user presses OK
        });
        loop.exec();
    }
    // No nested loop here: a confirmation is answered as soon as it is asked.
    int confirm(const ConfirmationRequest& request) override {
        threads.append(QThread::currentThread());
        return answer;
    }
};

class SystemAlertFixture : public ::testing::Test {
protected:
    void SetUp() override {
        presenter = std::make_shared<RecordingPresenter>();
        setAlertPresenter(presenter);
    }
    // The presenter is global, so leaving it in place would let it receive alerts from later
    // tests.
    void TearDown() override { setAlertPresenter(nullptr); }
    std::shared_ptr<RecordingPresenter> presenter;
};

// Counts occurrences of the text, not lines. The search resumes one character further on, so
// overlapping matches count too.
int countLines(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

} // namespace

using SystemAlert = SystemAlertFixture;

TEST_F(SystemAlert, SecondAlertWhileOneIsOpenIsDroppedWithOneWarningAndLaterOneShows) {
    // Asks for another alert from inside the first one's loop, when the first has not yet
    // returned.
    presenter->whileOpen = [] { showSystemAlert("Second", AlertStyle::critical, "inside the modal loop"); };
    testing::internal::CaptureStdout();
    showSystemAlert("First", AlertStyle::critical, "one");
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].title, "First");
    // The one warning is for the dropped alert; the alert that was shown prints none.
    EXPECT_EQ(countLines(out, "⚠️ "), 1);
    EXPECT_NE(out.find("Duplicate alert intercepted [Second] inside the modal loop"), std::string::npos) << out;

    // Dropped, not queued: nothing shows it after the first closes.
    QCoreApplication::processEvents();
    EXPECT_EQ(presenter->shown.size(), 1);

    // Left in place, the callback would raise "Second" again while "Third" is open.
    presenter->whileOpen = nullptr;
    showSystemAlert("Third", AlertStyle::warning, "after the close");
    ASSERT_EQ(presenter->shown.size(), 2);
    EXPECT_EQ(presenter->shown[1].title, "Third");
    EXPECT_EQ(presenter->shown[1].style, AlertStyle::warning);
}

TEST_F(SystemAlert, WorkerAlertReachesGuiThreadAndItsFutureEndsOnClose) {
    bool finishedWhileOpen = true;
    QFuture<void> future;
    // Samples the future in the middle of the alert, to show below that it ends on closing and not
    // on opening.
    presenter->whileOpen = [&] { finishedWhileOpen = future.isFinished(); };
    std::thread worker([&] { future = showSystemAlert("From a worker", AlertStyle::critical, "msg"); });
    worker.join(); // returned at once: nothing ran yet on the GUI thread
    EXPECT_FALSE(future.isFinished());
    EXPECT_TRUE(presenter->shown.isEmpty());

    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(future.isFinished()); }, 5000)) << "future.isFinished()";
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->threads[0], QCoreApplication::instance()->thread());
    EXPECT_FALSE(finishedWhileOpen);
}

// With nobody to show it, the alert's title and message still reach the output as a single line.
TEST_F(SystemAlert, WithoutPresenterAnAlertIsAWarningLine) {
    setAlertPresenter(nullptr);
    testing::internal::CaptureStdout();
    showSystemAlert("Failed to Export Clip", AlertStyle::critical, "An unexpected error occurred: disk full");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "⚠️ Alert [Failed to Export Clip] An unexpected error occurred: disk full\n");
}

TEST_F(SystemAlert, ConfirmationGivesTheChosenButtonAndNeverAYesWithoutAPresenter) {
    // Buttons are answered by index: 0 is the destructive one and 1 is reject, so a fallback to
    // reject can be told from a plain default of 0.
    ConfirmationRequest request{"Delete?", "It goes to the trash.", AlertStyle::warning,
                                {{"Move to Trash", AlertButtonRole::destructive}, {"Cancel", AlertButtonRole::reject}}};
    presenter->answer = 0;
    auto chosen = showConfirmation(request);
    // On the GUI thread the answer is already there when the call returns, with no event loop turn
    // needed.
    ASSERT_TRUE(chosen.isFinished());
    EXPECT_EQ(chosen.result(), 0);

    // From a worker: hops to the GUI thread.
    presenter->answer = 1;
    QFuture<int> fromWorker;
    std::thread worker([&] { fromWorker = showConfirmation(request); });
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(fromWorker.isFinished()); }, 5000)) << "fromWorker.isFinished()";
    EXPECT_EQ(fromWorker.result(), 1);
    EXPECT_EQ(presenter->threads.back(), QCoreApplication::instance()->thread());

    // An out-of-range answer and a missing presenter both give the reject button.
    presenter->answer = 7;
    // Index 7 has no button here, so the reject button's index 1 comes back.
    EXPECT_EQ(showConfirmation(request).result(), 1);
    setAlertPresenter(nullptr);
    testing::internal::CaptureStdout();
    // The output is captured only to keep it out of the test log; its text is not checked.
    EXPECT_EQ(showConfirmation(request).result(), 1);
    testing::internal::GetCapturedStdout();
}
