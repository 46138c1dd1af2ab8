#include "Features/Waveform/QtAudioOutput.h"

#include "Extensions/Diagnostics.h"

#include <QAudioSink>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QTimer>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace vessa {

namespace {

// Interleaves the planar buffer as it is read: no second copy of the segment.
class InterleavingDevice : public QIODevice {
public:
    explicit InterleavingDevice(PcmBuffer buffer) : buffer_(std::move(buffer)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override {
        return qint64((buffer_.frameLength() - frame_) * std::size_t(buffer_.channelCount()) * 4) + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const int channels = buffer_.channelCount();
        if (channels <= 0) return 0; // samples dropped: nothing left to read
        const std::size_t frames = std::min(std::size_t(maxSize) / (std::size_t(channels) * 4), buffer_.frameLength() - frame_);
        auto* out = reinterpret_cast<float*>(data);
        for (std::size_t i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c) *out++ = buffer_.channel(c)[frame_ + i];
        frame_ += frames;
        return qint64(frames * std::size_t(channels) * 4);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

public:
    // Lets go of the samples while the device object itself is kept (see QtAudioOutput::stop).
    void dropSamples() {
        buffer_ = PcmBuffer();
        frame_ = 0;
    }

private:
    PcmBuffer buffer_;
    std::size_t frame_ = 0;
};

AVSampleFormat avFormat(QAudioFormat::SampleFormat format) {
    switch (format) {
    case QAudioFormat::UInt8: return AV_SAMPLE_FMT_U8;
    case QAudioFormat::Int16: return AV_SAMPLE_FMT_S16;
    case QAudioFormat::Int32: return AV_SAMPLE_FMT_S32;
    default: return AV_SAMPLE_FMT_FLT;
    }
}

// The whole segment in the device's format, or empty when the conversion cannot be set up.
QByteArray convert(const PcmBuffer& buffer, const QAudioFormat& target) {
    AVChannelLayout inLayout{}, outLayout{};
    av_channel_layout_default(&inLayout, buffer.channelCount());
    av_channel_layout_default(&outLayout, target.channelCount());
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &outLayout, avFormat(target.sampleFormat()), target.sampleRate(), &inLayout,
                            AV_SAMPLE_FMT_FLTP, int(buffer.sampleRate()), 0, nullptr) < 0 ||
        swr_init(swr) < 0) {
        swr_free(&swr);
        return {};
    }
    const auto inFrames = int(buffer.frameLength());
    const int outFrames = swr_get_out_samples(swr, inFrames) + 64;
    QByteArray bytes(qsizetype(outFrames) * target.bytesPerFrame(), Qt::Uninitialized);
    std::vector<const uint8_t*> in(static_cast<std::size_t>(buffer.channelCount()));
    for (int c = 0; c < buffer.channelCount(); ++c) in[std::size_t(c)] = reinterpret_cast<const uint8_t*>(buffer.channel(c).data());
    auto* out = reinterpret_cast<uint8_t*>(bytes.data());
    int produced = swr_convert(swr, &out, outFrames, in.data(), inFrames);
    if (produced >= 0) {
        uint8_t* rest = out + qsizetype(produced) * target.bytesPerFrame();
        const int flushed = swr_convert(swr, &rest, outFrames - produced, nullptr, 0);
        if (flushed > 0) produced += flushed;
    }
    swr_free(&swr);
    if (produced <= 0) return {};
    bytes.truncate(qsizetype(produced) * target.bytesPerFrame());
    return bytes;
}

// How long a stopped sink outlives its stop: far longer than the sound server takes to report the
// closing stream's last state.
constexpr int kRetiredSinkMs = 2000;

} // namespace

QtAudioOutput::QtAudioOutput(QAudioDevice device) : device_(std::move(device)) {
    clock_ = new QTimer(this);
    clock_->setTimerType(Qt::PreciseTimer);
    clock_->setInterval(5);
    connect(clock_, &QTimer::timeout, this, &QtAudioOutput::poll);
}

QtAudioOutput::~QtAudioOutput() { stop(); }

void QtAudioOutput::play(const PcmBuffer& buffer, quint64 session) {
    stop();
    if (buffer.isEmpty()) return;
    QAudioFormat format;
    format.setSampleRate(int(buffer.sampleRate()));
    format.setChannelCount(buffer.channelCount());
    format.setSampleFormat(QAudioFormat::Float);
    rate_ = buffer.sampleRate();
    frames_ = qint64(buffer.frameLength());
    if (device_.isFormatSupported(format)) {
        source_ = std::make_unique<InterleavingDevice>(buffer);
    } else {
        format = device_.preferredFormat();
        auto* bytes = new QBuffer;
        bytes->setData(convert(buffer, format));
        bytes->open(QIODevice::ReadOnly);
        source_.reset(bytes);
        if (bytes->size() == 0) diag::warning("the preview cannot be converted for the audio device");
        // What the device gets, counted in the segment's frames: the resampler's length may
        // differ from the segment's by a few frames.
        if (format.bytesPerFrame() > 0 && format.sampleRate() > 0)
            frames_ = qint64(double(bytes->size() / format.bytesPerFrame()) * rate_ / format.sampleRate());
    }
    drainDeadline_.reset();
    session_ = session;
    sink_ = std::make_unique<QAudioSink>(device_, format);
    sink_->setVolume(volume_);
    sink_->start(source_.get());
    elapsed_.store(0);
    clock_->start();
}

void QtAudioOutput::poll() {
    if (!sink_) return;
    // The sound server's own clock: what it has read from the stream less its latency, that is
    // what has been heard. (Taking the stream's queue off it once more made the playhead trail
    // the sound by that queue, about 140 ms.)
    const qint64 heard = std::max<qint64>(0, sink_->processedUSecs());
    elapsed_.store(std::min(frames_, qint64(double(heard) * rate_ / 1e6)));
    // The sink turns idle as soon as the source is exhausted, while the server still holds the
    // last part of the segment: ending then would cut that part off (and shorten every pass of
    // a loop). The segment ends once its last frame has been heard; should the device's counters
    // never get there, the time that part lasts plus a margin ends it.
    bool drained = false;
    if (sink_->state() == QAudio::IdleState && source_ && source_->atEnd()) {
        const qint64 left = std::max<qint64>(0, frames_ - elapsed_.load());
        if (!drainDeadline_) drainDeadline_ = QDeadlineTimer(qint64(double(left) / rate_ * 1000) + 500);
        drained = double(left) <= rate_ * 0.002 || drainDeadline_->hasExpired(); // 2 ms: rounding of the clock
    }
    if (drained || sink_->state() == QAudio::StoppedState) {
        const quint64 done = session_;
        clock_->stop();
        if (finished) finished(done);
    }
}

void QtAudioOutput::stop() {
    clock_->stop();
    elapsed_.store(-1);
    if (sink_) {
        sink_->stop();
        // The PulseAudio backend can still call into a stopped sink from its own thread for a
        // moment (a state change of the stream it is closing); deleting the sink at once let that
        // call land on freed memory and crash the app. The stopped sink, with the source it read
        // from, is kept a while and then deleted; the output's own deletion takes any left.
        QAudioSink* retired = sink_.release();
        retired->setParent(this);
        if (QIODevice* source = source_.release()) {
            // Only the device object is kept for the sink: its samples go now, so flipping
            // through long files does not hold a buffer per file for those seconds.
            if (auto* interleaving = dynamic_cast<InterleavingDevice*>(source)) interleaving->dropSamples();
            if (auto* bytes = qobject_cast<QBuffer*>(source)) {
                bytes->close();
                bytes->setData(QByteArray());
            }
            source->setParent(retired);
        }
        QTimer::singleShot(kRetiredSinkMs, retired, &QObject::deleteLater);
    }
    source_.reset();
}

std::optional<qint64> QtAudioOutput::elapsedFrames() {
    const qint64 value = elapsed_.load();
    if (value < 0) return std::nullopt;
    return value;
}

void QtAudioOutput::setVolume(float volume) {
    volume_ = volume;
    if (sink_) sink_->setVolume(volume);
}

} // namespace vessa
