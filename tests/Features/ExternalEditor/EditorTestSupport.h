// Shared pieces of the editor and settings tests: an alert recorder with scripted answers, a
// migrated library in a temporary folder, and small application files written by code.
#pragma once

#include "Extensions/Settings.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Helper/SystemAlert.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace vessa::test {

struct RecordingPresenter : AlertPresenter {
    QList<AlertRequest> alerts;
    QList<ConfirmationRequest> confirmations;
    std::deque<int> answers; // button indices for the next confirmations; -1 when none is left
    void present(const AlertRequest& r) override { alerts << r; }
    int confirm(const ConfirmationRequest& r) override {
        confirmations << r;
        if (answers.empty()) return -1;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    QStringList titles() const {
        QStringList out;
        for (const auto& a : alerts) out << a.title;
        return out;
    }
};

// Waits on the future without blocking the event loop its continuations need.
template <typename Condition>
bool waitUntil(Condition condition, int timeoutMs = 60'000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired()) QTest::qWait(5);
    return condition();
}
template <typename T>
bool waitFor(QFuture<T> future, int timeoutMs = 60'000) {
    return waitUntil([&] { return future.isFinished(); }, timeoutMs);
}

inline void writeFile(const QString& path, const QByteArray& content, bool executable = false) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    if (executable)
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
}

// A script that appends its arguments, one a line, to `logPath`.
inline QByteArray argumentLogger(const QString& logPath) {
    return "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + logPath.toUtf8() + "'; done\n";
}

struct LibraryFixture {
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<DatabaseManager> database;
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();

    LibraryFixture() {
        settings = std::make_unique<Settings>(dir.filePath("settings.json"));
        auto opened = DatabaseManager::open(dir.filePath("db.sqlite"));
        EXPECT_TRUE(opened.has_value());
        if (opened) database = std::move(*opened);
        setAlertPresenter(presenter);
    }
    ~LibraryFixture() { setAlertPresenter(nullptr); }
    ConnectionPool& pool() { return database->dbPool(); }
    QString path(const QString& name) const { return dir.filePath(name); }
};

} // namespace vessa::test
