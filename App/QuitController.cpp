#include "App/QuitController.h"

#include "Extensions/Diagnostics.h"
#include "Services/Database/BackupManager.h"
#include "Services/Library/AudioIndexer.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace vessa {

namespace {

int signalPipe[2] = {-1, -1};

void stopLine(std::string_view text) { diag::line("🛑 ", text); }

// Only async-signal-safe calls: one write into the pipe, errno left as it was.
void onQuitSignal(int number) {
    const int saved = errno;
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

QuitEnvironment QuitEnvironment::standard() {
    QuitEnvironment environment;
    environment.drainIndexer = [] { return AudioIndexer::prepareForAppTermination(); };
    environment.finishBackups = [] { return BackupManager::shared().handleAppTermination(); };
    // Qt's precise timers count on CLOCK_MONOTONIC, which a change of the wall clock never moves.
    environment.startTimer = [](std::chrono::milliseconds delay, std::function<void()> expired) {
        QTimer::singleShot(delay, Qt::PreciseTimer, QCoreApplication::instance(), std::move(expired));
    };
    environment.reply = [](QuitReply reply) {
        if (reply == QuitReply::cleanedUp) {
            QCoreApplication::exit(0);
            return;
        }
        // Threads may still be busy inside the library: ending here keeps them from meeting
        // destroyed singletons, and the write-ahead log keeps the database whole.
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(0);
    };
    return environment;
}

QuitController::QuitController(QuitEnvironment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {}

QuitController::~QuitController() = default;

void QuitController::installSignalHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        diag::failure("The quit signal pipe could not be created: SIGTERM and SIGINT end the process at once");
        return;
    }
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void QuitController::listenForSignals() {
    installSignalHandlers();
    if (signalPipe[0] < 0 || notifier_) return;
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitController::readSignals);
}

void QuitController::readSignals() {
    char bytes[64];
    ssize_t count;
    while ((count = ::read(signalPipe[0], bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < count; ++i) requestQuit();
}

void QuitController::requestQuit() {
    stopLine("Termination requested");
    // The clean-up under way answers for every request.
    if (waiting_) return;
    waiting_ = true;
    emit quitStarted();
    runCleanup();
    env_.startTimer(kWatchdog, [self = QPointer<QuitController>(this)] {
        // Silent once the clean-up has answered: the process is already on its way out.
        if (!self || self->replied_) return;
        stopLine("Termination watchdog expired");
        self->replyOnce(QuitReply::watchdog);
    });
}

void QuitController::runCleanup() {
    // Watchers report cancelled futures as finished too, so a step that gives up never stalls the rest.
    auto* indexer = new QFutureWatcher<void>(this);
    connect(indexer, &QFutureWatcherBase::finished, this, [this, indexer] {
        indexer->deleteLater();
        stopLine("Audio indexer drained");
        auto* backups = new QFutureWatcher<void>(this);
        connect(backups, &QFutureWatcherBase::finished, this, [this, backups] {
            backups->deleteLater();
            stopLine("WAL checkpoint and make-up backup finished");
            replyOnce(QuitReply::cleanedUp);
        });
        backups->setFuture(env_.finishBackups());
    });
    indexer->setFuture(env_.drainIndexer());
}

void QuitController::replyOnce(QuitReply reply) {
    if (replied_) return;
    replied_ = true;
    stopLine("Sending termination confirmation");
    emit replied(reply);
    if (env_.reply) env_.reply(reply);
}

} // namespace vessa
