// What the main-view tests share: a private XDG home for the process's shared objects (settings,
// database, caches), a scripted page source for the search model, and an alert presenter that
// records what it was asked and answers by title.
#pragma once

#include "Features/SearchBar/SearchViewModel.h"
#include "Services/Helper/SystemAlert.h"

#include <QFuture>
#include <QMutex>
#include <QPromise>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace vessa::test {

// Points HOME and the XDG folders at a fresh directory before any shared object exists, so a test
// never reads or writes the developer's own library. ctest runs each suite in its own process.
class PrivateHomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        const QByteArray root = dir_.path().toUtf8();
        qputenv("HOME", root);
        qputenv("XDG_CONFIG_HOME", root + "/config");
        qputenv("XDG_DATA_HOME", root + "/data");
        qputenv("XDG_CACHE_HOME", root + "/cache");
    }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

inline SearchResultFile resultRow(int64_t id) {
    SearchResultFile row;
    row.id = id;
    row.fileName = QStringLiteral("file-%1.wav").arg(id);
    row.absoluteURL = QUrl::fromLocalFile(QStringLiteral("/library/file-%1.wav").arg(id));
    row.format = QStringLiteral("WAV");
    row.duration = 1.0;
    row.sampleRate = 48000;
    row.channels = 2;
    return row;
}

// Answers every fetch at once with the rows it holds (the first page of them), and counts calls.
class ScriptedPages : public SearchPageSource {
public:
    explicit ScriptedPages(std::vector<SearchResultFile> rows) : rows_(std::move(rows)) {}
    QFuture<Result<SearchPage>> fetchSearchResults(const SearchCriteria& criteria, int64_t offset,
                                                   int64_t limit) override {
        QMutexLocker lock(&mutex_);
        ++calls_;
        last_ = criteria;
        SearchPage page;
        for (int64_t i = offset; i < int64_t(rows_.size()) && i < offset + limit; ++i) page.rows.push_back(rows_[i]);
        QPromise<Result<SearchPage>> promise;
        promise.start();
        promise.addResult(Result<SearchPage>(std::move(page)));
        promise.finish();
        return promise.future();
    }
    int calls() {
        QMutexLocker lock(&mutex_);
        return calls_;
    }

private:
    QMutex mutex_;
    std::vector<SearchResultFile> rows_;
    int calls_ = 0;
    SearchCriteria last_;
};

// Records each request and answers a confirmation with the button titled as `answers` says for
// its title (else the reject button). `during` runs inside the "modal" call, as work arriving
// while an alert is open would.
class RecordingPresenter : public AlertPresenter {
public:
    struct Seen {
        QString title, message;
        bool confirmation = false;
    };
    void present(const AlertRequest& request) override {
        seen.push_back({request.title, request.message, false});
        if (during) during(request.title);
    }
    int confirm(const ConfirmationRequest& request) override {
        seen.push_back({request.title, request.message, true});
        if (during) during(request.title);
        const auto answer = answers.find(request.title);
        if (answer != answers.end())
            for (int i = 0; i < request.buttons.size(); ++i)
                if (request.buttons[i].title == answer->second) return i;
        for (int i = 0; i < request.buttons.size(); ++i)
            if (request.buttons[i].role == AlertButtonRole::reject) return i;
        return 0;
    }
    QStringList titles() const {
        QStringList out;
        for (const auto& s : seen) out << s.title;
        return out;
    }
    std::vector<Seen> seen;
    std::map<QString, QString> answers;
    std::function<void(const QString& title)> during;
};

template <typename T>
inline QFuture<T> readyFuture(T value) {
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

} // namespace vessa::test
