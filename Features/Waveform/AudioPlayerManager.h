// The preview player: plays the loaded file, or its selected range, once or looping, through at
// most one effect, and publishes the playhead. GUI-thread object; the device work runs on one
// engine thread behind AudioOutput. Play sessions are a 64-bit counter: renders, completions and
// playhead checks of an older session do nothing.
#pragma once

#include "Features/Effects/EffectChoice.h"
#include "Features/Waveform/AudioOutput.h"
#include "Services/Preprocess/PcmBuffer.h"
#include "Services/Preprocess/RawAudioBufferData.h"

#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vessa {

using TimeRange = std::pair<double, double>; // closed, seconds of the source

class AudioPlayerManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY stateChanged)
    Q_PROPERTY(double duration READ duration NOTIFY stateChanged)
    Q_PROPERTY(double currentTime READ currentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(double progress READ progress NOTIFY currentTimeChanged)
    Q_PROPERTY(bool isLooping READ isLooping WRITE setLooping NOTIFY stateChanged)
    Q_PROPERTY(float volume READ volume WRITE setVolume NOTIFY stateChanged)
public:
    using OutputFactory = std::function<std::unique_ptr<AudioOutput>()>;
    using Renderer = std::function<EffectRender(const EffectChoice&, const PcmBuffer&)>;

    static AudioPlayerManager& shared();
    // `outputs` picks the output at each load (default: the null output when there is no device).
    explicit AudioPlayerManager(OutputFactory outputs = {}, QObject* parent = nullptr);
    ~AudioPlayerManager() override;

    bool isPlaying() const { return isPlaying_; }
    double duration() const { return duration_; }
    double currentTime() const { return currentTime_; }
    double progress() const { return duration_ > 0 ? currentTime_ / duration_ : 0; }
    bool isLooping() const { return isLooping_; }
    float volume() const { return volume_; }
    const std::optional<TimeRange>& activeSelection() const { return activeSelection_; }
    // False once a load found no output device (the preview then runs on the silent output),
    // until a later load finds one.
    bool outputAvailable() const { return outputAvailable_; }

    void setLooping(bool looping);
    void setVolume(float volume);
    void setActiveSelection(std::optional<TimeRange> selection);

    void load(const RawAudioBufferData& audio);
    void play();
    void pause();
    // Blocks until the engine thread has stopped the output.
    void stop();
    void togglePlayPause();
    void seek(double seconds);

    // One playhead update (the 16 ms timer calls it).
    void updatePlaybackProgress();

    // What renders a segment (default: renderWithFallback) and what chooses the effect (default:
    // EffectChoice::current); tests replace them.
    void setRenderer(Renderer renderer) { renderer_ = std::move(renderer); }
    void setEffectChooser(std::function<EffectChoice()> chooser) { chooser_ = std::move(chooser); }
    // The session whose buffer the output plays (0 for none); for tests.
    quint64 scheduledSession() const { return scheduledSession_.load(); }
    quint64 playSession() const { return playSession_; }

signals:
    void stateChanged();
    void currentTimeChanged();

private:
    struct SpeedMapping { double start, s0, s1, segDur; };
    struct ReverseMapping { double segEnd, segDur; };

    void setCurrentTime(double seconds);
    void schedulePlayback(const PcmBuffer& buffer, quint64 session);
    void handlePlaybackCompletion(quint64 session);
    void applyRender(quint64 session, const EffectChoice& choice, const EffectRender& result, double start, double end,
                     std::size_t segmentFrames);
    void startTimer();
    void stopTimer();
    void runOnEngine(std::function<void()> work, bool wait);

    OutputFactory outputs_;
    Renderer renderer_;
    std::function<EffectChoice()> chooser_;
    QThread engineThread_;
    QObject* engineContext_ = nullptr;
    std::shared_ptr<AudioOutput> output_;
    bool outputAvailable_ = true;

    PcmBuffer buffer_;
    double duration_ = 0;
    std::optional<TimeRange> activeSelection_;
    bool isLooping_ = false;
    bool isPlaying_ = false;
    double currentTime_ = 0;
    float volume_ = 1.0f;
    double seekTimeOffset_ = 0;
    quint64 playSession_ = 1;
    std::atomic<quint64> scheduledSession_{0};
    double previewTailSeconds_ = 0;
    double playingRate_ = 0;
    std::optional<SpeedMapping> speedMapping_;
    std::optional<ReverseMapping> reverseMapping_;
    QTimer* timer_ = nullptr;
};

} // namespace vessa
