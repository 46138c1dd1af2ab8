/*
 * Converts planar float audio to another sample rate and to one or two channels through
 * libswresample. create configures a context, convert feeds it input in bounded pieces, and flush
 * drains what the filter still holds once the input is over. Both go through run, which converts
 * into the shared scratch planes and appends the result to the caller's, so one object must not be
 * used from two threads at once. resample wraps the whole sequence for a range of a buffer, with
 * mono output.
 */
#include "Services/Preprocess/MonoResampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <string>

namespace vessa {

namespace {

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

VessaError converterError(const std::string& what) {
    return {VessaError::Kind::bufferCreationFailed, "The audio converter failed: " + what};
}

// The mask counts only if it names exactly as many speakers as there are channels: a six-speaker
// mask on a stereo stream is ignored in favour of the default stereo layout.
AVChannelLayout layoutFor(int channels, std::uint64_t mask) {
    AVChannelLayout layout{};
    if (mask && av_popcount64(mask) == channels && av_channel_layout_from_mask(&layout, mask) == 0) return layout;
    av_channel_layout_default(&layout, channels);
    return layout;
}

} // namespace

Result<MonoResampler> MonoResampler::create(int inRate, int inChannels, int outRate, int outChannels,
                                            std::uint64_t inChannelMask) {
    // The channel limits also protect run and convert, whose plane arrays have fixed sizes of
    // maxChannels inputs and 2 outputs.
    if (inRate < 1 || outRate < 1 || inChannels < 1 || inChannels > maxChannels || outChannels < 1 ||
        outChannels > 2)
        return std::unexpected(converterError("unsupported rates or channel counts (" + std::to_string(inRate) +
                                              " Hz × " + std::to_string(inChannels) + " to " +
                                              std::to_string(outRate) + " Hz × " + std::to_string(outChannels) +
                                              ")"));
    // r owns the context as soon as it is allocated, so each early return below frees it through
    // the destructor.
    MonoResampler r;
    r.inRate_ = inRate;
    r.outRate_ = outRate;
    r.inChannels_ = inChannels;
    r.outChannels_ = outChannels;
    AVChannelLayout inLayout = layoutFor(inChannels, inChannelMask);
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, outChannels);
    int status = swr_alloc_set_opts2(&r.context_, &outLayout, AV_SAMPLE_FMT_FLTP, outRate, &inLayout,
                                     AV_SAMPLE_FMT_FLTP, inRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (status < 0 || !r.context_) return std::unexpected(converterError(avError(status)));

    // Mono is a plain average instead of swresample's own downmix weights: four channels count
    // 0.25 each. The matrix has to be set before swr_init, which builds the mixer from it.
    if (outChannels == 1 && inChannels > 1) {
        std::vector<double> mean(std::size_t(inChannels), 1.0 / inChannels);
        status = swr_set_matrix(r.context_, mean.data(), inChannels);
        if (status < 0) return std::unexpected(converterError(avError(status)));
    }
    status = swr_init(r.context_);
    if (status < 0 && outChannels == 2 && inChannels > 2) {
        // A layout swresample cannot downmix by itself: even channels to the left, odd to the right.
        std::vector<double> matrix(std::size_t(2 * inChannels), 0.0);
        // Each side is averaged over its own channels. With five, left takes 0, 2 and 4 at 1/3
        // each, and right takes 1 and 3 at 1/2. The matrix holds the left row first, so channel
        // 3's weight sits at 5 + 3 = 8. If setting it fails, status keeps the first error.
        int left = (inChannels + 1) / 2, right = inChannels / 2;
        for (int c = 0; c < inChannels; ++c) matrix[std::size_t((c % 2) * inChannels + c)] = 1.0 / (c % 2 ? right : left);
        if (swr_set_matrix(r.context_, matrix.data(), inChannels) >= 0) status = swr_init(r.context_);
    }
    if (status < 0) return std::unexpected(converterError(avError(status)));
    // Sized once here, since run tells swresample that every scratch plane holds outputFrames
    // samples.
    r.scratch_.assign(std::size_t(outChannels), std::vector<float>(outputFrames));
    return r;
}

// Relies on context_ starting out null, because the assignment frees the current context first.
MonoResampler::MonoResampler(MonoResampler&& other) noexcept { *this = std::move(other); }

MonoResampler& MonoResampler::operator=(MonoResampler&& other) noexcept {
    if (this != &other) {
        swr_free(&context_);
        // Leaving null behind keeps the moved-from object's destructor from freeing the same
        // context again.
        context_ = std::exchange(other.context_, nullptr);
        inRate_ = other.inRate_;
        outRate_ = other.outRate_;
        inChannels_ = other.inChannels_;
        outChannels_ = other.outChannels_;
        scratch_ = std::move(other.scratch_);
    }
    return *this;
}

MonoResampler::~MonoResampler() { swr_free(&context_); }

// Does one swr_convert pass and returns the frames produced per channel. A null in asks for the
// samples still held inside the converter. out needs at least outChannels_ planes; they are
// appended to, never cleared.
template <class Plane>
Result<std::size_t> MonoResampler::run(const float* const* in, std::size_t frames, std::span<Plane> out) {
    uint8_t* outPlanes[2] = {};
    for (int c = 0; c < outChannels_; ++c) outPlanes[c] = reinterpret_cast<uint8_t*>(scratch_[std::size_t(c)].data());
    const uint8_t* inPlanes[maxChannels] = {};
    if (in)
        for (int c = 0; c < inChannels_; ++c) inPlanes[c] = reinterpret_cast<const uint8_t*>(in[c]);
    int produced = swr_convert(context_, outPlanes, int(outputFrames), in ? inPlanes : nullptr, int(frames));
    if (produced < 0) return std::unexpected(converterError(avError(produced)));
    for (int c = 0; c < outChannels_; ++c) {
        auto& target = out[std::size_t(c)];
        const float* src = scratch_[std::size_t(c)].data();
        std::size_t at = target.size();
        target.resize(at + std::size_t(produced));
        float* dst = target.data() + at;
        // Non-finite results become silence, so NaN and infinity never reach the caller's planes.
        for (int i = 0; i < produced; ++i) dst[i] = std::isfinite(src[i]) ? src[i] : 0.0f;
    }
    return std::size_t(produced);
}

// The piece size follows the rate ratio: from 48000 to 16000 Hz it starts at three times
// outputFrames - 256. It is then halved while swresample's upper estimate of the output, which
// includes samples already held, exceeds the scratch size. It never drops below 1, so the loop
// always advances.
template <class Plane>
Result<std::size_t> MonoResampler::convert(const float* const* in, std::size_t frames, std::span<Plane> out) {
    // Feed at most what one output pass can hold, so swresample never has to buffer output.
    std::size_t piece = std::max<std::size_t>(1, std::size_t(double(outputFrames - 256) * inRate_ / outRate_));
    while (piece > 1 && swr_get_out_samples(context_, int(piece)) > int(outputFrames)) piece /= 2;
    std::size_t total = 0;
    const float* planes[maxChannels];
    for (std::size_t done = 0; done < frames;) {
        std::size_t n = std::min(piece, frames - done);
        for (int c = 0; c < inChannels_; ++c) planes[c] = in[c] + done;
        auto produced = run<Plane>(planes, n, out);
        // Output of the earlier pieces stays appended to out when a later one fails.
        if (!produced) return produced;
        total += *produced;
        done += n;
    }
    return total;
}

// Call this after the last convert. It repeats because one pass yields at most outputFrames
// samples; a pass that yields none means the converter is empty.
template <class Plane>
Result<std::size_t> MonoResampler::flush(std::span<Plane> out) {
    std::size_t total = 0;
    for (;;) {
        auto produced = run<Plane>(nullptr, 0, out);
        if (!produced) return produced;
        total += *produced;
        if (*produced == 0) return total;
    }
}

// The template bodies live in this source file, so other files can link only against the plane
// types instantiated here; a new plane type needs its own pair of lines.
template Result<std::size_t> MonoResampler::convert(const float* const*, std::size_t, std::span<std::vector<float>>);
template Result<std::size_t> MonoResampler::convert(const float* const*, std::size_t, std::span<DecodedPlane>);
template Result<std::size_t> MonoResampler::flush(std::span<std::vector<float>>);
template Result<std::size_t> MonoResampler::flush(std::span<DecodedPlane>);

// The range is [begin, end) in input frames. end is clamped to the buffer's length, and a range
// left empty by that is an error, not an empty result.
Result<std::vector<float>> MonoResampler::resample(const PcmBuffer& buffer, std::size_t begin, std::size_t end,
                                                   int outRate) {
    end = std::min(end, buffer.frameLength());
    if (begin >= end || buffer.channelCount() == 0)
        return std::unexpected(VessaError::invalidArgument("The selected range holds no audio."));
    auto resampler = create(int(std::lround(buffer.sampleRate())), buffer.channelCount(), outRate, 1,
                            buffer.channelMask());
    if (!resampler) return std::unexpected(resampler.error());
    std::vector<const float*> planes;
    for (int c = 0; c < buffer.channelCount(); ++c) planes.push_back(buffer.channel(c).data() + begin);
    std::vector<std::vector<float>> out(1);
    // Expected length plus some slack, to avoid reallocation: 441000 frames from 44100 to 16000 Hz
    // reserve 160000 + 64.
    out[0].reserve(std::size_t(double(end - begin) * outRate / buffer.sampleRate()) + 64);
    if (auto r = resampler->convert(planes.data(), end - begin, out); !r) return std::unexpected(r.error());
    // Without this the last samples, still delayed in the resampling filter, would be missing from
    // the end.
    if (auto r = resampler->flush(out); !r) return std::unexpected(r.error());
    return std::move(out[0]);
}

} // namespace vessa
