// A library hub with real folder trees: a builder for small trees of generated audio files
// (WAV, FLAC, a UCS-named WAV with a bext description, hidden entries, non-audio files) and the
// scanner's seams wrapped so tests count metadata reads, fail listings and replace identities.
#pragma once

#include <map>
#include <set>

#include <QtConcurrent/QtConcurrentRun>

#include "Services/Helper/MainThread.h"
#include "Services/Metadata/BEXTFileCodec.h"
#include "Services/Preprocess/AudioLoader.h"
#include "tests/Services/Library/HubFixture.h"
#include "tests/Services/Preprocess/AudioFixtures.h"

namespace vessa::test {

// Picks whatever the test queued, in order; cancelled when nothing is queued.
struct FakePicker : FolderPicker {
    QStringList chooseDirectories(const QString& message) override {
        messages.push_back(message);
        if (answers.empty()) return {};
        QStringList answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<QStringList> answers;
    QStringList messages;
};

// Puts the hub's folder scanner on real files while routing its file system questions through
// seams(). A test steers a scan by filling identities, unlistable or beforeMetadata, runs it with
// scan() or scannedRoot(), then compares database rows and metadataReads.
class ScanTest : public HubTest {
protected:
    void SetUp() override {
        HubTest::SetUp();
        picker = std::make_shared<FakePicker>();
        hub->setFolderPicker(picker);
        // The base SetUp comes first because hub is used here. The installed seams capture this
        // fixture, so they must not be called after it is destroyed.
        hub->setFolderScannerSeams(seams());
    }

    FolderScannerSeams seams() {
        FolderScannerSeams s;
        // The count goes up before the hook and the real loader run, so a read that then fails is
        // counted too. The hook runs without seamMutex held, so it may take that lock itself.
        s.readMetadata = [this](const QString& path) {
            ++metadataReads;
            if (beforeMetadata) beforeMetadata(path);
            return AudioLoader::loadFastMetadata(path);
        };
        // Matches the whole path string, so an entry in unlistable affects that one directory and
        // not its children. A default error_code means no error.
        s.listingError = [this](const std::filesystem::path& directory) {
            std::lock_guard lock(seamMutex);
            return unlistable.contains(QString::fromStdString(directory.string())) ? std::make_error_code(std::errc::permission_denied)
                                                                                : std::error_code();
        };
        // A path listed in identities gets the given identity, so two paths can be made to look
        // like one file or a file like a replaced one. Other paths fall through to the real
        // lookup.
        s.fileSystemId = [this](const QString& path) -> std::optional<QString> {
            {
                // The inner block releases the lock before the real file system call, so lookups
                // do not hold each other up.
                std::lock_guard lock(seamMutex);
                if (const auto it = identities.find(path); it != identities.end()) return it->second;
            }
            return fileSystemID(path);
        };
        return s;
    }

    // --- tree builder (paths relative to the temporary folder) ---
    QString at(const QString& relative) const { return pathOf(relative); }
    void mkdir(const QString& relative) { ASSERT_TRUE(QDir().mkpath(at(relative))); }
    // Writes mono 16-bit sound at 8000 Hz; the default 0.25 seconds gives 0.25 * 8000 = 2000
    // frames. A failed ASSERT in these void helpers leaves the helper, not the calling test.
    void wav(const QString& relative, double seconds = 0.25, double hz = 440) {
        QDir().mkpath(QFileInfo(at(relative)).absolutePath());
        ASSERT_TRUE(writeSound(at(relative), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, std::size_t(seconds * 8000),
                               sine(hz, 8000)));
    }
    void flac(const QString& relative) {
        QDir().mkpath(QFileInfo(at(relative)).absolutePath());
        ASSERT_TRUE(writeSound(at(relative), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, 1, 2000, sine(220, 8000)));
    }
    void text(const QString& relative, const QByteArray& content = "not audio") {
        QDir().mkpath(QFileInfo(at(relative)).absolutePath());
        QFile file(at(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    void bext(const QString& relative, const BEXTContent& content) {
        const auto written = BEXTFileCodec::write(content, std::filesystem::path(at(relative).toStdString()));
        ASSERT_TRUE(written) << written.error().description();
    }

    // Lib/ with: Ambience/Wind.WAV, Ambience/notes.txt, Drums/Kick.wav, Drums/Snare.flac,
    // Drums/Sub/Hat.wav, .hidden/Secret.wav, .Ghost.wav, readme.md and a UCS-named WAV whose
    // bext description carries other UCS values.
    static inline const QString ucsName = QStringLiteral("DOORWood_Creak Open_JD_MYLIB.wav");
    void standardTree() {
        // Wind, Secret and .Ghost use the same default tone and length, while the other sounds
        // differ in pitch, length or format.
        wav("Lib/Ambience/Wind.WAV");
        text("Lib/Ambience/notes.txt");
        wav("Lib/Drums/Kick.wav", 0.25, 60);
        flac("Lib/Drums/Snare.flac");
        wav("Lib/Drums/Sub/Hat.wav", 0.25, 3000);
        wav("Lib/.hidden/Secret.wav");
        wav("Lib/.Ghost.wav");
        text("Lib/readme.md");
        wav("Lib/" + ucsName, 0.5);
        // The file name says JD and MYLIB where the description says JD2 and LIB2, so a test can
        // tell which source a field came from. The sound is written first, because writing it
        // afterwards would replace the file.
        bext("Lib/" + ucsName, {"DOORWood Slam JD2 LIB2 take 2", "JD2", "LIB2"});
    }

    // --- running ---
    // Scans on a worker, as the jobs do, pumping the GUI thread until the end step ran.
    Result<void> scan(int64_t folderId, const QString& path) {
        // The lambda borrows folderId and path by reference. They stay alive long enough because
        // done.result() blocks until the worker has returned, even if waitFor gave up.
        const QFuture<Result<void>> done = QtConcurrent::run([&] { return hub->scanFolderAndIndex(folderId, path); });
        EXPECT_TRUE(waitFor(done));
        // Delivers events the worker posted to this thread, so their effects are visible to the
        // caller.
        QCoreApplication::processEvents();
        return done.result();
    }
    // A root row for the tree at `relative`, scanned once.
    int64_t scannedRoot(const QString& relative) {
        const int64_t root = addRoot(at(relative));
        const auto scanned = scan(root, at(relative));
        // A failed scan is recorded but the root id is still returned, so the test carries on.
        EXPECT_TRUE(scanned) << (scanned ? "" : scanned.error().description());
        return root;
    }

    // --- reading ---
    std::map<QString, int64_t> assetIds() {
        return read([](Connection& db) {
            // Keyed by file name alone: when two assets share a name, the ascending id order lets
            // the highest id win.
            std::map<QString, int64_t> ids;
            auto statement = db.cached("SELECT fileName, id FROM audioAsset ORDER BY id");
            while (statement->step()) ids[statement->row().textAt(0)] = statement->row().int64At(1);
            return ids;
        });
    }
    // Goes through assetIds(), so assets with equal names in different folders show up once; count
    // rows with countOf() when duplicates matter.
    std::set<QString> assetNames() {
        std::set<QString> names;
        for (const auto& [name, id] : assetIds()) names.insert(name);
        return names;
    }
    std::optional<Folder> folderNamed(const QString& name) {
        return read([&](Connection& db) { return FolderTable::fetchOne(db, "WHERE name = ?", name); });
    }
    std::optional<AudioAsset> assetNamed(const QString& name) {
        return read([&](Connection& db) { return AssetTable::fetchOne(db, "WHERE fileName = ?", name); });
    }
    int64_t tagAsset(int64_t assetId, const QString& title) {
        return write([&](Connection& db) {
            db.run("INSERT INTO audioTag (title, color) VALUES (?, '#ff0000')", title);
            // Read before the link row is inserted, since that insert would move the last row id
            // on.
            const int64_t tag = db.lastInsertRowId();
            db.run("INSERT INTO audioAssetTag (audioAssetId, audioTagId) VALUES (?, ?)", assetId, tag);
            return tag;
        });
    }
    // Gives an asset `chunks` chunks with their vectors and marks it vectorized: the chunk ids.
    std::vector<int64_t> vectorize(int64_t assetId, int chunks = 2) {
        return write([&](Connection& db) {
            std::vector<int64_t> ids;
            const QByteArray vector(4096, '\0');
            for (int c = 0; c < chunks; ++c) {
                db.run("INSERT INTO audioChunk (audioAssetId, segments) VALUES (?, '[[0,10]]')", assetId);
                ids.push_back(db.lastInsertRowId());
                // The vector row takes the chunk's id as its rowid, which is the key
                // remainingVectors() looks up.
                db.run("INSERT INTO vec_chunks (rowid, embedding) VALUES (?, ?)", ids.back(), vector);
            }
            db.run("UPDATE audioAsset SET isVectorized = 1 WHERE id = ?", assetId);
            return ids;
        });
    }
    // How many of these chunks still have a vector.
    int remainingVectors(const std::vector<int64_t>& chunkIds) {
        return read([&](Connection& db) {
            int remaining = 0;
            // The comparison turns each lookup into 0 or 1, so three chunks of which one lost its
            // vector add up to 2.
            for (const int64_t id : chunkIds) remaining += db.scalarInt("SELECT COUNT(*) FROM vec_chunks WHERE rowid = ?", id).value_or(0) > 0;
            return remaining;
        });
    }
    int64_t countOf(const std::string& sql, int64_t argument) {
        // A query that yields no value gives -1, which cannot be mistaken for a count of zero.
        return read([&](Connection& db) { return db.scalarInt(sql, argument).value_or(-1); });
    }
    // Counts the hub's two change signals.
    struct Signals {
        int database = 0;
        int folders = 0;
    };
    // Counting starts at the call, so call it just before the step under test. The lambdas share
    // ownership of the counters, which therefore outlive the caller's pointer for as long as the
    // connections exist.
    std::shared_ptr<Signals> watchSignals() {
        auto seen = std::make_shared<Signals>();
        QObject::connect(hub.get(), &LibraryManager::databaseChangedTriggerChanged, [seen] { ++seen->database; });
        QObject::connect(hub.get(), &LibraryManager::folderTreeChangeRequested, [seen] { ++seen->folders; });
        return seen;
    }

    std::shared_ptr<FakePicker> picker;
    // Atomic because the scan increments it on a worker while the test thread may read it.
    std::atomic<int> metadataReads{0};
    std::function<void(const QString&)> beforeMetadata;
    // Guards unlistable and identities, which the seams read during a scan; a test changing either
    // while one runs must hold it too.
    std::mutex seamMutex;
    QSet<QString> unlistable;
    std::map<QString, QString> identities;
};

} // namespace vessa::test
