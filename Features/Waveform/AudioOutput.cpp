/*
 * Imitates playback by timing alone: play() notes the start time, rate, length and session under
 * the mutex, and later elapsedFrames() calls turn the clock's advance into frames, capped at the
 * buffer's length.
 */
#include "Features/Waveform/AudioOutput.h"

namespace vessa {

NullAudioOutput::NullAudioOutput(Clock clock) : clock_(std::move(clock)) {
    if (!clock_)
        clock_ = [] { return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()); };
}

void NullAudioOutput::play(const PcmBuffer& buffer, quint64 session) {
    std::lock_guard lock(mutex_);
    playing_ = true;
    startedAt_ = clock_();
    rate_ = buffer.sampleRate();
    frames_ = qint64(buffer.frameLength());
    session_ = session;
}

void NullAudioOutput::stop() {
    std::lock_guard lock(mutex_);
    playing_ = false;
}

std::optional<qint64> NullAudioOutput::elapsedFrames() {
    quint64 done = 0;
    qint64 elapsed = 0;
    {
        std::lock_guard lock(mutex_);
        if (!playing_) return std::nullopt;
        const double seconds = std::chrono::duration<double>(clock_() - startedAt_).count();
        elapsed = qint64(seconds * rate_);
        if (elapsed >= frames_) {
            elapsed = frames_;
            playing_ = false; // the buffer has played; the node stops by itself
            done = session_;
        }
    }
    // Called with the lock released, so a callback that calls play() or stop() does not deadlock
    // on mutex_. A done of 0 means nothing ended.
    if (done && finished) finished(done);
    return elapsed;
}

} // namespace vessa
