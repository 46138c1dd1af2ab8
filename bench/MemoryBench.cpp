// The application's resident memory on large libraries: a fresh process of this program starts
// the application as the program does (offscreen), on a generated home past the welcome flow,
// waits for the main window's first page, and reads its memory from /proc/self:
//   100k assets, 250k vector chunks: target ≤ 400 MB
//   100k assets, 1M vector chunks:   target ≤ 500 MB, also after one similar-audio search, which
//                                     maps the vector scan's file beside the database
// After the first page the targets apply to VmRSS as it is. After the search they apply to VmRSS
// less the resident pages of the file mappings of the database and of the scan's vector file: the
// scan reads every vector through its map, and page cache is what it may use (an anonymous copy
// of the vectors would show in RssAnon and is not subtracted). Both figures are printed each time.
// VESSA_MEMORY_CASES=small runs only the first library.
#include "App/ContentView.h"
#include "App/VessaApp.h"
#include "DataModels/AudioAsset.h"
#include "DataModels/Folder.h"
#include "Extensions/Bookmark.h"
#include "Extensions/Settings.h"
#include "Extensions/SettingsKeys.h"
#include "Features/SearchBar/SearchViewModel.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Library/LibraryManager.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>

#include <unistd.h>

using namespace vessa;

namespace {

constexpr int kAssets = 100'000;
constexpr int kDimensions = 1024;
constexpr const char* kChildArgument = "--child";
constexpr const char* kMark = "memory: ";

std::string loadAverage() {
    QFile file("/proc/loadavg");
    if (!file.open(QIODevice::ReadOnly)) return "unknown";
    return file.readLine().trimmed().toStdString();
}

// ---- the child: the application, measured in itself ----

// kB of one "Name:" line of /proc/self/status.
long statusKiB(const QByteArray& status, const char* name) {
    const qsizetype at = status.indexOf(QByteArray("\n") + name + ":");
    if (at < 0) return -1;
    const qsizetype end = status.indexOf('\n', at + 1);
    return status.mid(at + qsizetype(std::strlen(name)) + 2, end - at).trimmed().split(' ').value(0).toLong();
}

// The resident kB of the mappings of the database file and of the vector file beside it.
std::pair<long, long> mappedLibraryKiB(const QString& database) {
    QFile smaps("/proc/self/smaps");
    if (!smaps.open(QIODevice::ReadOnly)) return {-1, -1};
    const QByteArray databasePath = database.toUtf8();
    const QByteArray vectorPath = databasePath + "-vectors";
    long inDatabase = 0, inVectors = 0;
    long* current = nullptr;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        // A mapping's header line: "start-end perms offset dev inode   path"; its first word is
        // two hex addresses, where a field line's first word ends with a colon.
        const QByteArray first = line.left(line.indexOf(' '));
        const bool header = first.contains('-') && std::all_of(first.begin(), first.end(), [](char c) {
                                return c == '-' || std::isxdigit(static_cast<unsigned char>(c));
                            });
        if (header) {
            const QByteArray path = line.mid(line.lastIndexOf(' ') + 1);
            current = path == databasePath ? &inDatabase : path == vectorPath ? &inVectors : nullptr;
            continue;
        }
        if (current && line.startsWith("Rss:")) *current += line.mid(4).trimmed().split(' ').value(0).toLong();
    }
    return {inDatabase, inVectors};
}

void report(const char* when, const QString& database) {
    QCoreApplication::processEvents();
    QFile file("/proc/self/status");
    const QByteArray status = file.open(QIODevice::ReadOnly) ? "\n" + file.readAll() : QByteArray();
    const auto [inDatabase, inVectors] = mappedLibraryKiB(database);
    std::printf("%s%s VmRSS %ld RssAnon %ld RssFile %ld RssShmem %ld database %ld vectors %ld\n", kMark, when,
                statusKiB(status, "VmRSS"), statusKiB(status, "RssAnon"), statusKiB(status, "RssFile"),
                statusKiB(status, "RssShmem"), inDatabase, inVectors);
    std::fflush(stdout);
}

template <typename Done>
bool waitUntil(Done done) {
    QDeadlineTimer deadline(300'000);
    QTimer nudge;
    nudge.start(50);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

[[noreturn]] void runChild(int argc, char** argv, bool similar) {
    QApplication app(argc, argv);
    VessaApp::configureApplication();
    VessaApp::Options options;
    options.gate = VessaApp::standardChildren();
    VessaApp vessa(std::move(options));
    ContentView* view = nullptr;
    const bool shown = waitUntil([&] {
        if (!view && vessa.mainWindow()) view = vessa.mainWindow()->findChild<ContentView*>();
        return view && !view->searchViewModel().results().empty() && !view->searchViewModel().isSearching();
    });
    if (!shown) {
        std::printf("the first page did not come\n");
        _exit(1);
    }
    // The first frame with the page in it.
    QCoreApplication::processEvents();
    const QString database = DatabaseManager::defaultPath();
    report("first page", database);
    if (similar) {
        std::mt19937 random(5);
        std::normal_distribution<float> normal;
        QByteArray vector(kDimensions * int(sizeof(float)), '\0');
        auto* values = reinterpret_cast<float*>(vector.data());
        double norm = 0;
        for (int i = 0; i < kDimensions; ++i) {
            values[i] = normal(random);
            norm += double(values[i]) * values[i];
        }
        for (int i = 0; i < kDimensions; ++i) values[i] = float(values[i] / std::sqrt(norm));
        SearchCriteria criteria = view->searchViewModel().criteria();
        criteria.queryVectors = std::vector<QByteArray>{vector};
        criteria.similarAudioSource = SimilarAudioSource{QStringLiteral("Impact_Metal_Hit_0.wav"), std::nullopt, std::nullopt};
        criteria.searchTrigger = QUuid::createUuid();
        bool changed = false;
        QObject::connect(&view->searchViewModel(), &SearchViewModel::resultsChanged, [&] { changed = true; });
        view->searchViewModel().setCriteria(criteria);
        if (!waitUntil([&] { return changed && !view->searchViewModel().isSearching(); })) {
            std::printf("the similar-audio search did not end\n");
            _exit(1);
        }
        QCoreApplication::processEvents();
        report("similar search", database);
    }
    _exit(0);
}

// ---- the parent: the libraries, the children and the figures ----

struct Figures {
    long rss = -1, anon = -1, file = -1, shmem = -1, database = -1, vectors = -1;
};

// A home past the welcome flow with a library of kAssets assets and `chunks` vectors spread over them.
bool makeHome(const QTemporaryDir& home, int chunks) {
    const QString config = home.filePath("c/Vessa"), data = home.filePath("d/Vessa"), clips = home.filePath("Clips"),
                  sounds = home.filePath("Sounds");
    for (const QString& dir : {config, data, clips, sounds}) QDir().mkpath(dir);
    Settings settings(config + "/settings.json");
    if (!settings.setValue(SettingsKeys::hasSeenWelcome.name, true) ||
        !settings.setValue(SettingsKeys::customClipDirectoryBookmark.name, *makeBookmark(clips)))
        return false;

    auto opened = DatabaseManager::open(data + "/db.sqlite");
    if (!opened) return false;
    std::mt19937 random(17);
    std::normal_distribution<float> normal;
    QByteArray vector(kDimensions * int(sizeof(float)), '\0');
    auto* values = reinterpret_cast<float*>(vector.data());
    std::optional<int64_t> folderId;
    int chunk = 0;
    // Written in batches, so that the write-ahead log stays small beside a 4 GB table.
    constexpr int kBatch = 5'000;
    for (int from = 0; from < kAssets; from += kBatch) {
        const auto written = (*opened)->dbPool().write([&](Connection& db) {
            if (!folderId) {
                Folder folder;
                folder.name = QStringLiteral("Sounds");
                folder.bookmarkData = makeBookmark(sounds);
                FolderTable::insert(db, folder);
                folderId = folder.id;
            }
            for (int i = from; i < std::min(kAssets, from + kBatch); ++i) {
                AudioAsset asset;
                asset.fileName = QStringLiteral("Impact_Metal_Hit_%1.wav").arg(i);
                asset.fileHash = QStringLiteral("bench-%1").arg(i);
                asset.format = QStringLiteral("WAV");
                asset.duration = 1.0 + (i % 30) * 0.1;
                asset.sampleRate = 48000;
                asset.channels = 2;
                asset.bitDepth = 24;
                asset.fileSize = 288'044;
                asset.title = QStringLiteral("Metal hit %1").arg(i % 997);
                asset.ucsCatID = QStringLiteral("METLImpt");
                asset.assetType = i % 5 ? AssetType::sfx : AssetType::music;
                asset.waveformBlob = QByteArray(400, char(i % 100));
                asset.isVectorized = true;
                asset.dateAdded = QDateTime::currentDateTimeUtc().addSecs(-i);
                AssetTable::insert(db, asset);
                db.run("INSERT INTO folderAsset (folderId, audioAssetId) VALUES (?, ?)", *folderId, *asset.id);
                LibraryManager::syncFTS(asset, {}, db);
                // The chunks spread evenly: asset i holds those up to its share of the total.
                const int64_t upTo = int64_t(chunks) * (i + 1) / kAssets;
                for (; chunk < upTo; ++chunk) {
                    db.run("INSERT INTO audioChunk (audioAssetId, segments) VALUES (?, '[[0,10]]')", *asset.id);
                    double norm = 0;
                    for (int d = 0; d < kDimensions; ++d) {
                        values[d] = normal(random);
                        norm += double(values[d]) * values[d];
                    }
                    const float scale = float(1.0 / std::sqrt(norm));
                    for (int d = 0; d < kDimensions; ++d) values[d] *= scale;
                    db.run("INSERT INTO vec_chunks (rowid, embedding) VALUES (?, ?)", db.lastInsertRowId(), vector);
                }
            }
        });
        if (!written) {
            std::fprintf(stderr, "seeding failed: %s\n", written.error().description().c_str());
            return false;
        }
    }
    return bool((*opened)->dbPool().checkpoint());
}

std::vector<std::pair<std::string, Figures>> runChild(const QTemporaryDir& home, bool similar) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("c"));
    env.insert("XDG_DATA_HOME", home.filePath("d"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({kChildArgument, similar ? "similar" : "page"});
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    const bool finished = child.waitForFinished(600'000);
    if (!finished) child.kill();
    std::vector<std::pair<std::string, Figures>> out;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        if (!line.startsWith(kMark)) continue;
        const QList<QByteArray> words = line.mid(qsizetype(std::strlen(kMark))).split(' ');
        // "<when words> VmRSS n RssAnon n RssFile n RssShmem n database n vectors n"
        const qsizetype at = words.indexOf("VmRSS");
        if (at < 0 || words.size() < at + 12) continue;
        Figures f;
        f.rss = words[at + 1].toLong();
        f.anon = words[at + 3].toLong();
        f.file = words[at + 5].toLong();
        f.shmem = words[at + 7].toLong();
        f.database = words[at + 9].toLong();
        f.vectors = words[at + 11].toLong();
        out.emplace_back(words.mid(0, at).join(' ').toStdString(), f);
    }
    if (!finished || child.exitCode() != 0) std::printf("  the application did not reach its figures (exit %d)\n", child.exitCode());
    return out;
}

void printCase(const char* name, int chunks, bool similar, double targetMB) {
    QTemporaryDir home;
    std::printf("%s: %d assets, %d vector chunks\n", name, kAssets, chunks);
    std::fflush(stdout);
    QElapsedTimer made;
    made.start();
    if (!makeHome(home, chunks)) {
        std::printf("  the library could not be made\n");
        return;
    }
    const auto vectorsOnDisk = QFileInfo(home.filePath("d/Vessa/db.sqlite")).size();
    std::printf("  database file %.0f MB, made in %.0f s; load average %s\n", double(vectorsOnDisk) / 1e6, made.elapsed() / 1e3,
                loadAverage().c_str());
    std::fflush(stdout);
    for (const auto& [when, f] : runChild(home, similar)) {
        const double rss = double(f.rss) / 1024, mapped = double(f.database + f.vectors) / 1024;
        const double held = rss - mapped;
        std::printf("  after the %s: VmRSS %.0f MB (RssAnon %.0f, RssFile %.0f, RssShmem %.0f); resident in the mapped "
                    "database %.0f MB, in the vector file %.0f MB\n",
                    when.c_str(), rss, double(f.anon) / 1024, double(f.file) / 1024, double(f.shmem) / 1024,
                    double(f.database) / 1024, double(f.vectors) / 1024);
        if (when == "similar search")
            std::printf("    VmRSS less those page-cache pages %.0f MB (target ≤ %.0f MB: %s); VmRSS itself %.0f MB\n", held,
                        targetMB, held <= targetMB ? "met" : "missed", rss);
        else
            std::printf("    VmRSS %.0f MB (target ≤ %.0f MB: %s); less those page-cache pages %.0f MB\n", rss, targetMB,
                        rss <= targetMB ? "met" : "missed", held);
    }
    std::printf("  load average %s\n", loadAverage().c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 2 && std::strcmp(argv[1], kChildArgument) == 0) runChild(argc, argv, std::strcmp(argv[2], "similar") == 0);
    QCoreApplication app(argc, argv);
    std::printf("memory: the application offscreen on generated libraries. After the first page the targets apply "
                "to VmRSS; after a similar-audio search to VmRSS less the resident pages mapped from the database and "
                "the vector file (page cache, which the scan reads its vectors through). Both are printed.\n");
    printCase("100k assets", 250'000, false, 400);
    if (qEnvironmentVariable("VESSA_MEMORY_CASES") != QLatin1String("small")) printCase("1M chunks", 1'000'000, true, 500);
    return 0;
}
