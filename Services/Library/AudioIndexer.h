// AudioIndexer: gives every asset waiting for vectors its audio embeddings. This part holds the
// run's arithmetic (batch size, window estimates, remaining time) and the batch step, which
// embeds windows of any files through the AudioEmbedder seam and hands each vector to its
// file's tracker.
#pragma once

#include "Extensions/VessaError.h"
#include "Services/Glap/AudioEmbedder.h"
#include "Services/Library/IndexingRunGate.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUuid>
#include <QtGlobal>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vessa {

class ConnectionPool;
class GlapAudioProcessor;
class Notifications;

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

    // Without a pool nothing is written; without a preprocessor (its creation failed) every
    // file takes the failure path of a parse.
    AudioIndexer(AudioEmbedder& embedder, IndexingRunGate& gate, ConnectionPool* pool = nullptr,
                 const GlapAudioProcessor* preprocessor = nullptr, Notifications* notifications = nullptr)
        : embedder_(embedder), gate_(gate), pool_(pool), preprocessor_(preprocessor), notifications_(notifications) {}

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

    // Embeds the batch, padded with zero windows to batchSize rows so the encoder sees one shape
    // for the whole run. Vectors go to their trackers (those no longer in `trackers` are
    // dropped); a tracker holding all its vectors moves to readyToSave. Returns the number of
    // real windows, or 0 on a stop (the batch is then dropped). On an encoder error or a short
    // output the batch and trackers are left as they were.
    // Decodes one file to 16 kHz mono and cuts it into log-mel windows. Nothing comes back on a
    // stop (before or after decoding: nothing is written), for a file that vanished since the
    // page was read (it stays waiting for a later run), and for files that cannot be used, which
    // are marked done: undecodable ones keep their waveform, silent ones store it and are
    // announced. Mark-done write errors are ignored.
    std::optional<ParsedResult> parseHeavyAudioFile(const IndexTask& task);

    Result<int> processBatch(std::vector<MemoryChunk>& batch, int batchSize, TrackerMap& trackers,
                             std::vector<std::shared_ptr<TempFileTracker>>& readyToSave);

private:
    void markDone(qint64 assetId, const std::optional<QByteArray>& waveform);

    AudioEmbedder& embedder_;
    IndexingRunGate& gate_;
    ConnectionPool* pool_;
    const GlapAudioProcessor* preprocessor_;
    Notifications* notifications_;
    // One preprocessor serves all parses; this also keeps one log-mel computation in memory.
    std::mutex preprocessorLock_;
};

} // namespace vessa
