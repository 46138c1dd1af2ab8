#include "Services/Library/AudioIndexer.h"

#include "Extensions/Diagnostics.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Helper/Notifications.h"
#include "Services/Preprocess/AudioLoader.h"
#include "Services/Preprocess/GlapAudioProcessor.h"

#include <QFileInfo>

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

std::vector<std::vector<double>> AudioIndexer::mergedSegments(std::vector<std::pair<double, double>> timeSegments) {
    std::stable_sort(timeSegments.begin(), timeSegments.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::vector<double>> merged;
    for (const auto& [start, end] : timeSegments) {
        if (!merged.empty() && start <= merged.back()[1])
            merged.back()[1] = std::max(merged.back()[1], end);
        else
            merged.push_back({start, end});
    }
    return merged;
}

void AudioIndexer::markDone(qint64 assetId, const std::optional<QByteArray>& waveform) {
    if (!pool_)
        return;
    // Errors are ignored: the asset stays waiting, and the run does not try it again.
    (void)pool_->write([&](Connection& db) {
        if (waveform) {
            auto statement = db.cached("UPDATE audioAsset SET isVectorized = 1, waveformBlob = ? WHERE id = ?");
            if (waveform->isNull())
                statement->bindAll(nullptr, int64_t(assetId));
            else
                statement->bindAll(*waveform, int64_t(assetId));
            statement->run();
        } else {
            auto statement = db.cached("UPDATE audioAsset SET isVectorized = 1 WHERE id = ?");
            statement->bindAll(int64_t(assetId));
            statement->run();
        }
    });
}

std::optional<ParsedResult> AudioIndexer::parseHeavyAudioFile(const IndexTask& task) {
    if (gate_.shouldStop())
        return std::nullopt;
    const std::string name = task.fileName.toStdString();
    if (!preprocessor_) {
        diag::failure("Heavy parse failed, the file may be damaged or of an unsupported format: " +
                      task.url.toStdString());
        markDone(task.assetId, std::nullopt);
        return std::nullopt;
    }
    Result<AudioLoader::HeavyAudio> audio = AudioLoader::loadHeavySamplesAndWaveform(task.url, sampleRate);
    if (!audio) {
        // A file that is gone (an unmounted volume, a move) is not damaged: it waits for a later run.
        if (!QFileInfo::exists(task.url))
            return std::nullopt;
        diag::failure("Heavy parse failed, the file may be damaged or of an unsupported format: " +
                      task.url.toStdString());
        markDone(task.assetId, std::nullopt);
        return std::nullopt;
    }
    if (gate_.shouldStop())
        return std::nullopt;

    std::optional<MelBatch> mel;
    {
        std::lock_guard lock(preprocessorLock_);
        mel = preprocessor_->calculateLogMel(audio->samples, windowSeconds, hopSeconds);
    }
    std::vector<float>().swap(audio->samples); // only the windows and the waveform are kept
    const QByteArray waveform = audio->waveform;
    if (!mel) {
        diag::warning("Volume too low, vectorising skipped: " + name);
        markDone(task.assetId, waveform);
        if (notifications_)
            notifications_->postAudioAssetsUpdated({task.assetId});
        return std::nullopt;
    }
    const std::size_t rows = std::size_t(std::max(mel->batch, 0));
    const std::size_t n = std::min(rows, mel->startTimes.size());
    if (mel->startTimes.size() < rows)
        diag::warning("Window and time-stamp counts differ, truncated: " + name);
    if (n == 0) {
        diag::warning("Abnormal window count, vectorising skipped: " + name);
        markDone(task.assetId, waveform);
        return std::nullopt;
    }

    ParsedResult parsed;
    parsed.tempFileId = QUuid::createUuid();
    parsed.tracker = std::make_shared<TempFileTracker>();
    parsed.tracker->task = task;
    parsed.tracker->expectedChunks = int(n);
    parsed.tracker->startTimes.assign(mel->startTimes.begin(), mel->startTimes.begin() + std::ptrdiff_t(n));
    parsed.tracker->waveform = waveform;
    const std::size_t windowValues = std::size_t(MelBatch::melBands) * std::size_t(mel->frames);
    parsed.chunks.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        MemoryChunk chunk;
        chunk.tempFileId = parsed.tempFileId;
        chunk.chunkIndex = int(i);
        chunk.startTime = mel->startTimes[i];
        // An unknown stored duration (0 or not finite) must not give windows that end before they start.
        const double end = chunk.startTime + windowSeconds;
        chunk.endTime = std::isfinite(task.duration) && task.duration > chunk.startTime ? std::min(task.duration, end) : end;
        chunk.frames = mel->frames;
        const float* window = mel->window(int(i));
        chunk.melSpectrogram.assign(window, window + windowValues);
        parsed.chunks.push_back(std::move(chunk));
    }
    return parsed;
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
