// "Search Similar Audio": the range as 16 kHz mono through the indexer's own resampler, log-mel
// windows, the audio encoder and the clustering, all on a worker; then six writes of the search
// criteria on the GUI thread. Only the newest search writes.
#include "Features/Waveform/WaveformView.h"

#include "Extensions/Diagnostics.h"
#include "Features/SearchBar/SearchViewModel.h"
#include "Services/Glap/AudioEmbedder.h"
#include "Services/Glap/GlapModel.h"
#include "Services/Helper/SystemAlert.h"
#include "Services/Library/JobChain.h"
#include "Services/Preprocess/AppModelFiles.h"
#include "Services/Preprocess/GlapAudioProcessor.h"
#include "Services/Preprocess/MonoResampler.h"
#include "Services/Preprocess/SemanticClusterer.h"

#include <QPromise>
#include <QtConcurrent>

#include <cmath>
#include <cstring>

namespace vessa {

namespace {

// What the worker hands to the GUI thread. A default outcome is the quiet one: the search ends
// with no alert and no change to the criteria.
struct SimilarOutcome {
    std::optional<std::vector<QByteArray>> vectors; // none: nothing to search
    std::optional<QString> alert;                   // the failure to show
    bool modelMissing = false;                      // the sound model is not installed
};

constexpr int kQueryRate = 16000;

// Runs on the worker and gets all it needs as arguments, so it reads no member of the view. Each
// stage feeds the next, and a stage with nothing to pass on returns an empty outcome. Only a
// preprocessor that throws and a failed embedding carry an alert text.
SimilarOutcome computeQueryVectors(const PcmBuffer& pcm, RangeMath::TimeRange range,
                                   const std::shared_ptr<AudioEmbedder>& embedder,
                                   const std::function<std::unique_ptr<GlapAudioProcessor>()>& makePreprocessor) {
    const double rate = pcm.sampleRate();
    // Checked before any arithmetic: std::clamp lets a NaN through, and converting one to
    // std::size_t below would be undefined.
    if (rate <= 0 || !std::isfinite(range.first) || !std::isfinite(range.second)) return {};
    // Frames truncated toward zero; a range past the buffer's end is cut there.
    const double frames = double(pcm.frameLength());
    // At 44100 Hz a range of 0.5 to 1.25 s becomes frames 22050 to 55125.
    const double s = std::clamp(std::trunc(range.first * rate), 0.0, frames);
    const double e = std::clamp(std::trunc(range.second * rate), 0.0, frames);
    // Catches an empty range, a reversed one and one that lies wholly past the end, where both
    // ends are cut to the same frame.
    if (e <= s) return {};
    const auto samples = MonoResampler::resample(pcm, std::size_t(s), std::size_t(e), kQueryRate);
    if (!samples) {
        // A resampling failure goes to the log only; the user sees no alert for it.
        diag::info("Resampling failed: " + samples.error().description());
        return {};
    }
    std::unique_ptr<GlapAudioProcessor> preprocessor;
    // Exceptions are turned into alert text here. One that left the worker would be stored in the
    // future and thrown again by result() on the GUI thread.
    try {
        preprocessor = makePreprocessor();
    } catch (const VessaException& error) {
        return {std::nullopt, QString::fromStdString(error.description())};
    } catch (const std::exception& error) {
        return {std::nullopt, QString::fromUtf8(error.what())};
    }
    if (!preprocessor) return {};
    const auto mel = preprocessor->calculateLogMel(*samples, 10, 5);
    // Without at least one window there is nothing to encode.
    if (!mel || mel->batch < 1) return {};
    const auto embeddings = embedder->computeAudioEmbeds(*mel);
    if (!embeddings)
        return {std::nullopt, QString::fromStdString(embeddings.error().description()),
                embeddings.error().is(VessaError::Kind::modelNotInstalled)};
    // The clustering gets only a full matrix of the expected width, so that rows × cols really
    // covers the values.
    if (embeddings->rows == 0 || embeddings->cols != Embeddings::kDimension ||
        embeddings->values.size() != embeddings->rows * embeddings->cols)
        return {};
    const auto clusters = SemanticClusterer::qualityThresholdClustering(*embeddings, mel->startTimes,
                                                                        range.second - range.first, 10);
    if (!clusters || clusters->empty()) return {};
    // One query vector per cluster: its centre as raw floats in the machine's byte order, four
    // bytes each where float is 32 bits. QByteArray copies them, so they outlive `clusters`.
    std::vector<QByteArray> vectors;
    for (const SemanticCluster& cluster : *clusters)
        vectors.emplace_back(reinterpret_cast<const char*>(cluster.centerVector.data()),
                             qsizetype(cluster.centerVector.size() * sizeof(float)));
    return {std::move(vectors), std::nullopt};
}

} // namespace

// Call it on the GUI thread, since it changes members without a lock. The returned future finishes
// once the result has been handled, and also when there was no audio, the search failed or a newer
// one replaced it, so it says nothing about success.
QFuture<void> WaveformView::searchSimilarAudio(RangeMath::TimeRange range) {
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> finished = done->future();
    if (!rawAudioBuffer_) {
        done->finish();
        return finished;
    }
    // Numbers the searches. If search 2 starts while 1 is running, the counter is 2 when 1 comes
    // back, and its result is dropped. The older worker is not stopped.
    const quint64 search = ++similarGeneration_;
    // Made at the first search and kept in the services, so later searches share the same
    // embedder.
    if (!services_.embedder) services_.embedder = std::make_shared<GlapAudioEmbedder>(GlapModel::shared());
    // The buffer and the file name are taken now, so that loading another file during the search
    // cannot mix its name with these vectors.
    const PcmBuffer pcm = rawAudioBuffer_->pcmBuffer;
    const QString fileName = file_ ? file_->displayName() : QString();
    // The worker captures its inputs but not `this`; members are touched again only in the handler
    // below.
    const QFuture<SimilarOutcome> outcome =
        QtConcurrent::run([pcm, range, embedder = services_.embedder, make = services_.makePreprocessor] {
            return computeQueryVectors(pcm, range, embedder, make);
        });
    whenFinished(QFuture<void>(outcome), this, [this, outcome, search, fileName, range, done] {
        const SimilarOutcome result = outcome.result();
        if (search == similarGeneration_) {
            // Must come before the alert test: a missing model also fills `alert`, and would
            // otherwise show as an unexpected error.
            if (result.modelMissing) {
                showSystemAlert(soundModelNotInstalledTitle(), AlertStyle::informational, soundModelNotInstalledMessage());
            } else if (result.alert) {
                showSystemAlert(tr("Failed to Compute Audio Vector"), AlertStyle::critical,
                                tr("An unexpected error occurred: ") + *result.alert);
            } else if (result.vectors && searchViewModel_) {
                // Each its own write, in this order: the search model reacts to every one.
                SearchViewModel& model = *searchViewModel_;
                model.updateCriteria([](SearchCriteria& c) { c.text = QString(); });
                model.updateCriteria([&](SearchCriteria& c) { c.queryVectors = *result.vectors; });
                model.updateCriteria([&](SearchCriteria& c) {
                    c.similarAudioSource = SimilarAudioSource{fileName, range.first, range.second};
                });
                model.updateCriteria([](SearchCriteria& c) { c.sortOption = SortOption::bestMatch; });
                model.updateCriteria([](SearchCriteria& c) { c.isAscending = false; });
                // Written last, when the vectors, the source and the sort order are in place. The
                // new id differs every time, so even a repeated search changes the criteria.
                model.updateCriteria([](SearchCriteria& c) { c.searchTrigger = QUuid::createUuid(); });
            }
        }
        // Outside the generation test, so that a replaced search still completes the future its
        // caller holds.
        done->finish();
    });
    return finished;
}

} // namespace vessa
