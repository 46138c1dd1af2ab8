// A library hub on a throw-away database with recording fakes behind its seams: the pipeline,
// the trash, the alert and the bookmark resolver.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include "DataModels/AudioAsset.h"
#include "DataModels/Folder.h"
#include "DataModels/FolderBookmarks.h"
#include "Extensions/Bookmark.h"
#include "Services/Library/LibraryManager.h"
#include "tests/DataModels/RecordsFixture.h"

namespace vessa::test {

// Pumps the GUI thread's events until the future has finished.
template <typename T>
bool waitFor(const QFuture<T>& future, int milliseconds = 30000) {
    // The pump stops once the future has finished, and a future that ended with an exception or
    // was cancelled counts too, so true does not promise a result. On a timeout the answer is
    // false and it is for the caller to assert on it.
    return QTest::qWaitFor([&] { return future.isFinished(); }, milliseconds);
}

// Waits on a worker thread for `done`, giving up after a minute so a broken build fails
// instead of hanging.
template <typename Condition>
bool waitOnWorker(Condition done) {
    QDeadlineTimer deadline(60'000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        // Sleeps rather than pumping events, so a condition that needs this thread's own event
        // loop cannot come true here.
        QThread::msleep(1);
    }
    return true;
}

// A real bookmark of an existing directory.
inline QByteArray testBookmark(const QString& path) {
    const auto bookmark = makeBookmark(path);
    // The check has to be an EXPECT because an ASSERT cannot be used in a function that returns a
    // value; after a failure the caller goes on with an empty bookmark.
    EXPECT_TRUE(bookmark) << path.toStdString();
    return bookmark.value_or(QByteArray());
}

// Carries out the move for real, by renaming into trashDir, so a test can check both the disk and
// the list of requests.
struct RecordingTrash : TrashService {
    Result<QString> moveToTrash(const QString& path) override {
        std::lock_guard lock(mutex);
        // Recorded before the checks below, so refused and failed requests appear in the list as
        // well.
        calls.push_back(path);
        // Matches the bare file name, so one entry refuses files of that name in whatever
        // directory they lie.
        if (failOn.contains(QFileInfo(path).fileName()))
            return std::unexpected(VessaError::io("The file is locked."));
        if (!QFile::exists(path)) return std::unexpected(VessaError::io("The file does not exist."));
        // The directory part is dropped, and QFile::rename does not overwrite: after A/x.wav has
        // been moved, moving B/x.wav ends in "rename failed".
        const QString place = trashDir + u'/' + QFileInfo(path).fileName();
        if (!QFile::rename(path, place)) return std::unexpected(VessaError::io("rename failed"));
        return place;
    }
    // Held for the whole move, so parallel requests are carried out one at a time.
    std::mutex mutex;
    QStringList calls;
    QStringList failOn;
    QString trashDir;
};

class HubTest : public RecordsFixture {
protected:
    void SetUp() override {
        RecordsFixture::SetUp();
        // A fatal failure inside the base SetUp would return from that function alone, so the
        // manager is checked again before the hub is built on it.
        ASSERT_TRUE(manager);
        trash = std::make_shared<RecordingTrash>();
        trash->trashDir = pathOf(QStringLiteral("Trash"));
        // moveToTrash does not create its target, and a rename into a directory that does not
        // exist fails.
        QDir().mkpath(trash->trashDir);
        hub = makeHub();
    }

    // With withPipeline false the three pipeline seams stay unset. Hubs made by the same test
    // share the database, the checkpoint path, the trash and the recorded lists.
    std::unique_ptr<LibraryManager> makeHub(bool withPipeline = true) {
        LibraryManagerSeams seams;
        if (withPipeline) {
            seams.pipeline.stopCurrentIndexingRun = [this] {
                events.push_back("stop");
                // A test can hold the hub at this point by returning an unfinished future from
                // stopResult; without a hook the stop is over at once.
                return stopResult ? stopResult() : finishedFuture();
            };
            seams.pipeline.startPendingVectorRun = [this] {
                events.push_back("start");
                return startResult ? startResult() : finishedFuture();
            };
            seams.pipeline.addSingleLocalFile = [this](const QString& path, qint64 folderId, bool trigger) {
                events.push_back("import " + QFileInfo(path).fileName().toStdString());
                imported.push_back(path);
                // The promise is finished before its future is handed out, so the import is
                // complete on return. Without importResult the answer is an empty optional, and
                // the trigger flag is ignored.
                QPromise<std::optional<qint64>> promise;
                promise.start();
                promise.addResult(importResult ? importResult(path, folderId) : std::optional<qint64>());
                promise.finish();
                return promise.future();
            };
        }
        seams.trash = trash;
        seams.alert = [this](const QString& title, const QString& message) { alerts.push_back({title, message}); };
        seams.resolveBookmark = [this](const QByteArray& bookmark) {
            ++bookmarkResolutions;
            return resolveRegularURL(bookmark, manager->dbPool());
        };
        // Compares exactly: the extension must come in lower case and without its dot, so "WAV"
        // and ".wav" are both refused.
        seams.isSupportedAudioExtension = [](const QString& ext) {
            return ext == u"wav" || ext == u"flac" || ext == u"mp3" || ext == u"aiff";
        };
        seams.checkpointPath = pathOf(QStringLiteral("checkpoint.json"));
        seams.unreadableListPath = pathOf(QStringLiteral("Unreadable Files.txt"));
        seams.isSoundModelInstalled = [this] { return soundModelInstalled; };
        return std::make_unique<LibraryManager>([this]() -> ConnectionPool& { return manager->dbPool(); }, std::move(seams));
    }

    int64_t count(const std::string& sql) {
        // A query that yields no value gives -1, which a test can tell from a real count of 0.
        return read([&](Connection& db) { return db.scalarInt(sql).value_or(-1); });
    }

    int64_t addFolder(const QString& name, std::optional<int64_t> parent, FolderType type = FolderType::local,
                      std::optional<QByteArray> bookmark = std::nullopt) {
        return write([&](Connection& db) {
            Folder folder;
            folder.name = name;
            folder.parentId = parent;
            folder.type = type;
            folder.bookmarkData = bookmark;
            FolderTable::insert(db, folder);
            return *folder.id;
        });
    }
    // A root folder on a real directory of the temporary folder.
    int64_t addRoot(const QString& directory) {
        QDir().mkpath(directory);
        // The directory is made first because the bookmark needs an existing one. The folder is
        // named after the last path component, so a path with a trailing slash would give an empty
        // name.
        return addFolder(QFileInfo(directory).fileName(), std::nullopt, FolderType::local, testBookmark(directory));
    }

    static AudioAsset asset(const QString& fileName) { return minimalAsset(fileName); }

    // An asset in the given folders with `chunks` chunks and vectors and its full-text rows.
    int64_t addAsset(const QString& fileName, std::vector<int64_t> folders = {}, int chunks = 0, bool vectorized = true) {
        return write([&](Connection& db) {
            AudioAsset a = asset(fileName);
            a.isVectorized = vectorized;
            AssetTable::insert(db, a);
            for (int64_t folder : folders) db.run("INSERT INTO folderAsset (folderId, audioAssetId) VALUES (?, ?)", folder, *a.id);
            // 4096 bytes are 1024 four-byte floats, the size of one stored embedding. The chunks
            // all get this same blob, so it cannot tell them apart.
            const QByteArray vector(4096, '\0');
            for (int c = 0; c < chunks; ++c) {
                db.run("INSERT INTO audioChunk (audioAssetId, segments) VALUES (?, '[[0,10]]')", *a.id);
                // The vector's rowid must equal its chunk's id, so this has to follow the chunk
                // insert directly; another insert in between would change lastInsertRowId.
                db.run("INSERT INTO vec_chunks (rowid, embedding) VALUES (?, ?)", db.lastInsertRowId(), vector);
            }
            LibraryManager::syncFTS(a, {}, db);
            return *a.id;
        });
    }

    // Shared with the hubs, so a test can still change failOn after a hub has been made.
    std::shared_ptr<RecordingTrash> trash;
    std::unique_ptr<LibraryManager> hub;
    // One list for stops, starts and imports, so a test can check their order against each other.
    std::vector<std::string> events;
    QStringList imported;
    std::vector<std::pair<QString, QString>> alerts;
    std::atomic<int> bookmarkResolutions{0};
    // What the hub's sound model check answers; read at each ask.
    bool soundModelInstalled = true;
    // The three hooks are looked up at each call, so a test may set or replace them while the hub
    // exists.
    std::function<QFuture<void>()> stopResult;
    std::function<QFuture<void>()> startResult;
    std::function<std::optional<qint64>(const QString&, qint64)> importResult;
};

} // namespace vessa::test
