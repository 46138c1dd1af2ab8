/*
 * Decodes a file with libsndfile, handing out its samples as one float plane per channel. open
 * duplicates the gated descriptor, rewinds it and reads the header, and the resulting decoder owns
 * both the libsndfile handle and the duplicate until it is destroyed. read then pulls interleaved
 * frames in sequence until the end or an error, after which it stays finished. bitDepth and
 * formatName only interpret the format word stored at opening, so they can be called at any point.
 */
#include "Services/Preprocess/FallbackDecoder.h"

#include "Services/Preprocess/MonoResampler.h"

#include <sndfile.h>

#include <unistd.h>

namespace vessa {

namespace {
// Upper bound, in Hz, on the declared rate that open accepts; 768000 itself still passes.
constexpr int maxSampleRate = 768000;
}

Result<std::unique_ptr<FallbackDecoder>> FallbackDecoder::open(const GatedFile& file) {
    const QString name = QStringLiteral("“%1”").arg(file.displayName());
    // The duplicate can be closed independently of the gated file, but it shares that descriptor's
    // read offset, which is why the position is reset to 0 before libsndfile looks for a header.
    int fd = ::dup(file.fd());
    if (fd < 0)
        return std::unexpected(VessaError(VessaError::Kind::decoderCreationFailed,
                                          QStringLiteral("Cannot read %1.").arg(name).toStdString()));
    ::lseek(fd, 0, SEEK_SET);
    SF_INFO info{};
    // The descriptor stays ours (libsndfile closes it on some failures when it owns it, which
    // would make a second close here hit whatever reused the number).
    SNDFILE* sf = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (!sf) {
        ::close(fd);
        // With no handle to ask, sf_strerror(nullptr) gives the reason the last open failed.
        return std::unexpected(VessaError(VessaError::Kind::decoderCreationFailed,
                                          QStringLiteral("No decoder can read %1: %2")
                                              .arg(name, QString::fromUtf8(sf_strerror(nullptr)))
                                              .toStdString()));
    }
    // The constructor is private, so make_unique cannot call it. Once both handles are stored, the
    // destructor releases them, and the format check below can simply return.
    std::unique_ptr<FallbackDecoder> decoder(new FallbackDecoder);
    decoder->file_ = sf;
    decoder->fd_ = fd;
    decoder->rate_ = info.samplerate;
    decoder->channels_ = info.channels;
    decoder->format_ = info.format;
    decoder->frames_ = info.frames;
    // These are values the header declares. The channel count must be positive because read
    // multiplies by it and strides with it; a length of 0 frames is accepted.
    if (info.samplerate < 1 || info.samplerate > maxSampleRate || info.channels < 1 ||
        info.channels > MonoResampler::maxChannels || info.frames < 0)
        return std::unexpected(VessaError(VessaError::Kind::propertiesReadFailed,
                                          QStringLiteral("%1 declares an unusable format (%2 Hz, %3 channels).")
                                              .arg(name)
                                              .arg(info.samplerate)
                                              .arg(info.channels)
                                              .toStdString()));
    // Floats read from float files are passed on as they are; the loader zeroes non-finite ones.
    sf_command(sf, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    return decoder;
}

FallbackDecoder::~FallbackDecoder() {
    // The handle goes first, while its descriptor is still open. sf_close leaves the descriptor
    // alone because it was opened with SF_FALSE, so it is closed separately.
    if (file_) sf_close(static_cast<SNDFILE*>(file_));
    if (fd_ >= 0) ::close(fd_);
}

// Each of the channels_ planes must have room for maxFrames floats. Fewer frames than requested
// may arrive, so callers go by the returned count.
PcmSource::Read FallbackDecoder::read(float* const* planes, std::size_t maxFrames) {
    if (finished_) return {Status::end, 0, {}};
    interleaved_.resize(maxFrames * std::size_t(channels_));
    auto* sf = static_cast<SNDFILE*>(file_);
    sf_count_t got = sf_readf_float(sf, interleaved_.data(), sf_count_t(maxFrames));
    // No frames means either the end or a failure, and sf_error tells them apart. An error is
    // reported once; since finished_ is already set, later calls return end.
    if (got <= 0) {
        finished_ = true;
        if (int error = sf_error(sf); error != SF_ERR_NO_ERROR) return {Status::error, 0, sf_error_number(error)};
        return {Status::end, 0, {}};
    }
    // Splits the interleaved frames into planes. In stereo, frame 3 of channel 1 comes from index
    // 1 + 3 * 2 = 7.
    for (int c = 0; c < channels_; ++c) {
        float* out = planes[c];
        const float* in = interleaved_.data() + c;
        for (sf_count_t i = 0; i < got; ++i) out[i] = in[i * channels_];
    }
    return {Status::frames, std::size_t(got), {}};
}

std::optional<int> FallbackDecoder::bitDepth() const {
    // The submask isolates the sample encoding from the container type held in the same word.
    switch (format_ & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 8;
    case SF_FORMAT_PCM_16: return 16;
    case SF_FORMAT_PCM_24: return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 32;
    case SF_FORMAT_DOUBLE: return 64;
    default: return std::nullopt;
    }
}

std::optional<QString> FallbackDecoder::formatName() const {
    switch (format_ & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64: return QStringLiteral("WAVE");
    case SF_FORMAT_AIFF: return QStringLiteral("AIFF");
    case SF_FORMAT_FLAC: return QStringLiteral("FLAC");
    case SF_FORMAT_MPEG: return QStringLiteral("MP3");
    // Ogg is only a container, so the name depends on the codec inside it.
    case SF_FORMAT_OGG:
        switch (format_ & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_VORBIS: return QStringLiteral("Ogg Vorbis");
        case SF_FORMAT_OPUS: return QStringLiteral("Ogg Opus");
        default: return std::nullopt;
        }
    default: return std::nullopt;
    }
}

QSet<QString> FallbackDecoder::extensions() {
    QSet<QString> result;
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        // On input, format carries the index of the major format being asked about; the call
        // overwrites it with the format code.
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 && info.extension && *info.extension)
            result.insert(QString::fromLatin1(info.extension).toLower());
    }
    return result;
}

} // namespace vessa
