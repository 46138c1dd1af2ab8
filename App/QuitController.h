// The one place every quit request goes through: the Quit menu item, closing the main window,
// and SIGTERM or SIGINT (caught by a handler that only writes a byte into a pipe, read back on the
// GUI thread by a QSocketNotifier). The first request starts the clean-up (the vector indexer is
// drained, then the WAL checkpoint and a due backup run) and a 5 s watchdog on a steady clock;
// whichever ends first answers, once. Later requests only say they were heard.
#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace vessa {

enum class QuitReply { cleanedUp, watchdog };

// What the controller works with. standard() is the application's; tests pass fakes.
struct QuitEnvironment {
    // Stops new vector runs and finishes when a running one has ended.
    std::function<QFuture<void>()> drainIndexer;
    // The quit-time checkpoint and make-up backup.
    std::function<QFuture<void>()> finishBackups;
    // Calls `expired` on the GUI thread once `delay` has passed on a steady clock.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> expired)> startTimer;
    // Lets the process end: called exactly once, with the path that answered first.
    std::function<void(QuitReply)> reply;

    static QuitEnvironment standard();
};

class QuitController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kWatchdog{5000};

    explicit QuitController(QuitEnvironment environment, QObject* parent = nullptr);
    ~QuitController() override;

    // Installs the SIGTERM and SIGINT handlers and their pipe, once per process. Safe before the
    // application object exists: a signal caught then waits in the pipe until a controller listens.
    static void installSignalHandlers();
    // Reads the pipe on the GUI thread from now on; every byte in it is one quit request.
    void listenForSignals();

    // A quit request from anywhere on the GUI thread.
    void requestQuit();

    bool isWaitingForCleanup() const { return waiting_; }
    bool hasReplied() const { return replied_; }

signals:
    // The first request, before the clean-up starts: the windows are still as the user left them.
    void quitStarted();
    void replied(vessa::QuitReply reply);

private:
    void runCleanup();
    void replyOnce(QuitReply reply);
    void readSignals();

    QuitEnvironment env_;
    bool waiting_ = false;
    bool replied_ = false;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace vessa
