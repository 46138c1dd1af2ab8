// The process the kill-9 suite kills. Each mode does what the app does, on a library database
// and a folder of audio files given on the command line, through the same hub and write path:
//   prepare DB LIB          make the library: a root folder for LIB, scanned, and user data on
//                           every asset (a tag, the favourite, edited artist and comment, UCS
//                           fields on WAVs so that their bext is written, a vector)
//   scan DB LIB             rescan LIB (the suite kills it at a random moment)
//   write DB LIB ROUNDS     ROUNDS times over every asset: save an edit (the comment) to the
//                           library, then write the record into the file, basic tags on even
//                           rounds and the bext chunk of WAVs on odd ones
//   recover DB LIB          the next start: settle interrupted writes, remove stale temporary
//                           files, then rescan LIB
// A crash point (VESSA_TEST_KILL_AT) or the suite's SIGKILL ends it at any step. Once the library
// is open it prints "working" on stdout: the suite times its kills from there, so that a slow
// process start on a loaded machine does not push them past the work.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>
#include <cstdlib>

#include "DataModels/AudioAsset.h"
#include "DataModels/Folder.h"
#include "DataModels/FolderBookmarks.h"
#include "Extensions/Bookmark.h"
#include "Extensions/CrashPoint.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Library/LibraryManager.h"
#include "Services/Preprocess/AudioLoader.h"

using namespace vessa;

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "kill9_harness: %s\n", what.c_str());
    std::exit(2);
}

template <typename T>
T must(Result<T> result, const char* what) {
    if (!result) fail(std::string(what) + ": " + result.error().description());
    return std::move(*result);
}
inline void must(Result<void> result, const char* what) {
    if (!result) fail(std::string(what) + ": " + result.error().description());
}

struct Library {
    std::unique_ptr<DatabaseManager> database;
    std::unique_ptr<LibraryManager> hub;
};

Library open(const QString& databasePath) {
    Library library;
    library.database = must(DatabaseManager::open(databasePath), "opening the library");
    LibraryManagerSeams seams;
    DatabaseManager* database = library.database.get();
    seams.alert = [](const QString& title, const QString& message) {
        std::fprintf(stderr, "alert: %s: %s\n", qPrintable(title), qPrintable(message));
    };
    seams.resolveBookmark = [database](const QByteArray& bookmark) { return resolveRegularURL(bookmark, database->dbPool()); };
    seams.isSupportedAudioExtension = [](const QString& extension) {
        return AudioLoader::supportedAudioExtensions().contains(extension);
    };
    seams.checkpointPath = QFileInfo(databasePath).absolutePath() + QStringLiteral("/checkpoint.json");
    seams.isSoundModelInstalled = [] { return false; };
    library.hub = std::make_unique<LibraryManager>([database]() -> ConnectionPool& { return database->dbPool(); }, std::move(seams));
    return library;
}

int64_t rootFolder(Library& library, const QString& directory) {
    return must(library.database->dbPool().write([&](Connection& db) -> int64_t {
                    if (auto found = FolderTable::fetchOne(db, "WHERE parentId IS NULL ORDER BY id")) return *found->id;
                    Folder folder;
                    folder.name = QFileInfo(directory).fileName();
                    folder.type = FolderType::local;
                    folder.bookmarkData = makeBookmark(directory);
                    FolderTable::insert(db, folder);
                    return *folder.id;
                }),
                "the root folder");
}

void scan(Library& library, const QString& directory) {
    const int64_t root = rootFolder(library, directory);
    auto done = QtConcurrent::run([&] { return library.hub->scanFolderAndIndex(root, directory); });
    // The main thread serves the hub's queued calls until the scan ends, asleep in between: a
    // spinning loop took a core from the scan it waits for.
    QEventLoop loop;
    QFutureWatcher<decltype(done.result())> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(done);
    if (!done.isFinished()) loop.exec();
    QCoreApplication::processEvents();
    must(done.result(), "the scan");
}

void prepare(Library& library, const QString& directory) {
    scan(library, directory);
    must(library.database->dbPool().write([](Connection& db) {
             for (AudioAsset& asset : AssetTable::fetchAll(db, "ORDER BY id")) {
                 const QString id = QString::number(*asset.id);
                 db.run("INSERT INTO audioTag (title, color) VALUES (?, '#3366ff')", QStringLiteral("tag ") + id);
                 db.run("INSERT INTO audioAssetTag (audioAssetId, audioTagId) VALUES (?, ?)", *asset.id, db.lastInsertRowId());
                 asset.isFavorite = true;
                 asset.artist = QStringLiteral("Artist ") + id;
                 asset.comment = QStringLiteral("Edit ") + id + QStringLiteral(" round 0");
                 asset.genre = QStringLiteral("Foley");
                 if (asset.fileName.endsWith(QStringLiteral(".wav"), Qt::CaseInsensitive)) {
                     asset.ucsCatID = QStringLiteral("DOORWood");
                     asset.ucsFxName = QStringLiteral("Creak ") + id;
                     asset.ucsCreatorID = QStringLiteral("VSA");
                     asset.ucsSourceID = QStringLiteral("KILL");
                 }
                 asset.isVectorized = true;
                 AssetTable::update(db, asset);
                 // A chunk with its vector: an asset taken for a new file would lose them.
                 db.run("INSERT INTO audioChunk (audioAssetId, segments) VALUES (?, '[[0,10]]')", *asset.id);
                 db.run("INSERT INTO vec_chunks (rowid, embedding) VALUES (?, ?)", db.lastInsertRowId(), QByteArray(4096, '\0'));
             }
         }),
         "the user data");
}

void writeRounds(Library& library, const QString& directory, int rounds) {
    const auto ids = must(library.database->dbPool().read([](Connection& db) { return db.column("SELECT id FROM audioAsset ORDER BY id"); }),
                          "the assets");
    for (int round = 1; round <= rounds; ++round) {
        for (const QString& idText : ids) {
            const int64_t id = idText.toLongLong();
            // The user's edit is saved before the file is touched, as the inspector does.
            const AudioAsset record = must(library.database->dbPool().write([&](Connection& db) {
                                               db.run("UPDATE audioAsset SET comment = ? WHERE id = ?",
                                                      QStringLiteral("Edit ") + idText + QStringLiteral(" round ") + QString::number(round), id);
                                               return *AssetTable::fetchOne(db, id);
                                           }),
                                           "the edit");
            crashPoint("harness.edited");
            const QString path = directory + u'/' + record.fileName;
            const bool bextRound = round % 2 == 0;
            MetadataWriteParts parts{.basicTags = !bextRound, .bextWhenDue = bextRound};
            if (bextRound && !SafeMetadataWrite::isBextDue(record, std::filesystem::path(QFile::encodeName(path).toStdString())))
                parts = {.basicTags = true, .bextWhenDue = false};
            auto written = library.hub->writeMetadataIntoFile(id, record, std::filesystem::path(QFile::encodeName(path).toStdString()), parts);
            if (!written) fail("writing " + path.toStdString() + ": " + written.error().description());
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) fail("usage: kill9_harness prepare|scan|write|recover DB LIB [ROUNDS]");
    const QString mode = args[1];
    const QString directory = QDir(args[3]).absolutePath();
    Library library = open(args[2]);
    std::fputs("working\n", stdout);
    std::fflush(stdout);
    if (mode == u"prepare") {
        prepare(library, directory);
    } else if (mode == u"scan") {
        scan(library, directory);
    } else if (mode == u"write") {
        writeRounds(library, directory, args.size() > 4 ? args[4].toInt() : 1);
    } else if (mode == u"recover") {
        must(library.hub->settlePendingFileWrites(), "settling the interrupted writes");
        (void)library.hub->removeStaleTemporaryFiles();
        scan(library, directory);
    } else {
        fail("unknown mode " + mode.toStdString());
    }
    library.hub.reset();
    library.database.reset();
    return 0;
}
