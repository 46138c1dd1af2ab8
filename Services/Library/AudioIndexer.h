// AudioIndexer: gives every asset waiting for vectors its audio embeddings. One call of
// processPendingVectors() is one run: it reads the waiting assets page by page, parses up to four
// files at a time on a private pool (decode to 16 kHz mono, log-mel windows), embeds the windows
// in fixed-shape batches through the AudioEmbedder seam, and stores clusters, vectors, type and
// UCS fields a few files at a time. The run blocks its own (worker) thread and reaches the GUI
// thread only by queued hops, so it never waits for the GUI and the GUI never waits for it.
#pragma once

#include "Extensions/VessaError.h"
#include "Services/Glap/AudioEmbedder.h"
#include "Services/Library/IndexingRunGate.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QString>
#include <QUuid>
#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class QThreadPool;

namespace vessa {

class AssetTypeClassifier;
class ConnectionPool;
class GlapAudioProcessor;
class LibraryManager;
class Notifications;
class TextEmbedder;
class UCSManager;
struct IndexingPipeline;

// What a run needs beyond the parse and batch steps. Without a hub a run cannot locate files and
// fails; without a text embedder the classifier falls back to its metadata rules.
struct AudioIndexerServices {
    LibraryManager* hub = nullptr;           // progress, change signals, folder locations
    TextEmbedder* textEmbedder = nullptr;    // the classifier's prompts
    const UCSManager* ucs = nullptr;         // fills empty UCS fields from UCS file names
    // The stored batch size (SettingsKeys::audioIndexerBatchSize); empty reads Settings::shared().
    std::function<std::optional<qint64>()> storedBatchSize;
    // Windows a run lets into memory at once (parses in flight, by estimate, plus windows
    // waiting for a batch); about 256 KiB each. A file above it is parsed alone.
    qint64 windowBudget = 2048;
};

// One waiting asset at one located folder.
struct IndexTask {
    qint64 assetId = 0;
    QString url;        // the file's absolute path
    QString folderPath; // the folder below its root's parent, without a leading "/"
    double duration = 0; // seconds, as stored in the asset row
    QString fileName;
    QByteArray fileHash; // as read with the page, so a flush can tell an external edit
};

// One 10 s analysis window of a parsed file.
struct MemoryChunk {
    QUuid tempFileId;   // the parse it came from
    int chunkIndex = 0; // among the file's usable windows, from 0
    double startTime = 0;
    double endTime = 0; // min(stored duration, start + 10)
    int frames = 0;     // log-mel frames of the window
    std::vector<float> melSpectrogram; // [MelBatch::melBands, frames], row-major
};

// Collects the vectors of one parsed file until all its windows are embedded.
struct TempFileTracker {
    IndexTask task;
    int expectedChunks = 0;
    std::vector<double> startTimes;
    std::map<int, std::vector<float>> collectedVectors;
    QByteArray waveform;
};

using TrackerMap = QHash<QUuid, std::shared_ptr<TempFileTracker>>;

// A parsed file: its windows in order and the tracker that will collect their vectors.
struct ParsedResult {
    QUuid tempFileId;
    std::shared_ptr<TempFileTracker> tracker;
    std::vector<MemoryChunk> chunks;
};

class AudioIndexer {
public:
    static constexpr int defaultBatchSize = 16;
    static constexpr int maximumBatchSize = 64;
    static constexpr int sampleRate = 16000;
    static constexpr int windowSeconds = 10;
    static constexpr int hopSeconds = 5;
    static constexpr int pageSize = 500;
    static constexpr int parallelParses = 4;
    static constexpr std::size_t flushThreshold = 8;

    // Without a pool nothing is written; without a preprocessor (its creation failed) every
    // file takes the failure path of a parse.
    AudioIndexer(AudioEmbedder& embedder, IndexingRunGate& gate, ConnectionPool* pool = nullptr,
                 const GlapAudioProcessor* preprocessor = nullptr, Notifications* notifications = nullptr,
                 AudioIndexerServices services = {});
    ~AudioIndexer();
    AudioIndexer(const AudioIndexer&) = delete;
    AudioIndexer& operator=(const AudioIndexer&) = delete;

    // The app's indexer: the shared model, database, catalogue, hub and the process-wide gate.
    // Created on first use (from any thread), never freed.
    static AudioIndexer& shared();
    // The process-wide gate: shared() and the static stop operations use it.
    static IndexingRunGate& lifecycleGate();
    // The app's stop for a pause or a folder removal, and its stop for quitting (after which no
    // run starts again). Each finishes once the active run has ended and the encoder has been
    // released, or at once when no run is active. Never blocks the caller.
    static QFuture<void> stopCurrentIndexingRun();
    static QFuture<void> prepareForAppTermination();
    // Points the hub's pipeline stop and start at the shared indexer (looked up when called).
    static void installOn(IndexingPipeline& pipeline);

    // One run to its end; blocks the calling thread, which must not be the GUI thread. Returns
    // normally when the run finished, was stopped or was skipped (another run holds the gate);
    // otherwise the first error of a step, after the end-of-run steps. The gate is released
    // before it returns.
    Result<void> processPendingVectors();
    // The same stops as above, on this indexer's gate and encoder.
    QFuture<void> stopCurrentRun();
    QFuture<void> prepareForTermination();
    // Runs processPendingVectors() on a worker, its error ignored (the run has cleaned up). The
    // hub tracks the worker: destroying the hub stops the run and waits for it to end.
    QFuture<void> startInBackground();

    // The stored "audioIndexerBatchSize": absent or 0 gives 16, anything else is clamped to 1…64.
    static int batchSizeFrom(std::optional<qint64> stored);
    // The windows the log-mel front end will cut from a file of this many seconds: always at
    // least 1 and finite, whatever the stored duration (0, negative, NaN or absurd).
    static qint64 estimatedWindows(double durationSeconds);
    // Whole minutes (at least 1) left at the average rate so far; none until something was
    // embedded, when nothing remains, or when the rate is not usable.
    static std::optional<int> estimatedRemainingMinutes(qint64 processedChunks, qint64 totalChunks,
                                                        double elapsedSeconds);

    // A cluster's time segments as an audioChunk stores them: sorted by start (stable), and a
    // segment starting at or before the end of the last kept one extends it instead of adding
    // one, so no two stored segments overlap or touch.
    static std::vector<std::vector<double>> mergedSegments(std::vector<std::pair<double, double>> timeSegments);

    // Decodes one file to 16 kHz mono and cuts it into log-mel windows. Nothing comes back on a
    // stop (before or after decoding: nothing is written), for a file that vanished since the
    // page was read (it stays waiting for a later run), and for files that cannot be used, which
    // are marked done: undecodable ones keep their waveform, silent ones store it and are
    // announced. Mark-done write errors are ignored.
    std::optional<ParsedResult> parseHeavyAudioFile(const IndexTask& task);

    // Embeds the batch, padded with zero windows to batchSize rows so the encoder sees one shape
    // for the whole run. Vectors go to their trackers (those no longer in `trackers` are
    // dropped); a tracker holding all its vectors moves to readyToSave. Returns the number of
    // real windows, or 0 on a stop (the batch is then dropped). On an encoder error or a short
    // output the batch and trackers are left as they were.
    Result<int> processBatch(std::vector<MemoryChunk>& batch, int batchSize, TrackerMap& trackers,
                             std::vector<std::shared_ptr<TempFileTracker>>& readyToSave);

    // Embeds the classifier's prompts unless they are there; a run does this before its pages.
    Result<void> prepareClassifier();
    // Stores the ready files: clusters their vectors, fills empty UCS fields from the file name,
    // classifies the type, then in one write transaction inserts one chunk and one vector per
    // cluster and marks each asset done, writing only isVectorized, waveformBlob, assetType
    // (while unknown) and the UCS fields (while empty), so edits made meanwhile survive. A file
    // whose asset is gone, or whose fileHash changed since its page was read, is skipped. When
    // shouldStop reports a stop during preparation nothing is written. Posts
    // "audioAssetsUpdated" with the stored ids in ready-list order. A database error rolls the
    // whole flush back and is returned.
    Result<void> flushToDatabase(const std::vector<std::shared_ptr<TempFileTracker>>& ready,
                                 const std::function<bool()>& shouldStop);

    // Tests: after every page query, with its row count (on the run's thread); between a file's
    // decoding and its log-mel (on a parse thread); between a flush's read and its write; as the
    // last step of a background run (on its thread).
    std::function<void(int rows)> onPageRead;
    std::function<void(const IndexTask&)> afterDecode;
    std::function<void()> betweenFlushReadAndWrite;
    std::function<void()> afterBackgroundRun;

private:
    struct Run;
    // One pass over the waiting assets, from the batch size to the end-of-run steps.
    Result<void> runOnce();
    Result<void> processPages(Run& run);
    Result<void> processGroup(Run& run, std::vector<IndexTask>& tasks);
    Result<void> embedPending(Run& run, bool all);
    // The gate asks for a stop, or the hub is going (its destructor waits for the run).
    bool shouldStop() const;
    void publish(std::function<void(LibraryManager&)> change);
    void publishRunEnd(bool bumpTriggers);
    void releaseEncoder();
    int batchSize() const;
    void markDone(qint64 assetId, const std::optional<QByteArray>& waveform);

    AudioEmbedder& embedder_;
    IndexingRunGate& gate_;
    ConnectionPool* pool_;
    const GlapAudioProcessor* preprocessor_;
    Notifications* notifications_;
    AudioIndexerServices services_;
    std::unique_ptr<AssetTypeClassifier> classifier_;
    std::unique_ptr<QThreadPool> parsePool_; // the run's four parse threads
    // One preprocessor serves all parses; this also keeps one log-mel computation in memory.
    std::mutex preprocessorLock_;
};

} // namespace vessa
