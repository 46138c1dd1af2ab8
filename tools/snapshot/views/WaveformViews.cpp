// Views of the waveform workspace: a generated stereo file's lanes at zoom 4 with the dB axis and
// a playhead at a quarter, and the same file's tinted spectrogram lanes with frequency labels.
#include "../SnapshotRegistry.h"

#include "DesignSystem/AppColor.h"
#include "Features/Waveform/AudioWorkspaceLayout.h"
#include "Features/Waveform/PlayheadCursorView.h"
#include "Features/Waveform/SpectrogramImage.h"
#include "Features/Waveform/WaveformShape.h"
#include "Services/Visualize/AudioVisualProcessor.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>
#include <numbers>
#include <random>

using namespace vessa;

namespace {

// Twelve seconds at 48 kHz: a rising tone with a tremolo on the left, decaying noise hits on the right.
PcmBuffer generatedStereo() {
    constexpr double rate = 48000;
    // 12 s at 48000 frames a second make 576000 frames for each channel.
    const auto frames = std::size_t(12 * rate);
    std::vector<float> left(frames), right(frames);
    // The fixed seed gives the same noise on each run, so the pictures can be compared.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-1, 1);
    double phase = 0;
    for (std::size_t n = 0; n < frames; ++n) {
        const double t = double(n) / rate;
        // The phase is summed up frame by frame because the frequency changes; multiplying the
        // current frequency by t would make the tone rise twice as fast. It goes from 200 Hz to
        // 200 + 1500 * 12 = 18200 Hz, which stays below half the sample rate, 24000 Hz.
        phase += 2 * std::numbers::pi * (200 + 1500 * t) / rate;
        // The tremolo factor swings between 0.2 and 1 once every 2 s, so the peak stays within
        // 0.7.
        left[n] = float(0.7 * std::sin(phase) * (0.6 + 0.4 * std::sin(2 * std::numbers::pi * 0.5 * t)));
        const double sinceHit = std::fmod(t, 1.5);
        // A hit starts every 1.5 s at 0.9 and fades quickly: after 0.5 s the factor is exp(-3),
        // about 0.05.
        right[n] = float(0.9 * std::exp(-sinceHit * 6) * noise(rng));
    }
    return PcmBuffer({std::move(left), std::move(right)}, rate);
}

// The lanes as the preview pane draws them, one per channel band, painting only the exposed strip.
class Lanes : public QWidget {
public:
    // Prepares shapes and images whatever the mode is; the mode only decides which of them
    // paintEvent draws. Both lists follow the channel order, so a band number serves as index into
    // either.
    Lanes(AudioWorkspaceLayout* layout, AudioDisplayMode mode) : layout_(layout), mode_(mode) {
        const PcmBuffer pcm = generatedStereo();
        auto& processor = AudioVisualProcessor::shared();
        auto peaks = processor.generateWaveform(pcm, 500);
        auto masks = processor.generateSpectrogram(pcm);
        for (auto& lane : peaks.result()) shapes_.emplace_back(std::move(lane));
        for (const auto& mask : masks.result()) images_.push_back(spectrogramImage(mask, AppColor::spectrogramColor()));
        duration_ = double(pcm.frameLength()) / pcm.sampleRate();
        playhead_ = new PlayheadCursorView(this);
    }
    double duration() const { return duration_; }
    int channels() const { return int(shapes_.size()); }

protected:
    void resizeEvent(QResizeEvent*) override {
        const auto& g = layout_->workspaceGeometry();
        // Placed again on each resize, because the position is a share of the full content width:
        // at 3600 pixels the playhead stands at 900.
        playhead_->place(0.25 * width(), PlayheadCursorView::overhang, int(g.bodyHeight) - PlayheadCursorView::overhang);
    }
    void paintEvent(QPaintEvent* event) override {
        const auto& g = layout_->workspaceGeometry();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Stops at the smaller of the two counts, so a layout with more bands than there are
        // shapes does not index past the end.
        for (int band = 0; band < g.bandCount && band < channels(); ++band) {
            const QRectF lane(0, g.bandTop(band), width(), g.bandHeight);
            if (mode_ == AudioDisplayMode::spectrogram) {
                if (std::size_t(band) < images_.size()) drawSpectrogramLane(painter, lane, images_[std::size_t(band)], event->rect());
                continue;
            }
            // The shape works in coordinates of its own lane, so the exposed area is moved up by
            // the lane's top and the finished path moved back down. With a lane top of 160, an
            // exposed y of 200 becomes 40.
            const QRectF exposed = QRectF(event->rect()).translated(0, -lane.top());
            painter.fillPath(shapes_[std::size_t(band)].path(lane.size(), exposed).translated(lane.topLeft()),
                             AppColor::waveColor());
        }
    }

private:
    // Borrowed and read on each resize and paint, so the layout has to outlive this widget.
    AudioWorkspaceLayout* layout_;
    AudioDisplayMode mode_;
    std::vector<WaveformShape> shapes_;
    std::vector<QImage> images_;
    double duration_ = 0;
    PlayheadCursorView* playhead_;
};

// The lanes are built first, since the layout takes its duration and channel count from them. The
// zoom comes last, once the content is in place, and its anchor of 0.25 is the same quarter at
// which the playhead stands.
QWidget* workspace(AudioDisplayMode mode) {
    auto* layout = new AudioWorkspaceLayout;
    auto* lanes = new Lanes(layout, mode);
    layout->setFixedSize(900, 320);
    layout->setDisplayMode(mode);
    layout->setDuration(lanes->duration());
    layout->setChannelCount(lanes->channels());
    layout->setContent(lanes);
    layout->setZoom(4, 0.25);
    return layout;
}

} // namespace

VESSA_SNAPSHOT_VIEW(waveform_layout, "waveform-layout") { return workspace(AudioDisplayMode::waveform); }

VESSA_SNAPSHOT_VIEW(waveform_layout_spectrogram, "waveform-layout-spectrogram") {
    return workspace(AudioDisplayMode::spectrogram);
}
