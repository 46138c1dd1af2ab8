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
#include <optional>
#include <vector>

namespace vessa {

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

class AudioIndexer {
public:
    static constexpr int defaultBatchSize = 16;
    static constexpr int maximumBatchSize = 64;
    static constexpr int sampleRate = 16000;
    static constexpr int windowSeconds = 10;
    static constexpr int hopSeconds = 5;

    AudioIndexer(AudioEmbedder& embedder, IndexingRunGate& gate) : embedder_(embedder), gate_(gate) {}

    // The stored "audioIndexerBatchSize": absent or 0 gives 16, anything else is clamped to 1…64.
    static int batchSizeFrom(std::optional<qint64> stored);
    // The windows the log-mel front end will cut from a file of this many seconds: always at
    // least 1 and finite, whatever the stored duration (0, negative, NaN or absurd).
    static qint64 estimatedWindows(double durationSeconds);
    // Whole minutes (at least 1) left at the average rate so far; none until something was
    // embedded, when nothing remains, or when the rate is not usable.
    static std::optional<int> estimatedRemainingMinutes(qint64 processedChunks, qint64 totalChunks,
                                                        double elapsedSeconds);

    // Embeds the batch, padded with zero windows to batchSize rows so the encoder sees one shape
    // for the whole run. Vectors go to their trackers (those no longer in `trackers` are
    // dropped); a tracker holding all its vectors moves to readyToSave. Returns the number of
    // real windows, or 0 on a stop (the batch is then dropped). On an encoder error or a short
    // output the batch and trackers are left as they were.
    Result<int> processBatch(std::vector<MemoryChunk>& batch, int batchSize, TrackerMap& trackers,
                             std::vector<std::shared_ptr<TempFileTracker>>& readyToSave);

private:
    AudioEmbedder& embedder_;
    IndexingRunGate& gate_;
};

} // namespace vessa
