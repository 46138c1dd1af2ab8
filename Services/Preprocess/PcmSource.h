// PcmSource: a decoder seen as a stream of planar float frames. Both decoders (FFmpeg and
// libsndfile) implement it, so the loader's decode loops are written once; tests script it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vessa {

// Threads a codec may decode with. Decodes that already run side by side (the indexer's) keep to
// one each; a lone decode that someone waits for (the preview's) may spread over the cores, for
// the codecs that decode frames in parallel, with the same samples either way.
enum class DecodeThreads { one, frameThreads };

class PcmSource {
public:
    enum class Status {
        frames,  // `frames` frames were written (possibly 0: nothing this time, try again)
        end,     // the stream is over; nothing was written
        error,   // the stream failed; `error` says why; nothing was written
    };
    struct Read {
        Status status = Status::end;
        std::size_t frames = 0;
        std::string error;
        bool finite = false;  // the source vouches that every sample written is finite
    };

    virtual ~PcmSource() = default;
    virtual int sampleRate() const = 0;
    virtual int channels() const = 0;
    // AV_CH_* mask of the layout, 0 when unknown.
    virtual std::uint64_t channelMask() const { return 0; }
    // Writes up to maxFrames frames into planes[0 .. channels()-1].
    virtual Read read(float* const* planes, std::size_t maxFrames) = 0;
};

} // namespace vessa
