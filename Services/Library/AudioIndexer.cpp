#include "Services/Library/AudioIndexer.h"

#include "Services/Preprocess/AudioLoader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vessa {

int AudioIndexer::batchSizeFrom(std::optional<qint64> stored) {
    if (!stored || *stored == 0)
        return defaultBatchSize;
    return int(std::clamp<qint64>(*stored, 1, maximumBatchSize));
}

qint64 AudioIndexer::estimatedWindows(double durationSeconds) {
    if (!std::isfinite(durationSeconds) || durationSeconds <= 0)
        return 1;
    constexpr qint64 window = qint64(windowSeconds) * sampleRate;
    constexpr qint64 hop = qint64(windowSeconds - hopSeconds) * sampleRate;
    constexpr qint64 tailMinimum = sampleRate / 2;
    // The loader never decodes more than its ceiling, so longer claims cannot give more windows.
    const double ceiling = double(AudioLoader::heavyOutputCeiling);
    const qint64 samples = qint64(std::min(std::round(durationSeconds * sampleRate), ceiling));
    if (samples <= window)
        return 1;
    const qint64 beyond = samples - window;
    return 1 + beyond / hop + (beyond % hop > tailMinimum ? 1 : 0);
}

std::optional<int> AudioIndexer::estimatedRemainingMinutes(qint64 processedChunks, qint64 totalChunks,
                                                           double elapsedSeconds) {
    if (processedChunks <= 0 || totalChunks - processedChunks <= 0)
        return std::nullopt;
    const double elapsed = std::isfinite(elapsedSeconds) ? std::max(elapsedSeconds, 0.1) : 0.1;
    const double rate = double(processedChunks) / elapsed;
    if (!std::isfinite(rate) || rate <= 0)
        return std::nullopt;
    const double minutes = std::ceil(double(totalChunks - processedChunks) / rate / 60.0);
    if (!std::isfinite(minutes))
        return std::nullopt;
    return int(std::clamp(minutes, 1.0, double(std::numeric_limits<int>::max())));
}

Result<int> AudioIndexer::processBatch(std::vector<MemoryChunk>& batch, int batchSize, TrackerMap& trackers,
                                       std::vector<std::shared_ptr<TempFileTracker>>& readyToSave) {
    if (batch.empty())
        return 0;
    if (gate_.shouldStop()) {
        batch.clear();
        return 0;
    }
    const int real = int(batch.size());
    const int frames = batch.front().frames;
    const std::size_t windowValues = std::size_t(MelBatch::melBands) * std::size_t(frames);
    for (const MemoryChunk& chunk : batch) {
        if (chunk.frames != frames || chunk.melSpectrogram.size() != windowValues)
            return std::unexpected(VessaError(VessaError::Kind::invalidArgument,
                                              "The windows of one batch differ in length."));
    }

    MelBatch mel;
    mel.batch = std::max(real, batchSize);
    mel.frames = frames;
    mel.values.assign(std::size_t(mel.batch) * windowValues, 0.0f); // padding rows stay zero
    mel.startTimes.assign(std::size_t(mel.batch), 0.0);
    for (int i = 0; i < real; ++i) {
        std::memcpy(mel.values.data() + std::size_t(i) * windowValues, batch[std::size_t(i)].melSpectrogram.data(),
                    windowValues * sizeof(float));
        mel.startTimes[std::size_t(i)] = batch[std::size_t(i)].startTime;
    }

    Result<Embeddings> embeds = embedder_.computeAudioEmbeds(mel);
    if (!embeds)
        return std::unexpected(embeds.error());
    constexpr std::size_t dim = Embeddings::kDimension;
    if (embeds->cols != dim || embeds->values.size() < std::size_t(real) * dim)
        return std::unexpected(
            VessaError(VessaError::Kind::embeddingShapeInvalid, "Audio embedding output shape is invalid."));

    for (int i = 0; i < real; ++i) {
        const MemoryChunk& chunk = batch[std::size_t(i)];
        auto found = trackers.find(chunk.tempFileId);
        if (found == trackers.end())
            continue; // the file was dropped (a stop or a failed parse); its vectors go too
        const float* row = embeds->values.data() + std::size_t(i) * dim;
        std::shared_ptr<TempFileTracker> tracker = found.value();
        tracker->collectedVectors[chunk.chunkIndex] = std::vector<float>(row, row + dim);
        if (int(tracker->collectedVectors.size()) >= tracker->expectedChunks) {
            readyToSave.push_back(tracker);
            trackers.erase(found);
        }
    }
    batch.clear();
    return real;
}

} // namespace vessa
