// The device output: a pull-mode QAudioSink on the player's engine thread. Float at the buffer's
// rate and channel count when the device takes it, else the device's preferred format through
// libswresample. Created, used and destroyed on the engine thread; elapsedFrames() reads an
// atomic the engine thread keeps current.
#pragma once

#include "Features/Waveform/AudioOutput.h"

#include <QAudioDevice>
#include <QDeadlineTimer>
#include <QObject>

#include <atomic>
#include <memory>
#include <optional>

class QAudioSink;
class QIODevice;
class QTimer;

namespace vessa {

class QtAudioOutput : public QObject, public AudioOutput {
    Q_OBJECT
public:
    explicit QtAudioOutput(QAudioDevice device);
    ~QtAudioOutput() override;

    void play(const PcmBuffer& buffer, quint64 session) override;
    void stop() override;
    std::optional<qint64> elapsedFrames() override;
    void setVolume(float volume) override;

private:
    void poll();

    QAudioDevice device_;
    std::unique_ptr<QAudioSink> sink_;
    std::unique_ptr<QIODevice> source_;
    QTimer* clock_ = nullptr;
    double rate_ = 0;
    qint64 frames_ = 0; // of the segment playing
    std::optional<QDeadlineTimer> drainDeadline_;
    quint64 session_ = 0;
    float volume_ = 1.0f;
    std::atomic<qint64> elapsed_{-1};
};

} // namespace vessa
