// Loading the focused file: the resets of the previous file, the decode on a worker, the hand-over
// to the player, the duration check, both analyses in parallel, autoplay, and the insertion clip.
// Every step after a wait first checks that its load is still the current one.
#include "Features/Waveform/WaveformView.h"

#include "DesignSystem/AppColor.h"
#include "Extensions/Diagnostics.h"
#include "Extensions/Settings.h"
#include "Features/Pitch/PitchEffect.h"
#include "Features/Reverse/ReverseEffect.h"
#include "Features/Speed/SpeedEffect.h"
#include "Features/VST3/VST3Manager.h"
#include "Features/Waveform/AudioPlayerManager.h"
#include "Features/Waveform/PaneSettingsKeys.h"
#include "Features/Waveform/SpectrogramImage.h"
#include "Features/Waveform/WaveformZoomModel.h"
#include "Services/DAWInsertionContext/DAWInsertionContext.h"
#include "Services/Helper/SystemAlert.h"
#include "Services/Library/JobChain.h"
#include "Services/Visualize/AudioVisualProcessor.h"

#include <QLabel>
#include <QtConcurrent>

#include <cmath>
#include <type_traits>

namespace vessa {

// The pane hands its selection to the insertion as it is: the holder names the same range type
// without including the pane's maths.
static_assert(std::is_same_v<RangeMath::TimeRange, DAWInsertionContext::TimeRange>);

void WaveformView::loadFileData() {
    lastLoadKey_ = loadKey();
    const quint64 generation = ++loadGeneration_;
    fileOffline_ = false;
    // The analyses of a superseded load may stop early: their results are never used.
    analysisStop_.request_stop();
    analysisStop_ = std::stop_source();

    // What belonged to the previous file, always first.
    const PaneEffectServices& fx = services_.effects;
    services_.insertion->clearWaveformClip();
    fx.closeEditor();
    fx.plugins->setSelectedEffect(std::nullopt);
    fx.closeSpeedPanel();
    fx.closePitchPanel();
    fx.speed->setSettings(std::nullopt);
    fx.pitch->setSettings(std::nullopt);
    fx.reverse->setEnabled(false);

    AudioPlayerManager* player = services_.player;
    auto clearFile = [this] {
        peaks_.clear();
        spectrogramImages_.clear();
        scaledLanes_.clear();
        rawAudioBuffer_.reset();
    };
    if (selectedFileCount_ != 1 || !file_) {
        clearFile();
        player->stop();
        zoomModel_->reset(player->progress());
        isLoading_ = false;
        refreshAll();
        emit loadFinished();
        return;
    }
    player->stop();
    clearFile();
    isLoading_ = true;
    zoomModel_->reset(player->progress());
    refreshAll();

    const SearchResultFile file = *file_;
    if (!file.absoluteURL || !file.absoluteURL->isLocalFile() || !services_.rootResolves(file.bookmarkData)) {
        // A file of a local folder that is not there (its drive unplugged): the pane says which
        // folder is offline, and there is nothing to play.
        fileOffline_ = !file.bookmarkData.isEmpty();
        if (fileOffline_) offlineLine_->setText(file.offlineNotice());
        isLoading_ = false;
        refreshAll();
        emit loadFinished();
        return;
    }
    const QString path = file.absoluteURL->toLocalFile();
    const auto decode = services_.decode;
    const QFuture<Result<RawAudioBufferData>> decoded = QtConcurrent::run([decode, path] { return decode(path); });
    whenFinished(QFuture<void>(decoded), this, [this, decoded, generation, file] {
        // Superseded: the current load owns the pane, the flag included.
        if (generation != loadGeneration_) return;
        Result<RawAudioBufferData> result = decoded.result();
        if (!result) {
            const QString description = QString::fromStdString(result.error().description());
            diag::info("Failed to load file: " + description.toStdString());
            showSystemAlert(tr("Failed to Load File"), AlertStyle::critical,
                            tr("An unexpected error occurred: ") + description);
            if (generation != loadGeneration_) return;
            isLoading_ = false;
            refreshAll();
            emit loadFinished();
            return;
        }
        rawAudioBuffer_ = std::move(*result);
        updateDAWInsertionClip();
        services_.player->load(*rawAudioBuffer_);

        const double actual = rawAudioBuffer_->duration;
        // A hair of slack so that a stored 10.05 s against a decoded 10 s counts as 0.05 s off.
        if (std::abs(actual - file.duration) > kDurationTolerance + 1e-9 && file.absoluteURL) {
            // Fire and forget, on the next turn: the library re-reads the changed file.
            QMetaObject::invokeMethod(
                this,
                [refresh = services_.refreshAfterExternalModification, id = file.id,
                 path = file.absoluteURL->toLocalFile(), stale = file.duration, actual] {
                    refresh(id, path, stale, actual);
                },
                Qt::QueuedConnection);
        }

        const PcmBuffer pcm = rawAudioBuffer_->pcmBuffer;
        const std::stop_token stop = analysisStop_.get_token();
        const QFuture<PeakLanes> peaks = AudioVisualProcessor::shared().generateWaveform(pcm, kPeakTargetSamples, stop);
        const QFuture<std::vector<QImage>> images = QtConcurrent::run([pcm, stop] {
            std::vector<QImage> out;
            for (const SpectrogramMask& mask : AudioVisualProcessor::computeSpectrogram(pcm, stop))
                out.push_back(spectrogramImage(mask, AppColor::spectrogramColor()));
            return out;
        });
        whenFinished(QFuture<void>(peaks), this, [this, peaks, images, generation] {
            whenFinished(QFuture<void>(images), this, [this, peaks, images, generation] {
                if (generation != loadGeneration_ || !file_) return;
                peaks_ = peaks.result();
                spectrogramImages_ = images.result();
                scaledLanes_.clear();
                if (services_.settings->get(SettingsKeys::waveformAutoplayOnSelection)) services_.player->play();
                isLoading_ = false;
                refreshAll();
                emit loadFinished();
            });
        });
    });
}

void WaveformView::updateDAWInsertionClip() {
    const auto& selection = services_.player->activeSelection();
    if (file_ && rawAudioBuffer_ && selection)
        services_.insertion->setWaveformClip(*file_, *rawAudioBuffer_, *selection);
    else
        services_.insertion->clearWaveformClip();
}

void WaveformView::onPlayerStateChanged() {
    const auto& selection = services_.player->activeSelection();
    if (selection != lastSelection_) {
        lastSelection_ = selection;
        updateDAWInsertionClip();
        updateContent();
    }
    placePlayhead();
}

} // namespace vessa
