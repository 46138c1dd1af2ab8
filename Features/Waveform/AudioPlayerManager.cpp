/*
 * Turns transport calls into numbered play sessions. play() cuts the selected segment, has a
 * chosen effect rendered off the GUI thread, and schedulePlayback() hands the buffer to the output
 * on the engine thread, which shares scheduledSession_ with the GUI thread. A timer then converts
 * the output's frame count to a source position, through the speed or reverse mapping if one is
 * set, and publishes it. load() has to come first, since it supplies both buffer and output.
 */
#include "Features/Waveform/AudioPlayerManager.h"

#include "Extensions/Diagnostics.h"
#include "Features/Waveform/QtAudioOutput.h"

#include <QMediaDevices>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

namespace vessa {

namespace {


} // namespace

AudioPlayerManager& AudioPlayerManager::shared() {
    static auto* player = new AudioPlayerManager;
    return *player;
}

AudioPlayerManager::AudioPlayerManager(OutputFactory outputs, QObject* parent)
    : QObject(parent), outputs_(std::move(outputs)) {
    renderer_ = [](const EffectChoice& choice, const PcmBuffer& segment) {
        return renderWithFallback(choice, segment, QStringLiteral("playback"));
    };
    chooser_ = [] { return EffectChoice::current(); };
    engineContext_ = new QObject;
    engineContext_->moveToThread(&engineThread_);
    engineThread_.setObjectName(QStringLiteral(VESSA_APP_ID ".playerQueue"));
    engineThread_.start(QThread::TimeCriticalPriority);
}

AudioPlayerManager::~AudioPlayerManager() {
    runOnEngine([output = output_] { if (output) output->stop(); }, true);
    QMetaObject::invokeMethod(engineContext_, [ctx = engineContext_] { delete ctx; }, Qt::QueuedConnection);
    engineThread_.quit();
    engineThread_.wait();
}

void AudioPlayerManager::runOnEngine(std::function<void()> work, bool wait) {
    // Work runs in the order posted, which the callers rely on. Waiting from the engine thread
    // itself would deadlock.
    QMetaObject::invokeMethod(engineContext_, std::move(work), wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

void AudioPlayerManager::setCurrentTime(double seconds) {
    currentTime_ = seconds;
    emit currentTimeChanged();
}

void AudioPlayerManager::setLooping(bool looping) {
    isLooping_ = looping;
    emit stateChanged();
}

void AudioPlayerManager::setVolume(float volume) {
    volume_ = volume;
    // The lambda's own reference keeps this output alive until the work has run, even if load()
    // replaces output_ first.
    if (auto output = output_) runOnEngine([output, volume] { output->setVolume(volume); }, false);
    emit stateChanged();
}

void AudioPlayerManager::setActiveSelection(std::optional<TimeRange> selection) {
    if (selection && (!std::isfinite(selection->first) || !std::isfinite(selection->second))) return;
    activeSelection_ = selection;
    emit stateChanged();
}

void AudioPlayerManager::load(const RawAudioBufferData& audio) {
    // Comes before the assignments because it zeroes duration_ and empties buffer_. It also clears
    // the selection.
    stop();
    duration_ = audio.duration;
    buffer_ = audio.pcmBuffer;
    // The output is picked again at each load: a device may have come or gone.
    std::shared_ptr<AudioOutput> output;
    if (outputs_) {
        output = outputs_();
    } else if (const QAudioDevice device = QMediaDevices::defaultAudioOutput(); !device.isNull()) {
        // Made on the engine thread, where the sink lives and is destroyed.
        runOnEngine([&output, device] {
            // Capturing output by reference works because the call blocks until it is set. The
            // last reference may be dropped on the GUI thread, so the deleter posts the deletion
            // to the object's own thread.
            auto* qt = new QtAudioOutput(device);
            output = std::shared_ptr<AudioOutput>(qt, [](AudioOutput* o) {
                auto* object = static_cast<QtAudioOutput*>(o);
                QMetaObject::invokeMethod(object, [object] { delete object; }, Qt::QueuedConnection);
            });
        }, true);
    }
    outputAvailable_ = output != nullptr;
    if (!output) {
        diag::warning("no audio output device: preview is silent");
        output = std::make_shared<NullAudioOutput>();
    }
    // Queued even when already on the GUI thread: NullAudioOutput calls this from inside
    // updatePlaybackProgress(), and the completion then runs after that update has returned.
    output->finished = [this](quint64 session) {
        QMetaObject::invokeMethod(this, [this, session] { handlePlaybackCompletion(session); }, Qt::QueuedConnection);
    };
    const float volume = volume_;
    runOnEngine([output, volume] { output->setVolume(volume); }, true);
    output_ = output;
    emit stateChanged();
}

void AudioPlayerManager::play() {
    if (buffer_.isEmpty() || !(buffer_.sampleRate() > 0)) return;
    double start = seekTimeOffset_;
    const double end = activeSelection_ ? activeSelection_->second : duration_;
    // With a selection of 2 to 5 s, an offset of 5, where a finished pass leaves it, or of 1
    // starts again at 2.
    if (activeSelection_ && (start < activeSelection_->first || start >= activeSelection_->second)) {
        start = seekTimeOffset_ = activeSelection_->first;
        setCurrentTime(start);
    }
    const double rate = buffer_.sampleRate();
    const auto length = double(buffer_.frameLength());
    const double startFrame = std::clamp(std::trunc(start * rate), 0.0, length);
    // The lower limit is startFrame, so the length below cannot go negative. At 44100 Hz, 0.5 to 2
    // s gives frames 22050 to 88200, the last one excluded.
    const double endFrame = std::clamp(std::trunc(end * rate), startFrame, length);
    if (!(endFrame > startFrame)) return;

    // Only the heard segment is copied, one block per channel.
    std::vector<std::vector<float>> planes(static_cast<std::size_t>(buffer_.channelCount()));
    for (int c = 0; c < buffer_.channelCount(); ++c) {
        const auto in = buffer_.channel(c).subspan(std::size_t(startFrame), std::size_t(endFrame - startFrame));
        planes[std::size_t(c)].assign(in.begin(), in.end());
    }
    const PcmBuffer segment(std::move(planes), rate, buffer_.channelMask());

    const quint64 session = ++playSession_;
    isPlaying_ = true;
    startTimer();
    emit stateChanged();
    previewTailSeconds_ = 0;
    const EffectChoice choice = chooser_();
    if (choice.isNone()) {
        speedMapping_.reset();
        reverseMapping_.reset();
        schedulePlayback(segment, session);
        return;
    }
    // Copied here so that the worker touches no member and setRenderer() can replace renderer_
    // meanwhile. then(this, ...) brings the result back to this object's thread.
    const Renderer renderer = renderer_;
    QtConcurrent::run([renderer, choice, segment] { return renderer(choice, segment); })
        .then(this, [this, session, choice, start, end, frames = segment.frameLength()](EffectRender result) {
            applyRender(session, choice, result, start, end, frames);
        });
}

void AudioPlayerManager::applyRender(quint64 session, const EffectChoice& choice, const EffectRender& result, double start,
                                     double end, std::size_t segmentFrames) {
    if (session != playSession_) return; // paused, stopped, seeked or restarted meanwhile
    const bool builtin = !std::holds_alternative<VST3Effect>(choice.effect);
    if (!result.rendered) {
        if (builtin) {
            speedMapping_.reset();
            reverseMapping_.reset();
        }
        schedulePlayback(result.buffer, session);
        return;
    }
    const double rate = result.buffer.sampleRate();
    const double wet = double(result.buffer.frameLength()) / rate;
    // Divides the source's frames by the result's rate, so it holds while the renderer keeps the
    // rate. At 48000 Hz, 192000 frames in and 216000 out give a tail of 4.5 - 4 = 0.5 s.
    const double dry = double(segmentFrames) / rate;
    const double tail = std::max(0.0, wet - dry);
    if (const auto* speed = std::get_if<SpeedEffectSettings>(&choice.effect)) {
        previewTailSeconds_ = tail;
        speedMapping_ = SpeedMapping{start, speed->startSpeed, speed->effectiveEnd(), dry};
        reverseMapping_.reset();
        diag::info(QString::asprintf("\U0001F3A7 [speed] %s (%s): %.2fs -> %.2fs", speed->menuTitle().toUtf8().constData(),
                                     speed->preservePitch ? "pitch preserved" : "tape", dry, wet)
                       .toStdString());
    } else if (std::holds_alternative<ReverseEffect>(choice.effect)) {
        reverseMapping_ = ReverseMapping{end, end - start};
        speedMapping_.reset();
        diag::info(QString::asprintf("\U0001F3A7 [reverse] %.2fs, the cursor sweeps back along the range", dry).toStdString());
    } else if (const auto* pitch = std::get_if<PitchEffectSettings>(&choice.effect)) {
        previewTailSeconds_ = tail;
        speedMapping_.reset();
        reverseMapping_.reset();
        diag::info(QString::asprintf("\U0001F3A7 [pitch] %s: %.2fs", pitch->menuTitle().toUtf8().constData(), wet).toStdString());
    } else {
        previewTailSeconds_ = tail;
        diag::info(QString::asprintf("\U0001F3A7 [VST3] %s: %.2fs with a %.2fs tail", choice.title().toUtf8().constData(),
                                     activeSelection_ ? activeSelection_->second - activeSelection_->first : duration_, tail)
                       .toStdString());
    }
    schedulePlayback(result.buffer, session);
}

void AudioPlayerManager::schedulePlayback(const PcmBuffer& buffer, quint64 session) {
    auto output = output_;
    if (!output) return;
    playingRate_ = buffer.sampleRate();
    runOnEngine([this, output, buffer, session] {
        output->stop();
        output->play(buffer, session);
        // Stored after play(), so once updatePlaybackProgress() sees this number the output's
        // clock already counts this buffer.
        scheduledSession_.store(session);
    }, false);
}

void AudioPlayerManager::pause() {
    if (!isPlaying_) return;
    // Disowns a render still under way and the completion of the buffer being stopped, so neither
    // can restart or end anything later.
    ++playSession_;
    previewTailSeconds_ = 0;
    speedMapping_.reset();
    reverseMapping_.reset();
    isPlaying_ = false;
    stopTimer();
    seekTimeOffset_ = currentTime_;
    if (auto output = output_) runOnEngine([output] { output->stop(); }, false);
    emit stateChanged();
}

void AudioPlayerManager::stop() {
    ++playSession_;
    previewTailSeconds_ = 0;
    speedMapping_.reset();
    reverseMapping_.reset();
    // Waiting also lets any schedulePlayback() work queued earlier finish, so its store cannot
    // overwrite the 0 written next.
    if (auto output = output_) runOnEngine([output] { output->stop(); }, true);
    scheduledSession_.store(0);
    isPlaying_ = false;
    activeSelection_.reset();
    seekTimeOffset_ = 0;
    duration_ = 0;
    buffer_ = {};
    stopTimer();
    setCurrentTime(0);
    emit stateChanged();
}

void AudioPlayerManager::togglePlayPause() {
    if (isPlaying_) pause();
    else play();
}

void AudioPlayerManager::seek(double seconds) {
    if (!std::isfinite(seconds)) return;
    const double clamped = std::clamp(seconds, 0.0, std::max(duration_, 0.0));
    seekTimeOffset_ = clamped;
    setCurrentTime(clamped);
    if (isPlaying_) play();
}

void AudioPlayerManager::startTimer() {
    // play() gets here while already playing, after a seek or at a loop, and a second timer must
    // not be left running.
    stopTimer();
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(16);
    connect(timer_, &QTimer::timeout, this, &AudioPlayerManager::updatePlaybackProgress);
    timer_->start();
}

void AudioPlayerManager::stopTimer() {
    if (!timer_) return;
    timer_->stop();
    // Deferred because the timer's own timeout can lead here, through updatePlaybackProgress() and
    // handlePlaybackCompletion().
    timer_->deleteLater();
    timer_ = nullptr;
}

void AudioPlayerManager::updatePlaybackProgress() {
    // Until this session's buffer is scheduled the output's clock belongs to the previous one.
    if (!isPlaying_ || !output_ || scheduledSession_.load() != playSession_ || !(playingRate_ > 0)) return;
    const auto frames = output_->elapsedFrames();
    if (!frames) return;
    const double t = double(*frames) / playingRate_;
    double p = seekTimeOffset_ + t;
    if (speedMapping_) {
        const double a = std::max(speedMapping_->s0, 0.05), b = std::max(speedMapping_->s1, 0.05);
        double offset = 0;
        if (speedMapping_->segDur > 0) {
            // Equal speeds would make k zero and divide by it below. At a constant speed of 2, 3 s
            // of output cover 6 s of source.
            if (std::abs(b - a) < 1e-6) {
                offset = t * a;
            } else {
                // Speed changes linearly with the source offset x, as a + k * x, and solving dx/dt
                // = a + k * x gives the exponential. From speed 1 to 2 over 10 s, k is 0.1, and
                // after t = 5 s the offset is 10 * (e^0.5 - 1), about 6.49 s.
                const double k = (b - a) / speedMapping_->segDur;
                offset = std::clamp((a / k) * (std::exp(k * t) - 1), 0.0, speedMapping_->segDur);
            }
        }
        p = speedMapping_->start + offset;
    } else if (reverseMapping_) {
        p = reverseMapping_->segEnd - t;
    }
    if (activeSelection_) {
        // A reversed cursor moves away from the upper bound, so its end is judged by elapsed time.
        // Otherwise a bound of 5 s with a 0.5 s tail ends at p = 5.5. Without a selection the
        // output's finished callback ends the session.
        const bool ended = reverseMapping_ && !speedMapping_ ? t >= reverseMapping_->segDur + previewTailSeconds_
                                                             : p >= activeSelection_->second + previewTailSeconds_;
        if (ended) {
            handlePlaybackCompletion(playSession_);
            return;
        }
    }
    setCurrentTime(std::clamp(p, 0.0, std::max(duration_, 0.0)));
}

void AudioPlayerManager::handlePlaybackCompletion(quint64 session) {
    // The timer and the finished callback can both report one end. The first moves playSession_ on
    // through pause() or a restarting play(), and the second stops here.
    if (session != playSession_ || !isPlaying_) return;
    if (isLooping_) {
        seekTimeOffset_ = activeSelection_ ? activeSelection_->first : 0;
        setCurrentTime(seekTimeOffset_);
        play();
        return;
    }
    // Comes first because it saves currentTime_ as the offset, which the lines below replace, and
    // clears isPlaying_; with that still set, seek(0) would start playback again.
    pause();
    if (!activeSelection_) {
        seek(0);
    } else {
        // The next play starts at the lower bound.
        seekTimeOffset_ = std::min(activeSelection_->second, duration_);
        setCurrentTime(seekTimeOffset_);
    }
}

} // namespace vessa
