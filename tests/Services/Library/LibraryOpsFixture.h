// The hub fixture with what the library operations report through: the alert and confirmation
// presenter, the sound player, the toast, and counts of both change signals.
#pragma once

#include <cstring>

#include <QSignalSpy>

#include "DataModels/AudioTag.h"
#include "Services/Helper/SystemAlert.h"
#include "Services/Helper/SystemSound.h"
#include "Services/Helper/ToastManager.h"
#include "tests/Services/Library/HubFixture.h"

namespace vessa::test {

// Keeps each request instead of showing it, so a test can check what was asked afterwards.
// `confirm` returns `answer` at once, so a test must set `answer` before it starts the operation;
// otherwise the reply is 0.
struct RecordingPresenter : AlertPresenter {
    void present(const AlertRequest& request) override { alerts.push_back(request); }
    int confirm(const ConfirmationRequest& request) override {
        confirmations.push_back(request);
        return answer;
    }
    std::vector<AlertRequest> alerts;
    std::vector<ConfirmationRequest> confirmations;
    int answer = 0;
};

struct RecordingSoundPlayer : SoundPlayer {
    void play(const QString& path) override { played.push_back(path); }
    QStringList played;
};

// SetUp puts the recorders in place and TearDown replaces them with null before the base class
// takes the hub down. The two counters run from SetUp on and are not reset between the operations
// of one test.
class LibraryOpsTest : public HubTest {
protected:
    void SetUp() override {
        HubTest::SetUp();
        presenter = std::make_shared<RecordingPresenter>();
        setAlertPresenter(presenter);
        sounds = std::make_shared<RecordingSoundPlayer>();
        setSoundPlayer(sounds);
        QObject::connect(hub.get(), &LibraryManager::databaseChangedTriggerChanged, [this] { ++databaseTriggers; });
        QObject::connect(hub.get(), &LibraryManager::folderTreeChangeRequested, [this] { ++folderTriggers; });
        // The toast manager is a shared instance, so a message from an earlier test is overwritten
        // with an empty one before `toast()` is read.
        ToastManager::shared().show(QString(), 0);
    }
    void TearDown() override {
        setAlertPresenter(nullptr);
        setSoundPlayer(nullptr);
        HubTest::TearDown();
    }

    // Both triggers renewed exactly `n` times so far (after pumping queued work).
    bool triggersRenewed(int n) {
        // The wait has a fixed length and does not end at the first match, so a surplus signal has
        // time to arrive and spoil the count. This also makes a check for `n` = 0 meaningful.
        QTest::qWait(20);
        return databaseTriggers == n && folderTriggers == n;
    }
    // A trigger that makes every matching statement fail, as a full disk or a locked row would.
    void failOn(const std::string& event, const std::string& when = "1") {
        // `event` and `when` are pasted into the SQL as they are, for example "DELETE ON folder";
        // the default condition "1" is true for every row. The trigger name is fixed, so
        // `stopFailing` must run before `failOn` can be used again.
        write([&](Connection& db) {
            db.execute("CREATE TRIGGER injectedFailure BEFORE " + event + " WHEN " + when +
                       " BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
        });
    }
    void stopFailing() {
        write([](Connection& db) { db.execute("DROP TRIGGER injectedFailure"); });
    }

    int64_t addTag(const QString& title, std::optional<std::vector<float>> sfx = std::nullopt,
                   std::optional<std::vector<float>> music = std::nullopt) {
        // The id is read inside the same write as the insert, because SQLite keeps the last rowid
        // per connection. A missing vector is stored as NULL, a given one as its raw floats: 1024
        // of them make 4096 bytes.
        return write([&](Connection& db) {
            const auto blob = [](const std::optional<std::vector<float>>& v) -> std::optional<QByteArray> {
                if (!v) return std::nullopt;
                return QByteArray(reinterpret_cast<const char*>(v->data()), qsizetype(v->size() * sizeof(float)));
            };
            db.run("INSERT INTO audioTag (title, color, sfxVector, musicVector) VALUES (?, '#FF0000', ?, ?)", title, blob(sfx),
                   blob(music));
            return db.lastInsertRowId();
        });
    }
    void attach(int64_t asset, int64_t tag) {
        write([&](Connection& db) { db.run("INSERT INTO audioAssetTag (audioAssetId, audioTagId) VALUES (?, ?)", asset, tag); });
    }
    // Takes the first column of each row in the order the query yields them, so a test that
    // compares an order needs ORDER BY.
    std::vector<int64_t> ids(const std::string& sql) {
        return read([&](Connection& db) {
            std::vector<int64_t> values;
            auto statement = db.cached(sql);
            while (statement->step()) values.push_back(statement->row().int64At(0));
            return values;
        });
    }
    QString text(const std::string& sql) {
        return read([&](Connection& db) {
            const auto values = db.column(sql);
            return values.empty() ? QStringLiteral("<none>") : values.front();
        });
    }
    static QByteArray contentOf(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Returns void because ASSERT_TRUE leaves the function with a plain `return`.
    static void makeFile(const QString& path, const QByteArray& content = "audio") {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QString toast() const { return ToastManager::shared().message(); }

    std::shared_ptr<RecordingPresenter> presenter;
    std::shared_ptr<RecordingSoundPlayer> sounds;
    int databaseTriggers = 0;
    int folderTriggers = 0;
};

// A unit vector of 1024 floats pointing mostly along `axis`, with `other` along `second`.
inline std::vector<float> direction(int axis, float other = 0, int second = 1023) {
    // The component on `axis` is sqrt(1 - other²), which keeps the length at 1: `other` = 0.6
    // gives 0.8, and 0.64 + 0.36 = 1. `other` must lie between -1 and 1, and `second` must differ
    // from `axis` unless `other` is 0.
    std::vector<float> v(1024, 0.0f);
    v[size_t(axis)] = std::sqrt(1.0f - other * other);
    // Added, not assigned: `direction(1023)` has both indexes at 1023, and assigning 0 would wipe
    // out the 1 just written.
    v[size_t(second)] += other;
    return v;
}

} // namespace vessa::test
