// FallbackDecoder: libsndfile's reading of a file that the engine could not open (MATLAB, CAF,
// PAF and the other formats FFmpeg has no demuxer for). It reads from the gated descriptor, so
// it sees the very file that was checked.
#pragma once

#include "Extensions/VessaError.h"
#include "Services/Preprocess/AudioEngine.h"
#include "Services/Preprocess/PcmSource.h"

#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vessa {

class FallbackDecoder : public PcmSource {
public:
    static Result<std::unique_ptr<FallbackDecoder>> open(const GatedFile& file);
    ~FallbackDecoder() override;

    int sampleRate() const override { return rate_; }
    int channels() const override { return channels_; }
    Read read(float* const* planes, std::size_t maxFrames) override;

    std::int64_t frames() const { return frames_; }
    // Bits per sample of a PCM or float encoding; none for compressed ones.
    std::optional<int> bitDepth() const;
    // The tag reader's name for the container ("WAVE", "AIFF", ...); none for containers it
    // has no name for.
    std::optional<QString> formatName() const;

    // Lower-cased extensions of libsndfile's major formats, asked of the library at run time.
    static QSet<QString> extensions();

private:
    FallbackDecoder() = default;
    void* file_ = nullptr;  // SNDFILE*
    int fd_ = -1;
    int rate_ = 0, channels_ = 0, format_ = 0;
    std::int64_t frames_ = 0;
    bool finished_ = false;
    std::vector<float> interleaved_;
};

} // namespace vessa
