// Writing tags and a bext chunk into 50 generated 20 MB WAVs through SafeMetadataWrite (copy,
// tags, check, fsync, rename, fingerprint), against the floor of any safe replace: the same
// files copied with read/write, fsynced and renamed in a plain loop (target ≤ 1.5×). A second
// case removes a tag from 1000 files through the inspector, refresh included, against a plain
// loop of the same deletes and full-text rewrites in one transaction (target ≤ 2×).
#include "DataModels/AudioAsset.h"
#include "DataModels/AudioTag.h"
#include "Features/Inspector/InspectorModel.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Library/LibraryManager.h"
#include "Services/Library/LibraryOps.h"
#include "Services/Metadata/SafeMetadataWrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "bench/BenchRatio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

using namespace vessa;

namespace {

// Two fixtures feed two pairs of benchmarks: files() holds the WAVs on disk, library() a database
// with an inspector on top, and main builds both before the runs so their setup stays out of the
// timings. The two writers replace the same paths in place, so each pass reads what the pass
// before it left there. The two removers share one set of links, which attachAll puts back with
// the clock stopped before each removal. main then divides the times of each pair and prints the
// ratios.
constexpr int kFiles = 50;
// At 4 bytes a frame this is 5,000,000 frames, about 104 s at 48 kHz; 50 such files take roughly 1
// GB of temporary space.
constexpr uint32_t kDataBytes = 20u * 1000u * 1000u;
constexpr int kTagged = 1000;

// Copies the bytes as they lie in memory, so the field is little-endian on a little-endian host:
// 48000 gives 80 BB 00 00. The explicit length keeps the zero bytes, which a plain C-string
// constructor would stop at.
std::string le32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string le16(uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); }

struct Files {
    QTemporaryDir dir;
    std::vector<std::string> paths;
    Files() {
        // A 44-byte header. The 36 counts what follows the RIFF size field before the samples: 4
        // for "WAVE", 24 for the fmt chunk and 8 for the data chunk's header. The format fields
        // must agree with each other: 2 channels of 16 bits make 4 bytes a frame and 192000 bytes
        // a second.
        std::string header = "RIFF" + le32(36 + kDataBytes) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(2) + le32(48000) +
                             le32(48000 * 4) + le16(4) + le16(16) + "data" + le32(kDataBytes);
        std::vector<char> data(kDataBytes);
        // Xorshift state: it must not be zero, or every later value would be zero too. The fixed
        // start gives the same noise on every run, and noise leaves a compressing file system
        // little to shrink.
        uint32_t x = 2463534242u;
        for (auto& b : data) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            b = static_cast<char>(x);
        }
        for (int i = 0; i < kFiles; ++i) {
            paths.push_back(dir.filePath(QStringLiteral("take %1.wav").arg(i)).toStdString());
            FILE* f = std::fopen(paths.back().c_str(), "wb");
            std::fwrite(header.data(), 1, header.size(), f);
            std::fwrite(data.data(), 1, data.size(), f);
            std::fclose(f);
        }
    }
};

// The object is never deleted, so the destructor of its QTemporaryDir never removes the folder;
// main has to do that. The first call pays for writing all the files.
Files& files() {
    static Files* f = new Files;
    return *f;
}

// The temporary file sits beside its target, so the rename stays within one file system and swaps
// the name in one step. The fsync comes before the rename so that the new name does not reach the
// disk ahead of its data. With a 1 MiB buffer an untouched file of 20,000,044 bytes takes 20
// reads, the last one short, which is why the write passes n and not the buffer size.
void BM_PlainSafeCopy(benchmark::State& state) {
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        for (const std::string& path : files().paths) {
            const std::string temp = path + ".copy-tmp";
            int in = ::open(path.c_str(), O_RDONLY);
            int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ssize_t n;
            while ((n = ::read(in, buffer.data(), buffer.size())) > 0) (void)!::write(out, buffer.data(), static_cast<size_t>(n));
            ::fsync(out);
            ::close(out);
            ::close(in);
            ::rename(temp.c_str(), path.c_str());
        }
    }
}

// The record is filled before the loop, so the timing holds the writes and the small change to
// grouping. A write that fails marks the benchmark as skipped and shows the error's text.
void BM_SafeMetadataWrite(benchmark::State& state) {
    AudioAsset record;
    record.artist = QStringLiteral("Vessa");
    record.comment = QStringLiteral("Bench");
    record.ucsCatID = QStringLiteral("DOORAntq");
    record.ucsFxName = QStringLiteral("Creak");
    record.ucsCreatorID = QStringLiteral("VSA");
    record.ucsSourceID = QStringLiteral("LIB");
    int round = 0;
    for (auto _ : state) {
        record.grouping = QStringLiteral("round %1").arg(++round);
        for (const std::string& path : files().paths)
            if (auto written = SafeMetadataWrite::write(record, path); !written) state.SkipWithError(written.error().description().c_str());
    }
}

// The lambdas capture this and the model gets a raw pointer to hub, so a Library must stay where
// it was built and hub must outlive model. The member order gives that: reverse destruction would
// take model first, then hub, then database.
struct Library {
    QTemporaryDir dir;
    std::unique_ptr<DatabaseManager> database;
    std::unique_ptr<LibraryManager> hub;
    std::unique_ptr<InspectorModel> model;
    std::vector<int64_t> ids;
    int64_t tagId = 0;
    Library() {
        auto opened = DatabaseManager::open(dir.filePath("db.sqlite"));
        if (!opened) std::exit(1);
        database = std::move(*opened);
        (void)database->dbPool().write([this](Connection& db) {
            AudioTag tag{std::nullopt, QStringLiteral("Removed"), QStringLiteral("#112233")};
            TagTable::insert(db, tag);
            // The insert fills in the id of the tag passed to it. This tag is not linked to a file
            // here; attachAll does that for each iteration.
            tagId = *tag.id;
            // Linked to every file for good, so after a removal each file still has one tag title
            // to put in its full-text row.
            AudioTag keep{std::nullopt, QStringLiteral("Kept"), QStringLiteral("#112233")};
            TagTable::insert(db, keep);
            for (int i = 0; i < kTagged; ++i) {
                AudioAsset a;
                a.fileName = QStringLiteral("f%1.wav").arg(i);
                a.fileHash = QStringLiteral("h%1").arg(i);
                a.format = QStringLiteral("WAV");
                a.dateAdded = QDateTime::currentDateTimeUtc();
                AssetTable::insert(db, a);
                ids.push_back(*a.id);
                db.run("INSERT INTO audioAssetTag (audioAssetId, audioTagId) VALUES (?, ?)", *a.id, *keep.id);
            }
        });
        hub = std::make_unique<LibraryManager>([this]() -> ConnectionPool& { return database->dbPool(); }, LibraryManagerSeams{});
        InspectorModelDependencies deps;
        deps.pool = [this]() -> ConnectionPool& { return database->dbPool(); };
        deps.library = hub.get();
        model = std::make_unique<InspectorModel>(std::move(deps));
        SearchResultFile focused;
        focused.id = ids.front();
        // The first file has the focus and all 1000 are selected. Waiting for the load this starts
        // keeps it out of the first timed removal.
        model->setInputs(focused, QSet<int64_t>(ids.begin(), ids.end()));
        wait(model->currentLoad());
    }
    // Inserts without looking for an existing link, so it counts on the previous iteration having
    // removed the tag from every file.
    void attachAll() {
        (void)database->dbPool().write([this](Connection& db) {
            for (int64_t id : ids) db.run("INSERT INTO audioAssetTag (audioAssetId, audioTagId) VALUES (?, ?)", id, tagId);
        });
    }
    // Keeps the event loop turning instead of blocking, because work queued to this thread would
    // otherwise never run and the future might never finish.
    template <typename T>
    static void wait(const QFuture<T>& future) {
        while (!future.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // One more pass delivers what was queued while the future was finishing, so that work
        // falls inside the caller's timing.
        QCoreApplication::processEvents();
    }
};

Library& library() {
    static Library* l = new Library;
    return *l;
}

void BM_RemoveTagRaw(benchmark::State& state) {
    Library& l = library();
    for (auto _ : state) {
        state.PauseTiming();
        l.attachAll();
        state.ResumeTiming();
        (void)l.database->dbPool().write([&](Connection& db) {
            // The delete must come before the titles are read back: tagTitles then finds the
            // remaining "Kept" and syncFTS writes the text without the removed tag.
            for (int64_t id : l.ids) {
                db.run("DELETE FROM audioAssetTag WHERE audioAssetId = ? AND audioTagId = ?", id, l.tagId);
                LibraryManager::syncFTS(*AssetTable::fetchOne(db, id), LibraryOps::tagTitles(db, id), db);
            }
        });
    }
}

// The links are restored off the clock as in the raw case. The wait is timed, so the events the
// removal causes on this thread count as well.
void BM_RemoveTagInspector(benchmark::State& state) {
    Library& l = library();
    for (auto _ : state) {
        state.PauseTiming();
        l.attachAll();
        state.ResumeTiming();
        Library::wait(l.model->removeTag(AudioTag{l.tagId, QStringLiteral("Removed"), QStringLiteral("#112233")}, l.ids));
    }
}

// One iteration already rewrites 50 files, about 1 GB, so the count is fixed at 1 and the
// repetitions give the spread. Real time matters here because waiting on fsync and work on other
// threads do not show in this thread's CPU time.
BENCHMARK(BM_PlainSafeCopy)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_SafeMetadataWrite)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_RemoveTagRaw)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_RemoveTagInspector)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->UseRealTime();

} // namespace

// The application object comes first because building the library already runs the event loop.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    files();
    library();
    auto t = vessa::bench::runInterleaved(argc, argv);
    // A baseline without a positive time, say one left out by a filter, drops its line and so
    // avoids a division by zero. The targets are only printed; the exit code is 0 whatever the
    // ratios are.
    if (t["BM_PlainSafeCopy"] > 0)
        std::printf("write: SafeMetadataWrite / plain safe copy = %.3f (target <= 1.5)\n", t["BM_SafeMetadataWrite"] / t["BM_PlainSafeCopy"]);
    if (t["BM_RemoveTagRaw"] > 0)
        std::printf("tag removal: inspector / raw = %.3f (target <= 2)\n", t["BM_RemoveTagInspector"] / t["BM_RemoveTagRaw"]);
    // The fixtures live until exit on purpose (their threads outlive main); their folders must not.
    QDir(files().dir.path()).removeRecursively();
    QDir(library().dir.path()).removeRecursively();
    return 0;
}
