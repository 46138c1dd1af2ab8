// Shared pieces of the shell's tests: a fresh home for the process's singletons, a hand-moved
// clock for the quit watchdog, and small file helpers.
#pragma once

#include "App/QuitController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vessa::test {

// Points HOME and the XDG folders into a temporary folder before any test runs, so the settings
// store, the support folder and the caches of the process are the test's own.
class FreshHome : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        qputenv("HOME", dir_.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toUtf8());
        qputenv("XDG_DATA_HOME", (dir_.path() + "/data").toUtf8());
        qputenv("XDG_CACHE_HOME", (dir_.path() + "/cache").toUtf8());
        path() = dir_.path();
    }
    static QString& path() {
        static QString value;
        return value;
    }

private:
    QTemporaryDir dir_;
};

inline QString homePath(const QString& relative) { return FreshHome::path() + QLatin1Char('/') + relative; }
inline QString supportPath(const QString& name) { return homePath(QStringLiteral("data/Vessa/") + name); }

inline void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

inline QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Waits for a condition while the event loop runs; generous, since the machine may be loaded.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 30'000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

// A clock moved by the test: timers started on it fire when it passes their time.
class ManualClock {
public:
    std::function<void(std::chrono::milliseconds, std::function<void()>)> starter() {
        return [this](std::chrono::milliseconds delay, std::function<void()> fire) {
            started.push_back(delay);
            pending_.push_back({now_ + delay.count(), std::move(fire)});
        };
    }
    void at(int64_t ms, std::function<void()> fire) { pending_.push_back({ms, std::move(fire)}); }

    void advanceTo(int64_t ms) {
        now_ = ms;
        for (bool fired = true; fired;) {
            fired = false;
            for (size_t i = 0; i < pending_.size(); ++i) {
                if (pending_[i].at > now_) continue;
                auto fire = std::move(pending_[i].fire);
                pending_.erase(pending_.begin() + long(i));
                fire();
                fired = true;
                break;
            }
        }
        QCoreApplication::processEvents();
    }
    int64_t now() const { return now_; }

    std::vector<std::chrono::milliseconds> started;

private:
    struct Entry {
        int64_t at;
        std::function<void()> fire;
    };
    int64_t now_ = 0;
    std::vector<Entry> pending_;
};

// A clean-up step whose end the test decides.
struct FakeStep {
    int calls = 0;
    std::shared_ptr<QPromise<void>> promise;

    std::function<QFuture<void>()> function() {
        return [this] {
            ++calls;
            promise = std::make_shared<QPromise<void>>();
            promise->start();
            return promise->future();
        };
    }
    void finish() {
        if (promise) promise->finish();
    }
};

// The quit environment on fakes: every step waits for the test, replies are recorded.
struct FakeQuit {
    ManualClock clock;
    FakeStep indexer;
    FakeStep backups;
    std::vector<QuitReply> replies;
    std::function<void(QuitReply)> onReply;

    QuitEnvironment environment() {
        QuitEnvironment env;
        env.drainIndexer = indexer.function();
        env.finishBackups = backups.function();
        env.startTimer = clock.starter();
        env.reply = [this](QuitReply reply) {
            replies.push_back(reply);
            if (onReply) onReply(reply);
        };
        return env;
    }
};

// The 🛑 lines of captured standard output, in order, without their prefix.
inline std::vector<std::string> stopLines(const std::string& output) {
    std::vector<std::string> lines;
    const std::string prefix = "🛑 ";
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
        start = end + 1;
    }
    return lines;
}

// The 🛑 lines of a quit that ran the whole clean-up, in order.
inline const std::vector<std::string>& cleanQuitLines() {
    static const std::vector<std::string> lines{"Termination requested", "Audio indexer drained",
                                                "WAL checkpoint and make-up backup finished",
                                                "Sending termination confirmation"};
    return lines;
}

// Closes the main window and waits for the quit's reply; the 🛑 lines printed meanwhile.
inline std::vector<std::string> quitByClosing(QWidget* window, const std::vector<QuitReply>& replies) {
    testing::internal::CaptureStdout();
    window->close();
    const bool replied = waitFor([&] { return !replies.empty(); }, 60'000);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(replied);
    return stopLines(output);
}

} // namespace vessa::test
