#include "Services/Library/AudioIndexer.h"

#include "DataModels/AssetStore.h"
#include "DataModels/AudioAsset.h"
#include "DataModels/AudioChunk.h"
#include "DataModels/ChunkStore.h"
#include "DataModels/IdList.h"
#include "Extensions/Diagnostics.h"
#include "Extensions/Settings.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Helper/Notifications.h"
#include "Services/Library/JobChain.h"
#include "Services/Library/LibraryManager.h"
#include "Services/Library/LibraryOps.h"
#include "Services/Metadata/AssetTypeClassifier.h"
#include "Services/Metadata/UCSManager.h"
#include "Services/Preprocess/AppModelFiles.h"
#include "Services/Preprocess/AudioLoader.h"
#include "Services/Preprocess/GlapAudioProcessor.h"
#include "Services/Preprocess/SemanticClusterer.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <nlohmann/json.hpp>

namespace vessa {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Waits for the gate's answer, then frees the encoder when a run was stopped. Runs on whichever
// thread ends the run (or at once), so the caller never blocks.
QFuture<void> releasingAfter(QFuture<bool> stopped, AudioEmbedder& embedder) {
    return stopped.then(QtFuture::Launch::Sync, [&embedder](bool wasRunning) {
        if (!wasRunning)
            return;
        embedder.releaseAudioModel();
        diag::info("🗑️ Audio model released");
    });
}

AudioEmbedder& sharedEmbedder() {
    static GlapAudioEmbedder embedder(GlapModel::shared());
    return embedder;
}


} // namespace

AudioIndexer::AudioIndexer(AudioEmbedder& embedder, IndexingRunGate& gate, ConnectionPool* pool,
                           const GlapAudioProcessor* preprocessor, Notifications* notifications,
                           AudioIndexerServices services)
    : embedder_(embedder), gate_(gate), pool_(pool), preprocessor_(preprocessor), notifications_(notifications),
      services_(std::move(services)), parsePool_(std::make_unique<QThreadPool>()) {
    parsePool_->setMaxThreadCount(parallelParses);
    if (services_.textEmbedder)
        classifier_ = std::make_unique<AssetTypeClassifier>(*services_.textEmbedder);
}

AudioIndexer::~AudioIndexer() { parsePool_->waitForDone(); }

IndexingRunGate& AudioIndexer::lifecycleGate() {
    static IndexingRunGate gate;
    return gate;
}

AudioIndexer& AudioIndexer::shared() {
    static AudioIndexer* const instance = [] {
        const GlapAudioProcessor* preprocessor = nullptr;
        try {
            preprocessor = new GlapAudioProcessor(appModelFiles());
        } catch (const VessaException& error) {
            // Every file of every run then takes the failure path.
            diag::failure("The log-mel front end could not be created: " + error.description());
        }
        AudioIndexerServices services;
        services.hub = &LibraryManager::shared();
        services.textEmbedder = &GlapModel::shared();
        services.ucs = &UCSManager::shared();
        return new AudioIndexer(sharedEmbedder(), lifecycleGate(), &DatabaseManager::shared().dbPool(), preprocessor,
                                &Notifications::shared(), std::move(services));
    }();
    return *instance;
}

QFuture<void> AudioIndexer::stopCurrentIndexingRun() {
    return releasingAfter(lifecycleGate().requestCurrentRunStop(), sharedEmbedder());
}

QFuture<void> AudioIndexer::prepareForAppTermination() {
    return releasingAfter(lifecycleGate().requestTermination(), sharedEmbedder());
}

void AudioIndexer::installOn(IndexingPipeline& pipeline) {
    pipeline.stopCurrentIndexingRun = [] { return stopCurrentIndexingRun(); };
    pipeline.startPendingVectorRun = [] { return shared().startInBackground(); };
}

QFuture<void> AudioIndexer::stopCurrentRun() { return releasingAfter(gate_.requestCurrentRunStop(), embedder_); }

QFuture<void> AudioIndexer::prepareForTermination() { return releasingAfter(gate_.requestTermination(), embedder_); }

QFuture<void> AudioIndexer::startInBackground() {
    auto run = [this] {
        // The pool thread goes back to other tasks (a search page among them) afterwards: it gets
        // its own priority back. Qt cannot set "inherit" on a running thread, so a thread that
        // never had one of its own returns to normal.
        QThread* thread = QThread::currentThread();
        const QThread::Priority before = thread->priority();
        thread->setPriority(QThread::LowPriority);
        const Result<void> outcome = processPendingVectors();
        thread->setPriority(before == QThread::InheritPriority ? QThread::NormalPriority : before);
        if (!outcome) // the starter has nothing to do with it: the run has already cleaned up
            diag::warning("Vector indexing ended with an error: " + outcome.error().description());
        if (afterBackgroundRun) afterBackgroundRun();
    };
    LibraryManager* hub = services_.hub;
    if (!hub)
        return QtConcurrent::run(std::move(run));
    // A hub on its way out gets no new run.
    if (hub->closing())
        return finishedFuture();
    // The run uses the hub to its end: the hub's destructor stops it and waits for it.
    return QtConcurrent::run(hub->trackWorker(std::move(run)));
}

bool AudioIndexer::shouldStop() const {
    return gate_.shouldStop() || (services_.hub && services_.hub->closing());
}

int AudioIndexer::batchSize() const {
    if (services_.storedBatchSize)
        return batchSizeFrom(services_.storedBatchSize());
    return batchSizeFrom(Settings::shared().find(SettingsKeys::audioIndexerBatchSize));
}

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
    (void)pool_->write([&](Connection& db) { AssetStore::markVectorized(db, assetId, waveform); });
}

std::optional<ParsedResult> AudioIndexer::parseHeavyAudioFile(const IndexTask& task) {
    if (shouldStop())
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
    if (afterDecode)
        afterDecode(task);
    if (shouldStop())
        return std::nullopt;

    // The log-mel is computed a few windows at a time straight into the chunks, so a long file
    // never holds its samples, a whole-file mel tensor and the chunks at once.
    constexpr std::size_t slice = 32;
    std::vector<MemoryChunk> chunks;
    std::vector<double> startTimes;
    bool silent = false;
    {
        std::lock_guard lock(preprocessorLock_);
        const std::optional<MelWindows> windows = preprocessor_->selectWindows(audio->samples, windowSeconds, hopSeconds);
        const QUuid tempFileId = QUuid::createUuid();
        if (windows) {
            chunks.reserve(windows->starts.size());
            for (std::size_t first = 0; first < windows->starts.size(); first += slice) {
                MelWindows part;
                part.windowLength = windows->windowLength;
                part.starts.assign(windows->starts.begin() + std::ptrdiff_t(first),
                                   windows->starts.begin() + std::ptrdiff_t(std::min(first + slice, windows->starts.size())));
                const MelBatch mel = preprocessor_->melForWindows(audio->samples, part);
                const std::size_t windowValues = std::size_t(MelBatch::melBands) * std::size_t(mel.frames);
                const std::size_t rows = std::min(std::size_t(std::max(mel.batch, 0)), mel.startTimes.size());
                for (std::size_t i = 0; i < rows; ++i) {
                    MemoryChunk chunk;
                    chunk.tempFileId = tempFileId;
                    chunk.chunkIndex = int(chunks.size());
                    chunk.startTime = mel.startTimes[i];
                    // An unknown stored duration (0 or not finite) must not give windows that end before they start.
                    const double end = chunk.startTime + windowSeconds;
                    chunk.endTime = std::isfinite(task.duration) && task.duration > chunk.startTime
                                        ? std::min(task.duration, end)
                                        : end;
                    chunk.frames = mel.frames;
                    const float* window = mel.window(int(i));
                    chunk.melSpectrogram.assign(window, window + windowValues);
                    startTimes.push_back(chunk.startTime);
                    chunks.push_back(std::move(chunk));
                }
                if (rows < std::size_t(std::max(mel.batch, 0)))
                    diag::warning("Window and time-stamp counts differ, truncated: " + name);
            }
        }
        silent = !windows;
    }
    std::vector<float>().swap(audio->samples); // only the windows and the waveform are kept
    const QByteArray waveform = audio->waveform;
    if (silent) {
        diag::warning("Volume too low, vectorising skipped: " + name);
        markDone(task.assetId, waveform);
        if (notifications_)
            notifications_->postAudioAssetsUpdated({task.assetId});
        return std::nullopt;
    }
    const std::size_t n = chunks.size();
    if (n == 0) {
        diag::warning("Abnormal window count, vectorising skipped: " + name);
        markDone(task.assetId, waveform);
        return std::nullopt;
    }
    ParsedResult parsed;
    parsed.tempFileId = chunks.front().tempFileId;
    parsed.tracker = std::make_shared<TempFileTracker>();
    parsed.tracker->task = task;
    parsed.tracker->expectedChunks = int(n);
    parsed.tracker->startTimes = std::move(startTimes);
    parsed.tracker->waveform = waveform;
    parsed.chunks = std::move(chunks);
    return parsed;
}

Result<int> AudioIndexer::processBatch(std::vector<MemoryChunk>& batch, int batchSize, TrackerMap& trackers,
                                       std::vector<std::shared_ptr<TempFileTracker>>& readyToSave) {
    if (batch.empty())
        return 0;
    if (shouldStop()) {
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


// ---------------------------------------------------------------------------------------------
// The run

struct AudioIndexer::Run {
    int batchSize = defaultBatchSize;
    int processedFiles = 0;
    qint64 processedChunks = 0;
    qint64 totalChunks = 0;
    Clock::time_point startTime = Clock::now();
    // Assets handed to parsing in this run and folders that did not resolve: left out of later
    // pages, so each asset is tried at most once and the page loop always moves on.
    QSet<qint64> triedAssets;
    QSet<qint64> unresolvedFolders;
    // Of the current group.
    std::vector<MemoryChunk> pendingChunks;
    TrackerMap trackers;
    std::vector<std::shared_ptr<TempFileTracker>> readyToSave;
    Clock::time_point publishedAt = Clock::now();
    int sincePublished = 0;
};

void AudioIndexer::publish(std::function<void(LibraryManager&)> change) {
    LibraryManager* hub = services_.hub;
    if (!hub)
        return;
    // Queued and never awaited: the order of one poster is kept, and a GUI thread waiting for a
    // stop can never deadlock against the run. Posted to the hub itself, so a change still queued
    // when the hub goes is dropped with it instead of running on a freed hub.
    QMetaObject::invokeMethod(
        hub,
        [hub, change = std::move(change)] {
            try {
                change(*hub);
            } catch (...) { // an update is never worth the process
                diag::failure("An indexing progress update failed");
            }
        },
        Qt::QueuedConnection);
}

void AudioIndexer::publishRunEnd(bool bumpTriggers) {
    publish([bumpTriggers](LibraryManager& hub) {
        IndexingProgressState& progress = *hub.progressState();
        progress.setEstimatedAIIndexingMinutes(std::nullopt);
        progress.setIsVectorIndexingActive(false);
        // A paused run keeps its row ("paused") and the library busy until the user continues.
        if (!progress.isVectorIndexingPaused()) {
            progress.setCurrentTaskName(QString());
            hub.setIsIndexing(false);
        }
        if (bumpTriggers) {
            hub.renewDatabaseChangedTrigger();
            hub.notifyFolderTreeChanged();
        }
    });
}

void AudioIndexer::releaseEncoder() {
    embedder_.releaseAudioModel();
    diag::info("🗑️ Audio model released");
}

Result<void> AudioIndexer::prepareClassifier() {
    if (!classifier_)
        return {};
    return classifier_->initEmbed();
}

Result<void> AudioIndexer::processPendingVectors() {
    if (!gate_.claim()) {
        diag::info("ℹ️ Vector indexing already running, duplicate start skipped");
        return {};
    }
    for (;;) {
        const Result<void> outcome = runOnce();
        if (!outcome) {
            gate_.end();
            return outcome;
        }
        // A start skipped while this run was active goes round once more, so assets imported
        // as it finished still get their vectors.
        if (gate_.finish())
            return {};
    }
}

Result<void> AudioIndexer::runOnce() {
    if (!pool_ || !services_.hub)
        return std::unexpected(VessaError(VessaError::Kind::invalidArgument, "The indexer has no library to index."));
    Run run;
    run.batchSize = batchSize();

    const auto readDurations = [this] {
        return pool_->read([](Connection& db) { return AssetStore::pendingDurations(db); });
    };
    Result<std::vector<double>> durations = readDurations();
    if (!durations)
        return std::unexpected(durations.error());
    if (durations->empty()) {
        // Nothing waits, so nothing is held back by a missing model any longer.
        publish([](LibraryManager& hub) { hub.progressState()->setVectorIndexingBlocker(QString()); });
        return {};
    }
    if (!embedder_.isInstalled()) {
        // Nothing is touched: the assets wait for the model. The starter may have set the
        // library busy, so its reset is still due; the sidebar's row stays to say why.
        publish([](LibraryManager& hub) {
            hub.progressState()->setVectorIndexingBlocker(soundModelNotInstalledMessage());
        });
        publishRunEnd(false);
        return std::unexpected(VessaError::modelNotInstalled());
    }
    // An asset with no folder link at all can never be located; left waiting, the pending count
    // would never reach zero.
    const Result<int64_t> linkless = pool_->write([](Connection& db) { return AssetStore::settleLinklessPending(db); });
    if (!linkless) {
        publishRunEnd(false);
        return std::unexpected(linkless.error());
    }
    if (*linkless > 0) {
        durations = readDurations();
        if (!durations || durations->empty()) {
            publishRunEnd(true);
            return durations ? Result<void>() : std::unexpected(durations.error());
        }
    }
    for (double duration : *durations)
        run.totalChunks += estimatedWindows(duration);
    run.startTime = Clock::now();
    const int total = int(std::min<std::size_t>(durations->size(), std::size_t(std::numeric_limits<int>::max())));
    publish([total](LibraryManager& hub) {
        IndexingProgressState& progress = *hub.progressState();
        hub.setIsIndexing(true);
        progress.setCurrentTaskName(taskText(progressAt(LibraryJobStep::vectorIndexing)));
        progress.setTotalFileCount(total);
        progress.setEstimatedAIIndexingMinutes(std::nullopt);
        progress.setIsVectorIndexingActive(true);
        progress.setIsVectorIndexingPaused(false);
        progress.setIndexedFileCount(0);
        progress.setVectorIndexingBlocker(QString());
    });

    Result<void> outcome = prepareClassifier();
    if (outcome)
        outcome = processPages(run);
    if (outcome)
        diag::success("Vectors of " + std::to_string(run.processedFiles) + " files processed");
    releaseEncoder();
    publishRunEnd(true);
    return outcome;
}

Result<void> AudioIndexer::processPages(Run& run) {
    struct PageRow {
        qint64 assetId;
        QString fileName;
        double duration;
        qint64 folderId;
        QByteArray fileHash;
    };
    for (;;) {
        if (shouldStop())
            return {};
        const std::string tried = jsonIdArray(run.triedAssets);
        const std::string folders = jsonIdArray(run.unresolvedFolders);
        Result<std::vector<PageRow>> page = pool_->read([&](Connection& db) {
            std::vector<PageRow> rows;
            for (AssetStore::PendingRow& row : AssetStore::pendingPage(db, tried, folders))
                rows.push_back({row.id, std::move(row.fileName), row.duration, row.folderId, std::move(row.fileHash)});
            return rows;
        });
        if (!page)
            return std::unexpected(page.error());
        if (onPageRead)
            onPageRead(int(page->size()));
        if (page->empty())
            return {};

        // Locate the page's folders in one read.
        QList<qint64> folderIds;
        for (const PageRow& row : *page)
            if (!folderIds.contains(row.folderId))
                folderIds.push_back(row.folderId);
        LibraryManager& hub = *services_.hub;
        Result<QHash<qint64, PhysicalURL>> located = pool_->read([&](Connection& db) {
            QHash<qint64, PhysicalURL> found;
            for (qint64 id : folderIds)
                if (std::optional<PhysicalURL> url = hub.resolvePhysicalURL(id, db))
                    found.insert(id, *url);
            return found;
        });
        if (!located)
            return std::unexpected(located.error());

        // Tasks grouped by root, rows in query order, one task per asset however many local
        // links it has on the page.
        std::vector<std::pair<QString, std::vector<IndexTask>>> groups;
        QSet<qint64> tasked;
        QList<qint64> unresolved;
        for (const PageRow& row : *page) {
            const auto where = located->constFind(row.folderId);
            if (where == located->constEnd()) {
                if (!unresolved.contains(row.folderId))
                    unresolved.push_back(row.folderId);
                continue;
            }
            if (tasked.contains(row.assetId))
                continue;
            tasked.insert(row.assetId);
            IndexTask task;
            task.assetId = row.assetId;
            task.fileName = row.fileName;
            task.duration = row.duration;
            task.fileHash = row.fileHash;
            const QString folder = QDir::cleanPath(where->url);
            task.url = folder + u'/' + row.fileName;
            QString parent = QFileInfo(QDir::cleanPath(where->rootURL)).path();
            QString relative = folder;
            if (relative.startsWith(parent))
                relative.remove(0, parent.size());
            while (relative.startsWith(u'/'))
                relative.remove(0, 1);
            task.folderPath = relative;
            auto group = std::find_if(groups.begin(), groups.end(),
                                      [&](const auto& g) { return g.first == where->rootURL; });
            if (group == groups.end()) {
                groups.push_back({where->rootURL, {}});
                group = std::prev(groups.end());
            }
            group->second.push_back(std::move(task));
        }
        if (!unresolved.isEmpty()) {
            // A folder that does not resolve is left out of later pages, so its assets are
            // settled now: those with no local folder link at all (collection-only) can never be
            // located and are marked done; one with a local link whose root does not resolve (an
            // unmounted volume) keeps waiting for a run after the volume returns.
            const std::string ids = jsonIdArray(unresolved);
            const Result<void> marked = pool_->write([&](Connection& db) { AssetStore::settleUnlocatablePending(db, ids); });
            if (!marked)
                return std::unexpected(marked.error());
            for (qint64 id : unresolved)
                run.unresolvedFolders.insert(id);
        }

        for (auto& [root, tasks] : groups) {
            if (shouldStop())
                break;
            Result<void> done = processGroup(run, tasks);
            if (!done)
                return done;
        }
    }
}

Result<void> AudioIndexer::embedPending(Run& run, bool all) {
    while (!run.pendingChunks.empty() && (all || run.pendingChunks.size() >= std::size_t(run.batchSize))) {
        if (shouldStop()) {
            run.pendingChunks.clear();
            return {};
        }
        const std::size_t take = std::min(run.pendingChunks.size(), std::size_t(run.batchSize));
        std::vector<MemoryChunk> batch(std::make_move_iterator(run.pendingChunks.begin()),
                                       std::make_move_iterator(run.pendingChunks.begin() + std::ptrdiff_t(take)));
        run.pendingChunks.erase(run.pendingChunks.begin(), run.pendingChunks.begin() + std::ptrdiff_t(take));
        const Result<int> embedded = processBatch(batch, run.batchSize, run.trackers, run.readyToSave);
        if (!embedded)
            return std::unexpected(embedded.error());
        run.processedChunks += *embedded;
        const std::optional<int> minutes =
            estimatedRemainingMinutes(run.processedChunks, run.totalChunks, secondsSince(run.startTime));
        publish([minutes](LibraryManager& hub) { hub.progressState()->setEstimatedAIIndexingMinutes(minutes); });
    }
    return {};
}

Result<void> AudioIndexer::processGroup(Run& run, std::vector<IndexTask>& tasks) {
    run.pendingChunks.clear();
    run.trackers.clear();
    run.readyToSave.clear();

    // Finished parses, in completion order.
    struct Finished {
        std::size_t index;
        Result<std::optional<ParsedResult>> parsed;
    };
    struct Queue {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<Finished> items;
    };
    auto queue = std::make_shared<Queue>();

    std::size_t next = 0;
    int inFlight = 0;
    qint64 windowsInFlight = 0;
    bool stopped = false;
    std::optional<VessaError> failure;

    // Starts parses while fewer than four run and the windows they will bring, with those
    // waiting for a batch, stay within the budget; a file above it starts only when nothing
    // else is in flight, so it runs alone.
    const auto startParses = [&] {
        while (next < tasks.size() && inFlight < parallelParses && !stopped && !failure) {
            const qint64 estimate = estimatedWindows(tasks[next].duration);
            const qint64 held = windowsInFlight + qint64(run.pendingChunks.size());
            if (inFlight > 0 && held + estimate > services_.windowBudget)
                return;
            if (shouldStop()) {
                stopped = true;
                return;
            }
            const std::size_t index = next++;
            run.triedAssets.insert(tasks[index].assetId);
            ++inFlight;
            windowsInFlight += estimate;
            const IndexTask task = tasks[index];
            QThreadPool* pool = parsePool_.get();
            pool->start([this, queue, index, task] {
                Finished done{index, std::optional<ParsedResult>()};
                try {
                    done.parsed = parseHeavyAudioFile(task);
                } catch (const VessaException& error) {
                    done.parsed = std::unexpected(static_cast<const VessaError&>(error));
                } catch (const std::exception& error) {
                    done.parsed = std::unexpected(VessaError(VessaError::Kind::generic, error.what()));
                }
                std::lock_guard lock(queue->mutex);
                queue->items.push_back(std::move(done));
                queue->ready.notify_one();
            });
        }
    };

    run.publishedAt = Clock::now();
    run.sincePublished = 0;
    startParses();
    while (inFlight > 0) {
        Finished done;
        {
            std::unique_lock lock(queue->mutex);
            queue->ready.wait(lock, [&] { return !queue->items.empty(); });
            done = std::move(queue->items.front());
            queue->items.pop_front();
        }
        --inFlight;
        const IndexTask& task = tasks[done.index];
        windowsInFlight -= estimatedWindows(task.duration);
        if (failure)
            continue; // draining the parses still running before the error is returned
        if (!done.parsed) {
            failure = done.parsed.error();
            continue;
        }
        bool keep = true;
        if (stopped || shouldStop()) {
            stopped = true;
            keep = false; // counted, but its windows are dropped
        }
        ++run.processedFiles;
        ++run.sincePublished;
        if (run.sincePublished > 4 || secondsSince(run.publishedAt) > 0.1) {
            const int files = run.processedFiles;
            publish([files](LibraryManager& hub) { hub.progressState()->setIndexedFileCount(files); });
            run.sincePublished = 0;
            run.publishedAt = Clock::now();
        }
        std::optional<ParsedResult>& parsed = *done.parsed;
        const qint64 actual = parsed ? qint64(parsed->chunks.size()) : 0;
        run.totalChunks = std::max(run.totalChunks - estimatedWindows(task.duration) + actual, run.processedChunks);
        if (keep && parsed) {
            run.trackers.insert(parsed->tempFileId, parsed->tracker);
            run.pendingChunks.insert(run.pendingChunks.end(), std::make_move_iterator(parsed->chunks.begin()),
                                     std::make_move_iterator(parsed->chunks.end()));
            parsed.reset();
            if (Result<void> embedded = embedPending(run, false); !embedded) {
                failure = embedded.error();
                continue;
            }
            if (run.readyToSave.size() >= flushThreshold && !shouldStop()) {
                if (Result<void> flushed = flushToDatabase(run.readyToSave, {}); !flushed) {
                    failure = flushed.error();
                    continue;
                }
                run.readyToSave.clear();
            }
        }
        startParses();
    }
    if (failure)
        return std::unexpected(*failure);

    if (stopped || shouldStop()) {
        // Embedded but unflushed files stay waiting and are parsed again by a later run.
        run.pendingChunks.clear();
        run.trackers.clear();
        run.readyToSave.clear();
        return {};
    }
    if (Result<void> embedded = embedPending(run, true); !embedded)
        return embedded;
    if (!run.readyToSave.empty() && !shouldStop()) {
        if (Result<void> flushed = flushToDatabase(run.readyToSave, {}); !flushed)
            return flushed;
    }
    run.readyToSave.clear();
    run.trackers.clear();
    return {};
}

// ---------------------------------------------------------------------------------------------
// The flush

Result<void> AudioIndexer::flushToDatabase(const std::vector<std::shared_ptr<TempFileTracker>>& ready,
                                           const std::function<bool()>& shouldStop) {
    // The run passes no stop test: a stop request must not interrupt a flush that has begun.
    const auto stopping = [&] { return shouldStop && shouldStop(); };
    if (ready.empty() || stopping() || !pool_)
        return {};

    Result<QHash<qint64, AudioAsset>> rows = pool_->read([&](Connection& db) {
        QHash<qint64, AudioAsset> found;
        for (const auto& tracker : ready)
            if (std::optional<AudioAsset> asset = AssetStore::fetchOne(db, tracker->task.assetId))
                found.insert(tracker->task.assetId, std::move(*asset));
        return found;
    });
    if (!rows)
        return std::unexpected(rows.error());

    struct Prepared {
        qint64 assetId;
        QString fileHash; // as the run read it; another value means an external edit came in
        AudioAsset asset;
        std::vector<SemanticCluster> clusters;
        QByteArray waveform;
    };
    std::vector<Prepared> prepared;
    constexpr std::size_t dim = Embeddings::kDimension;
    for (const auto& tracker : ready) {
        if (stopping())
            return {};
        const auto row = rows->constFind(tracker->task.assetId);
        if (row == rows->constEnd())
            continue;
        const QString fileHash =
            tracker->task.fileHash.isEmpty() ? row->fileHash : QString::fromUtf8(tracker->task.fileHash);
        if (row->fileHash != fileHash)
            continue;
        std::vector<std::vector<float>> vectors;
        std::vector<double> startTimes;
        for (int i = 0; i < tracker->expectedChunks; ++i) {
            const auto vector = tracker->collectedVectors.find(i);
            if (std::size_t(i) >= tracker->startTimes.size() || vector == tracker->collectedVectors.end() ||
                vector->second.size() != dim)
                continue;
            vectors.push_back(vector->second);
            startTimes.push_back(tracker->startTimes[std::size_t(i)]);
        }
        if (vectors.empty())
            continue;
        Result<std::vector<SemanticCluster>> clusters = SemanticClusterer::qualityThresholdClustering(
            vectors, startTimes, tracker->task.duration, double(windowSeconds));
        if (!clusters || clusters->empty()) {
            if (!clusters)
                diag::warning("Clustering failed, the file stays waiting: " + tracker->task.fileName.toStdString() +
                              ": " + clusters.error().description());
            continue;
        }
        AudioAsset asset = *row;
        if (services_.ucs)
            services_.ucs->autofillUCS(asset, tracker->task.folderPath, false, nullptr, std::nullopt, true);
        Embeddings centres(clusters->size(), dim);
        for (std::size_t c = 0; c < clusters->size(); ++c)
            std::copy_n((*clusters)[c].centerVector.begin(), std::min(dim, (*clusters)[c].centerVector.size()),
                        centres.row(c));
        if (classifier_)
            classifier_->classifyAsset(asset, &centres);
        prepared.push_back({tracker->task.assetId, fileHash, std::move(asset), std::move(*clusters), tracker->waveform});
    }
    if (prepared.empty())
        return {};
    if (betweenFlushReadAndWrite)
        betweenFlushReadAndWrite();

    Result<QList<qint64>> stored = pool_->write([&](Connection& db) {
        QList<qint64> ids;
        for (const Prepared& file : prepared) {
            // Decided inside the transaction: a row deleted or refreshed since the read is skipped.
            const std::optional<QString> current = AssetStore::fileHashOf(db, file.assetId);
            if (!current || *current != file.fileHash)
                continue;
            for (const SemanticCluster& cluster : file.clusters) {
                AudioChunk chunk;
                chunk.audioAssetId = file.assetId;
                chunk.segments = mergedSegments(cluster.timeSegments);
                const std::vector<std::uint8_t> blob = embeddingBlob(cluster.centerVector.data());
                ChunkStore::insertWithVector(db, chunk,
                                             QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size())));
            }
            // Only what the indexer owns; everything else stays as others left it.
            const std::optional<QByteArray> waveform =
                file.waveform.isEmpty() ? std::nullopt : std::optional<QByteArray>(file.waveform);
            AssetStore::storeIndexedFields(db, file.assetId, waveform, file.asset);
            // Filled UCS fields must reach the full-text rows too, or text search never finds them.
            if (std::optional<AudioAsset> written = AssetStore::fetchOne(db, file.assetId))
                LibraryManager::syncFTS(*written, LibraryOps::tagTitles(db, file.assetId), db);
            ids.push_back(file.assetId);
        }
        return ids;
    });
    if (!stored)
        return std::unexpected(stored.error());
    if (!stored->isEmpty() && notifications_)
        notifications_->postAudioAssetsUpdated(*stored);
    return {};
}

} // namespace vessa
