// The seam between the preview player and the sound device. Every call but elapsedFrames() runs
// on the player's engine thread; the finished callback may be called on any thread.
#pragma once

#include "Services/Preprocess/PcmBuffer.h"

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace vessa {

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Stops what plays and starts `buffer` at once; `finished(session)` follows its last frame.
    virtual void play(const PcmBuffer& buffer, quint64 session) = 0;
    virtual void stop() = 0;
    // Frames of output since the last play(), nothing while stopped. Any thread.
    virtual std::optional<qint64> elapsedFrames() = 0;
    virtual void setVolume(float volume) = 0;

    std::function<void(quint64 session)> finished;
};

// The silent output: a steady clock (injectable for tests) standing in for the device. It
// reports completion once frames/rate have passed, when its clock is next read.
class NullAudioOutput : public AudioOutput {
public:
    using Clock = std::function<std::chrono::nanoseconds()>;
    explicit NullAudioOutput(Clock clock = {});

    void play(const PcmBuffer& buffer, quint64 session) override;
    void stop() override;
    std::optional<qint64> elapsedFrames() override;
    void setVolume(float volume) override { volume_ = volume; }
    float volume() const { return volume_; }

private:
    Clock clock_;
    std::mutex mutex_;
    bool playing_ = false;
    std::chrono::nanoseconds startedAt_{};
    double rate_ = 0;
    qint64 frames_ = 0;
    quint64 session_ = 0;
    float volume_ = 1.0f;
};

} // namespace vessa
