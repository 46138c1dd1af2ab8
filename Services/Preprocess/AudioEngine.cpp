#include "Services/Preprocess/AudioEngine.h"

#include "Services/Preprocess/MonoResampler.h"
#include "Services/Preprocess/OggLastGranule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Services/Metadata/TagFileSniffer.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/fileref.h>
#include <taglib/id3v1tag.h>
#include <taglib/flacfile.h>
#include <taglib/itfile.h>
#include <taglib/modfile.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/s3mfile.h>
#include <taglib/speexfile.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xmfile.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace vessa {

namespace {

constexpr int maxSampleRate = 768000;
// Consecutive packets the decoder may reject before the stream counts as broken.
constexpr int maxRejectedPackets = 32;
// Packet size of raw PCM in WAV: few packets, yet each still fits the cache it is converted from.
constexpr int rawPacketBytes = 1 << 18;

// Only the demuxers of the formats in the extension set; never hls, concat, dash, image2, tee,
// a playlist, a reference or a network demuxer.
constexpr const char* audioDemuxers =
    "wav,w64,aiff,flac,ogg,mp3,mov,ape,mpc,mpc8,wv,tta,shn,dsf,iff,aac,ac3,eac3,amr,amrnb,amrwb,caf,au,voc,"
    "libopenmpt";

QString quoted(const QString& name) { return QStringLiteral("“%1”").arg(name); }

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

std::optional<QString> nonEmpty(const TagLib::String& s) {
    if (s.isEmpty()) return std::nullopt;
    return QString::fromStdString(s.to8Bit(true));
}

void quietFfmpeg() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;

// Opens the demuxer and finds the best audio stream; `formats` narrows the whitelist.
Result<std::pair<FormatPtr, int>> openDemuxer(const GatedFile& file, const char* formats, const AVCodec** codec) {
    quietFfmpeg();
    const QString name = quoted(file.displayName());
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", formats ? formats : audioDemuxers, 0);
    av_dict_set(&options, "probesize", "5000000", 0);
    av_dict_set(&options, "formatprobesize", "1048576", 0);
    av_dict_set(&options, "analyzeduration", "5000000", 0);
    av_dict_set(&options, "max_streams", "16", 0);
    av_dict_set(&options, "enable_drefs", "0", 0);
    av_dict_set(&options, "use_absolute_path", "0", 0);
    const std::string url = "file:" + QFile::encodeName(file.path()).toStdString();
    AVFormatContext* raw = nullptr;
    int status = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (status < 0)
        return std::unexpected(VessaError(VessaError::Kind::decoderCreationFailed,
                                          QStringLiteral("The audio engine cannot open %1: %2")
                                              .arg(name, QString::fromStdString(avError(status)))
                                              .toStdString()));
    FormatPtr format(raw);
    status = avformat_find_stream_info(raw, nullptr);
    if (status < 0)
        return std::unexpected(VessaError(VessaError::Kind::propertiesReadFailed,
                                          QStringLiteral("The audio engine cannot read the streams of %1: %2")
                                              .arg(name, QString::fromStdString(avError(status)))
                                              .toStdString()));
    int stream = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, codec, 0);
    if (stream < 0)
        return std::unexpected(VessaError(VessaError::Kind::propertiesReadFailed,
                                          QStringLiteral("%1 holds no audio stream the engine can decode.")
                                              .arg(name)
                                              .toStdString()));
    for (unsigned i = 0; i < raw->nb_streams; ++i)
        if (int(i) != stream) raw->streams[i]->discard = AVDISCARD_ALL;
    const AVCodecParameters* par = raw->streams[stream]->codecpar;
    if (par->ch_layout.nb_channels < 1 || par->ch_layout.nb_channels > MonoResampler::maxChannels ||
        par->sample_rate < 1 || par->sample_rate > maxSampleRate)
        return std::unexpected(VessaError(VessaError::Kind::propertiesReadFailed,
                                          QStringLiteral("%1 declares an unusable format (%2 Hz, %3 channels).")
                                              .arg(name)
                                              .arg(par->sample_rate)
                                              .arg(par->ch_layout.nb_channels)
                                              .toStdString()));
    return std::pair{std::move(format), stream};
}

std::optional<double> demuxerDuration(const AVFormatContext* format, int stream) {
    const AVStream* st = format->streams[stream];
    double seconds = 0;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        seconds = double(st->duration) * av_q2d(st->time_base);
    else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        seconds = double(format->duration) / AV_TIME_BASE;
    if (!(std::isfinite(seconds) && seconds > 0)) return std::nullopt;
    return seconds;
}

// The tag reader's name for the container a demuxer read, so that a file keeps its format name
// whichever reader got to it; none for containers the tag reader has no name for.
std::optional<QString> containerName(const char* demuxer, AVCodecID codec) {
    const std::string_view name(demuxer);
    if (name == "wav") return QStringLiteral("WAVE");  // RF64 too, as for other tools
    if (name == "aiff") return QStringLiteral("AIFF");
    if (name == "flac") return QStringLiteral("FLAC");
    if (name == "mp3") return QStringLiteral("MP3");
    if (name == "mov") return QStringLiteral("MP4");
    if (name == "ape") return QStringLiteral("Monkey's Audio");
    if (name == "mpc" || name == "mpc8") return QStringLiteral("Musepack");
    if (name == "wv") return QStringLiteral("WavPack");
    if (name == "tta") return QStringLiteral("True Audio");
    if (name == "shn") return QStringLiteral("Shorten");
    if (name == "dsf") return QStringLiteral("DSD Stream");
    if (name == "iff" && (codec == AV_CODEC_ID_DSD_MSBF || codec == AV_CODEC_ID_DSD_LSBF || codec == AV_CODEC_ID_DST))
        return QStringLiteral("DSD Interchange");
    if (name == "ogg") {
        switch (codec) {
        case AV_CODEC_ID_VORBIS: return QStringLiteral("Ogg Vorbis");
        case AV_CODEC_ID_OPUS: return QStringLiteral("Ogg Opus");
        case AV_CODEC_ID_FLAC: return QStringLiteral("Ogg FLAC");
        case AV_CODEC_ID_SPEEX: return QStringLiteral("Ogg Speex");
        default: return std::nullopt;
        }
    }
    return std::nullopt;
}

bool isFloatPcm(AVCodecID id) {
    switch (id) {
    case AV_CODEC_ID_PCM_F16LE:
    case AV_CODEC_ID_PCM_F24LE:
    case AV_CODEC_ID_PCM_F32BE:
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F64BE:
    case AV_CODEC_ID_PCM_F64LE:
        return true;
    default:
        return false;
    }
}

std::optional<int> bitDepthOf(const AVCodecParameters* par) {
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(par->codec_id);
    // A lossy codec has no bit depth of its own, whatever width its decoder or header states.
    if (descriptor && (descriptor->props & AV_CODEC_PROP_LOSSY)) return std::nullopt;
    if (par->bits_per_raw_sample > 0) return par->bits_per_raw_sample;
    bool lossless = descriptor && (descriptor->props & AV_CODEC_PROP_LOSSLESS);
    if (lossless && par->bits_per_coded_sample > 0) return par->bits_per_coded_sample;
    if (int bits = av_get_bits_per_sample(par->codec_id); bits > 0 && lossless) return bits;
    return std::nullopt;
}

// Non-finite samples (a damaged float file) leave the decoder as silence. Branch-free on the
// exponent bits, so the conversion loops below still vectorise.
inline float finiteOrZero(float x) {
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & 0x7f800000u) == 0x7f800000u ? 0.0f : x;
}

// One stored sample as a float: integers scaled to -1 … 1 (full scale is a power of two, so each
// value rounds once, as FFmpeg's own converter gives it), floats as they are or 0.
template <typename T>
float sampleToFloat(T x) {
    if constexpr (std::is_same_v<T, uint8_t>) return (int(x) - 128) / 128.0f;
    else if constexpr (std::is_same_v<T, int16_t>) return x / 32768.0f;
    else if constexpr (std::is_same_v<T, int32_t>) return float(x) * (1.0f / 2147483648.0f);
    else if constexpr (std::is_same_v<T, int64_t>) return float(double(x) / 9223372036854775808.0);
    else return finiteOrZero(float(x));
}

// How a run of samples is stored: `at` reads the sample at a byte address as a float, `width` is
// the bytes one sample takes. Decoded frames hold native values; raw PCM packets may hold
// big-endian values and packed 24-bit ones.
template <typename T, bool bigEndian = false>
struct Plain {
    static constexpr std::size_t width = sizeof(T);
    static T load(const uint8_t* p) {
        if constexpr (sizeof(T) == 1) {
            return T(*p);
        } else {
            using Bits = std::conditional_t<sizeof(T) == 2, std::uint16_t, std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>;
            Bits bits;
            std::memcpy(&bits, p, sizeof bits);
            if constexpr (bigEndian) bits = std::byteswap(bits);
            T value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
    }
    static float at(const uint8_t* p) { return sampleToFloat(load(p)); }
};

// Packed 24-bit integers, as the decoder would widen them: the top three bytes of an int32.
template <bool bigEndian>
struct Packed24 {
    static constexpr std::size_t width = 3;
    static float at(const uint8_t* p) {
        const std::uint32_t b0 = p[bigEndian ? 2 : 0], b1 = p[1], b2 = p[bigEndian ? 0 : 2];
        return sampleToFloat(std::int32_t((b0 << 8) | (b1 << 16) | (b2 << 24)));
    }
};

// Every decoded sample passes through here once: the loops are kept simple enough to vectorise,
// and stereo, the common interleaved case, reads its input in one pass. `data` is one pointer
// per channel when planar, else one to the interleaved samples.
template <typename Stored>
[[gnu::optimize("O3")]] void copySamples(const uint8_t* const* data, bool planar, int channels, std::size_t from,
                                         std::size_t n, float* const* planes, std::size_t at) {
    constexpr std::size_t w = Stored::width;
    if (!planar && channels == 2) {
        const uint8_t* in = data[0] + from * 2 * w;
        float* __restrict left = planes[0] + at;
        float* __restrict right = planes[1] + at;
        for (std::size_t i = 0; i < n; ++i) {
            left[i] = Stored::at(in + 2 * i * w);
            right[i] = Stored::at(in + (2 * i + 1) * w);
        }
        return;
    }
    for (int c = 0; c < channels; ++c) {
        float* __restrict out = planes[c] + at;
        if (planar || channels == 1) {
            const uint8_t* in = data[planar ? c : 0] + from * w;
            for (std::size_t i = 0; i < n; ++i) out[i] = Stored::at(in + i * w);
        } else {
            const std::size_t stride = std::size_t(channels) * w;
            const uint8_t* in = data[0] + from * stride + std::size_t(c) * w;
            for (std::size_t i = 0; i < n; ++i) out[i] = Stored::at(in + i * stride);
        }
    }
}

using CopyRun = void (*)(const uint8_t* const*, bool, int, std::size_t, std::size_t, float* const*, std::size_t);

CopyRun copierForFrames(AVSampleFormat format) {
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8: return copySamples<Plain<uint8_t>>;
    case AV_SAMPLE_FMT_S16: return copySamples<Plain<int16_t>>;
    case AV_SAMPLE_FMT_S32: return copySamples<Plain<int32_t>>;
    case AV_SAMPLE_FMT_S64: return copySamples<Plain<int64_t>>;
    case AV_SAMPLE_FMT_FLT: return copySamples<Plain<float>>;
    case AV_SAMPLE_FMT_DBL: return copySamples<Plain<double>>;
    default: return nullptr;
    }
}

bool copyFrame(const AVFrame* frame, int channels, std::size_t from, std::size_t n, float* const* planes,
               std::size_t at) {
    const auto format = AVSampleFormat(frame->format);
    const CopyRun copy = copierForFrames(format);
    if (!copy) return false;
    copy(frame->extended_data, av_sample_fmt_is_planar(format), channels, from, n, planes, at);
    return true;
}

// Raw PCM needs no codec: the packets of these encodings are the interleaved samples the PCM
// decoder would copy or widen, so they are converted straight from the packet. Each entry gives
// the bytes of one sample.
struct RawPcm {
    CopyRun copy = nullptr;
    std::size_t width = 0;
};

RawPcm rawPcmFor(AVCodecID codec) {
    static_assert(std::endian::native == std::endian::little, "the raw PCM readers assume a little-endian host");
    switch (codec) {
    case AV_CODEC_ID_PCM_U8: return {copySamples<Plain<uint8_t>>, 1};
    case AV_CODEC_ID_PCM_S16LE: return {copySamples<Plain<int16_t>>, 2};
    case AV_CODEC_ID_PCM_S16BE: return {copySamples<Plain<int16_t, true>>, 2};
    case AV_CODEC_ID_PCM_S24LE: return {copySamples<Packed24<false>>, 3};
    case AV_CODEC_ID_PCM_S24BE: return {copySamples<Packed24<true>>, 3};
    case AV_CODEC_ID_PCM_S32LE: return {copySamples<Plain<int32_t>>, 4};
    case AV_CODEC_ID_PCM_S32BE: return {copySamples<Plain<int32_t, true>>, 4};
    case AV_CODEC_ID_PCM_F32LE: return {copySamples<Plain<float>>, 4};
    case AV_CODEC_ID_PCM_F32BE: return {copySamples<Plain<float, true>>, 4};
    case AV_CODEC_ID_PCM_F64LE: return {copySamples<Plain<double>>, 8};
    case AV_CODEC_ID_PCM_F64BE: return {copySamples<Plain<double, true>>, 8};
    default: return {};
    }
}

} // namespace

GatedFile::~GatedFile() {
    if (fd_ >= 0) ::close(fd_);
}

QString GatedFile::displayName() const { return QFileInfo(path_).fileName(); }
QString GatedFile::lowerExtension() const { return QFileInfo(path_).suffix().toLower(); }

Result<GatedFile> openUntrusted(const QString& path) {
    const QString absolute = QDir::isAbsolutePath(path) ? QDir::cleanPath(path) : QDir::cleanPath(QDir::current().absoluteFilePath(path));
    const QByteArray native = QFile::encodeName(absolute);
    // Only failures need the name.
    auto nameOf = [&] { return quoted(absolute.mid(absolute.lastIndexOf(QLatin1Char('/')) + 1)); };
    auto notRegular = [&](mode_t mode) {
        const QString name = nameOf();
        QString what = S_ISDIR(mode) ? QStringLiteral("is a folder") : QStringLiteral("is not a regular file");
        return std::unexpected(VessaError::invalidArgument(
            QStringLiteral("%1 %2, not an audio file.").arg(name, what).toStdString()));
    };
    // Looked at before opening, so that a device or FIFO is never opened at all.
    struct stat info {};
    if (path.isEmpty() || ::stat(native.constData(), &info) != 0) {
        int error = errno;
        const QString name = nameOf();
        if (path.isEmpty() || error == ENOENT || error == ENOTDIR)
            return std::unexpected(
                VessaError::notFound(QStringLiteral("The file %1 does not exist.").arg(name).toStdString()));
        return std::unexpected(VessaError::io(
            QStringLiteral("The file %1 cannot be read: %2").arg(name, QString::fromLocal8Bit(std::strerror(error))).toStdString()));
    }
    if (!S_ISREG(info.st_mode)) return notRegular(info.st_mode);
    int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        int error = errno;
        const QString name = nameOf();
        return std::unexpected(VessaError::io(
            QStringLiteral("The file %1 cannot be opened: %2").arg(name, QString::fromLocal8Bit(std::strerror(error))).toStdString()));
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return notRegular(opened.st_mode);
    }
    return GatedFile(fd, absolute, std::int64_t(opened.st_size));
}

// ---- FFmpeg decoder ---------------------------------------------------------------------

struct FfmpegDecoder::State {
    FormatPtr format;
    int stream = -1;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    std::size_t frameOffset = 0;  // frames of `frame` (or of the held raw packet) already handed out
    bool frameHeld = false;
    RawPcm raw;                   // set when the stream's packets are converted without the decoder
    std::size_t rawFrameBytes = 0;
    bool packetHeld = false;      // `packet` holds raw PCM frames still to hand out
    std::size_t packetFrames = 0;
    bool draining = false;  // the end of the input was sent to the decoder
    bool finished = false;
    std::string pendingError;  // a failure met after frames were already handed out
    int rejected = 0;
    int channels = 0;
    int rate = 0;
    std::uint64_t mask = 0;

    ~State() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
    }
};

FfmpegDecoder::FfmpegDecoder(std::unique_ptr<State> state) : d(std::move(state)) {}
FfmpegDecoder::~FfmpegDecoder() = default;
int FfmpegDecoder::sampleRate() const { return d->rate; }
int FfmpegDecoder::channels() const { return d->channels; }
std::uint64_t FfmpegDecoder::channelMask() const { return d->mask; }
std::optional<double> FfmpegDecoder::duration() const { return demuxerDuration(d->format.get(), d->stream); }
std::optional<int> FfmpegDecoder::sourceBitDepth() const { return bitDepthOf(d->format->streams[d->stream]->codecpar); }
bool FfmpegDecoder::sourceIsFloat() const { return isFloatPcm(d->format->streams[d->stream]->codecpar->codec_id); }
QString FfmpegDecoder::demuxerName() const { return QString::fromLatin1(d->format->iformat->name); }

PcmSource::Read FfmpegDecoder::read(float* const* planes, std::size_t maxFrames) {
    if (!d->pendingError.empty()) return {Status::error, 0, std::exchange(d->pendingError, {})};
    std::size_t filled = 0;
    auto failure = [&](std::string why) -> Read {
        d->finished = true;
        if (filled == 0) return {Status::error, 0, std::move(why)};
        d->pendingError = std::move(why);  // reported by the next read
        return {Status::frames, filled, {}, true};
    };
    while (filled < maxFrames && !d->finished) {
        if (d->packetHeld) {
            const std::size_t n = std::min(d->packetFrames - d->frameOffset, maxFrames - filled);
            const uint8_t* data = d->packet->data;
            d->raw.copy(&data, false, d->channels, d->frameOffset, n, planes, filled);
            filled += n;
            d->frameOffset += n;
            if (d->frameOffset >= d->packetFrames) {
                d->packetHeld = false;
                av_packet_unref(d->packet);
            }
            continue;
        }
        if (d->frameHeld) {
            std::size_t available = std::size_t(d->frame->nb_samples) - d->frameOffset;
            std::size_t n = std::min(available, maxFrames - filled);
            if (!copyFrame(d->frame, d->channels, d->frameOffset, n, planes, filled)) {
                d->frameHeld = false;
                av_frame_unref(d->frame);
                return failure("the decoder gives an unsupported sample format");
            }
            filled += n;
            d->frameOffset += n;
            if (d->frameOffset >= std::size_t(d->frame->nb_samples)) {
                d->frameHeld = false;
                av_frame_unref(d->frame);
            }
            continue;
        }
        int status = avcodec_receive_frame(d->codec, d->frame);
        if (status == 0) {
            if (d->frame->ch_layout.nb_channels != d->channels || d->frame->sample_rate != d->rate) {
                av_frame_unref(d->frame);
                return failure("the stream changed its format midway");
            }
            d->rejected = 0;
            d->frameHeld = d->frame->nb_samples > 0;
            d->frameOffset = 0;
            if (!d->frameHeld) av_frame_unref(d->frame);
            continue;
        }
        if (status == AVERROR_EOF) {
            d->finished = true;
            break;
        }
        if (status != AVERROR(EAGAIN)) {
            if (++d->rejected >= maxRejectedPackets) return failure("too many corrupt packets in a row");
            continue;
        }
        if (d->draining) {  // nothing more will come
            d->finished = true;
            break;
        }
        status = av_read_frame(d->format.get(), d->packet);
        if (status < 0) {
            // End of file or a read error: either way, drain what the decoder holds.
            d->draining = true;
            avcodec_send_packet(d->codec, nullptr);
            continue;
        }
        if (d->packet->stream_index == d->stream && d->raw.copy && d->packet->side_data_elems == 0 &&
            !(d->packet->flags & AV_PKT_FLAG_DISCARD)) {
            // Whole frames only, as the PCM decoder takes them; less than one is a packet it refuses.
            d->packetFrames = std::size_t(d->packet->size) / d->rawFrameBytes;
            if (d->packetFrames > 0) {
                d->rejected = 0;
                d->packetHeld = true;
                d->frameOffset = 0;
                continue;
            }
            av_packet_unref(d->packet);
            if (++d->rejected >= maxRejectedPackets)
                return failure("too many corrupt packets in a row (" + avError(AVERROR_INVALIDDATA) + ")");
            continue;
        }
        if (d->packet->stream_index == d->stream) {
            status = avcodec_send_packet(d->codec, d->packet);
            if (status < 0 && status != AVERROR(EAGAIN) && ++d->rejected >= maxRejectedPackets) {
                av_packet_unref(d->packet);
                return failure("too many corrupt packets in a row (" + avError(status) + ")");
            }
        }
        av_packet_unref(d->packet);
    }
    if (filled == 0 && d->finished) return {Status::end, 0, {}};
    return {Status::frames, filled, {}, true};  // every conversion above zeroes non-finite floats
}

// ---- AudioEngine ------------------------------------------------------------------------

QSet<QString> AudioEngine::extensions() {
    return {"flac", "oga", "ogg", "mp3", "ape", "mpc", "opus", "spx", "shn", "tta", "wv", "dff", "dsf",
            "it",   "xm",  "s3m", "stm", "mod", "ptm", "669", "psm", "mtm", "asy", "amf", "okt"};
}

Result<std::unique_ptr<FfmpegDecoder>> AudioEngine::openDecoder(const GatedFile& file, const char* formats,
                                                              DecodeThreads threads) {
    const AVCodec* codec = nullptr;
    auto demuxer = openDemuxer(file, formats, &codec);
    if (!demuxer) return std::unexpected(demuxer.error());
    auto state = std::make_unique<FfmpegDecoder::State>();
    state->format = std::move(demuxer->first);
    state->stream = demuxer->second;
    const AVStream* stream = state->format->streams[state->stream];
    auto fail = [&](const QString& what) {
        return std::unexpected(VessaError(VessaError::Kind::decoderCreationFailed,
                                          QStringLiteral("No decoder for %1: %2").arg(quoted(file.displayName()), what).toStdString()));
    };
    if (!codec) return fail(QStringLiteral("unknown codec"));
    state->codec = avcodec_alloc_context3(codec);
    state->packet = av_packet_alloc();
    state->frame = av_frame_alloc();
    if (!state->codec || !state->packet || !state->frame) return fail(QStringLiteral("out of memory"));
    int status = avcodec_parameters_to_context(state->codec, stream->codecpar);
    if (status >= 0) {
        if (threads == DecodeThreads::frameThreads) {
            // As many as FFmpeg picks for the cores this process may run on (0). FLAC, ALAC,
            // WavPack, TTA and TAK decode frames in parallel, DSD its channels; other codecs
            // ignore it and decode on the calling thread.
            state->codec->thread_count = 0;
            state->codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        } else {
            state->codec->thread_count = 1;
        }
        state->codec->pkt_timebase = stream->time_base;
        status = avcodec_open2(state->codec, codec, nullptr);
    }
    if (status < 0) return fail(QString::fromStdString(avError(status)));
    state->channels = state->codec->ch_layout.nb_channels;
    state->rate = state->codec->sample_rate;
    if (state->channels < 1 || state->channels > MonoResampler::maxChannels || state->rate < 1 ||
        state->rate > maxSampleRate)
        return fail(QStringLiteral("unusable format (%1 Hz, %2 channels)").arg(state->rate).arg(state->channels));
    if (state->codec->ch_layout.order == AV_CHANNEL_ORDER_NATIVE) state->mask = state->codec->ch_layout.u.mask;
    // PCM in the plain containers skips the decoder (its copy and a frame per packet), and WAV
    // reads it in packets of a quarter megabyte rather than 4 KiB. Other containers may mark
    // packets for discarding or trimming, which only the decoder honours.
    const std::string_view container(state->format->iformat->name);
    if (container == "wav" || container == "w64" || container == "aiff") {
        const RawPcm raw = rawPcmFor(stream->codecpar->codec_id);
        if (raw.copy) {
            state->raw = raw;
            state->rawFrameBytes = raw.width * std::size_t(state->channels);
            if (container != "aiff") av_opt_set_int(state->format->priv_data, "max_size", rawPacketBytes, 0);
        }
    }
    return std::make_unique<FfmpegDecoder>(std::move(state));
}

Result<EngineProperties> AudioEngine::probeStream(const GatedFile& file, const char* formats) {
    const AVCodec* codec = nullptr;
    auto demuxer = openDemuxer(file, formats, &codec);
    if (!demuxer) return std::unexpected(demuxer.error());
    const AVFormatContext* format = demuxer->first.get();
    const AVCodecParameters* par = format->streams[demuxer->second]->codecpar;
    EngineProperties p;
    p.sampleRate = par->sample_rate;
    p.channels = unsigned(par->ch_layout.nb_channels);
    p.duration = demuxerDuration(format, demuxer->second);
    p.bitDepth = bitDepthOf(par);
    if (par->bit_rate > 0) p.bitrateKbps = double(par->bit_rate) / 1000.0;
    p.format = containerName(format->iformat->name, par->codec_id);
    return p;
}

namespace {

template <typename FileType>
bool is(TagLib::File* file) {
    return dynamic_cast<FileType*>(file) != nullptr;
}

std::optional<QString> formatName(TagLib::File* f) {
    // Ogg FLAC before FLAC and the Ogg family by codec: each is its own class.
    if (is<TagLib::RIFF::AIFF::File>(f)) return QStringLiteral("AIFF");
    if (is<TagLib::Ogg::FLAC::File>(f)) return QStringLiteral("Ogg FLAC");
    if (is<TagLib::FLAC::File>(f)) return QStringLiteral("FLAC");
    if (is<TagLib::MPEG::File>(f)) return QStringLiteral("MP3");
    if (is<TagLib::MP4::File>(f)) return QStringLiteral("MP4");
    if (is<TagLib::APE::File>(f)) return QStringLiteral("Monkey's Audio");
    if (is<TagLib::MPC::File>(f)) return QStringLiteral("Musepack");
    if (is<TagLib::Ogg::Opus::File>(f)) return QStringLiteral("Ogg Opus");
    if (is<TagLib::Ogg::Speex::File>(f)) return QStringLiteral("Ogg Speex");
    if (is<TagLib::Ogg::Vorbis::File>(f)) return QStringLiteral("Ogg Vorbis");
    if (is<TagLib::TrueAudio::File>(f)) return QStringLiteral("True Audio");
    if (is<TagLib::RIFF::WAV::File>(f)) return QStringLiteral("WAVE");
    if (is<TagLib::WavPack::File>(f)) return QStringLiteral("WavPack");
    if (is<TagLib::XM::File>(f)) return QStringLiteral("Extended Module");
    if (is<TagLib::IT::File>(f)) return QStringLiteral("Impulse Tracker Module");
    if (is<TagLib::S3M::File>(f)) return QStringLiteral("Scream Tracker 3 Module");
    if (is<TagLib::Mod::File>(f)) return QStringLiteral("ProTracker Module");
    return std::nullopt;
}

// PCM and float sample data in a WAV file (WAVE_FORMAT_PCM, WAVE_FORMAT_IEEE_FLOAT; TagLib
// reports an extensible file's sub-format). Any other format tag is a codec (ADPCM, A-law,
// MP3, Vorbis) whose header width is not a bit depth.
bool isLinearWav(const TagLib::RIFF::WAV::Properties& properties) {
    return properties.format() == 1 || properties.format() == 3;
}

// AIFF, and AIFF-C with uncompressed or float samples.
bool isLinearAiff(const TagLib::RIFF::AIFF::Properties& properties) {
    if (!properties.isAiffC()) return true;
    const TagLib::ByteVector type = properties.compressionType();
    for (const char* linear : {"NONE", "none", "sowt", "twos", "raw ", "in24", "in32", "fl32", "FL32", "fl64", "FL64"})
        if (type == TagLib::ByteVector(linear, 4)) return true;
    return false;
}

// Bit depth and exact frame count where the file type knows them (TagLib's own length is in
// whole milliseconds). Lossy encodings get no bit depth.
void preciseProperties(TagLib::File* f, EngineProperties& p) {
    auto set = [&](int bits, unsigned long long frames) {
        if (bits > 0) p.bitDepth = bits;
        if (frames > 0 && p.sampleRate && *p.sampleRate > 0) p.duration = double(frames) / *p.sampleRate;
    };
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(f); wav && wav->audioProperties())
        set(isLinearWav(*wav->audioProperties()) ? wav->audioProperties()->bitsPerSample() : 0,
            wav->audioProperties()->sampleFrames());
    else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(f); aiff && aiff->audioProperties())
        set(isLinearAiff(*aiff->audioProperties()) ? aiff->audioProperties()->bitsPerSample() : 0,
            aiff->audioProperties()->sampleFrames());
    else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(f); flac && flac->audioProperties())
        set(flac->audioProperties()->bitsPerSample(), flac->audioProperties()->sampleFrames());
    else if (auto* oggFlac = dynamic_cast<TagLib::Ogg::FLAC::File*>(f); oggFlac && oggFlac->audioProperties())
        set(oggFlac->audioProperties()->bitsPerSample(), 0);
    else if (auto* wv = dynamic_cast<TagLib::WavPack::File*>(f); wv && wv->audioProperties())
        set(wv->audioProperties()->bitsPerSample(), wv->audioProperties()->sampleFrames());
    else if (auto* ape = dynamic_cast<TagLib::APE::File*>(f); ape && ape->audioProperties())
        set(ape->audioProperties()->bitsPerSample(), ape->audioProperties()->sampleFrames());
    else if (auto* tta = dynamic_cast<TagLib::TrueAudio::File*>(f); tta && tta->audioProperties())
        set(tta->audioProperties()->bitsPerSample(), tta->audioProperties()->sampleFrames());
    else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(f); mp4 && mp4->audioProperties() &&
                                                            mp4->audioProperties()->codec() == TagLib::MP4::Properties::ALAC)
        set(mp4->audioProperties()->bitsPerSample(), 0);  // AAC's sample entry always says 16
}

// An Ogg file's length from its own stream's last granule position (see OggLastGranule).
void oggStreamLength(TagLib::File* f, const GatedFile& file, EngineProperties& p) {
    const bool opus = is<TagLib::Ogg::Opus::File>(f);
    if (!opus && !is<TagLib::Ogg::Vorbis::File>(f) && !is<TagLib::Ogg::Speex::File>(f) && !is<TagLib::Ogg::FLAC::File>(f))
        return;
    const auto last = readOggLastGranule(file.fd(), file.size());
    if (!last) return;
    // Opus positions count 48 kHz samples whatever the input rate, and include the pre-skip.
    const double rate = opus ? 48000.0 : p.sampleRate.value_or(0);
    const double frames = double(last->granule - last->opusPreSkip);
    if (rate > 0 && frames > 0) p.duration = frames / rate;
}

// The ID3v1 tag of the file types that may carry one behind their main tag.
const TagLib::ID3v1::Tag* id3v1Of(TagLib::File* f) {
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(f); mpeg && mpeg->hasID3v1Tag()) return mpeg->ID3v1Tag();
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(f); flac && flac->hasID3v1Tag()) return flac->ID3v1Tag();
    if (auto* ape = dynamic_cast<TagLib::APE::File*>(f); ape && ape->hasID3v1Tag()) return ape->ID3v1Tag();
    if (auto* mpc = dynamic_cast<TagLib::MPC::File*>(f); mpc && mpc->hasID3v1Tag()) return mpc->ID3v1Tag();
    if (auto* wv = dynamic_cast<TagLib::WavPack::File*>(f); wv && wv->hasID3v1Tag()) return wv->ID3v1Tag();
    if (auto* tta = dynamic_cast<TagLib::TrueAudio::File*>(f); tta && tta->hasID3v1Tag()) return tta->ID3v1Tag();
    return nullptr;
}

} // namespace

Result<EngineProperties> AudioEngine::openTags(const GatedFile& file, std::mutex& engineLock) {
    auto name = [&] { return quoted(file.displayName()); };
    const QByteArray native = QFile::encodeName(file.path());
    const std::filesystem::path fsPath(native.toStdString());
    // The class the tag writer would pick from the content, so reader and writer agree on the
    // type; files it does not recognise (tracker modules) go through TagLib's own detection.
    std::optional<TagFileHandle> sniffed;
    std::unique_ptr<TagLib::FileStream> stream;
    std::optional<TagLib::FileRef> ref;
    TagLib::File* f = nullptr;
    std::unique_lock lock(engineLock);
    if (auto handle = TagFileSniffer::open(fsPath, true, true)) {
        sniffed.emplace(std::move(*handle));
        f = sniffed->file.get();
    } else if (!TagFileSniffer::sniff(fsPath)) {  // not a content the sniffer knows
        stream = std::make_unique<TagLib::FileStream>(native.constData(), true);
        if (stream->isOpen()) {
            ref.emplace(stream.get(), true, TagLib::AudioProperties::Average);
            if (!ref->isNull() && ref->file()->isValid()) f = ref->file();
        }
    }
    if (!f) {
        // TagLib has no reader for DSD files or Shorten: their properties come from libavformat.
        auto probed = probeStream(file, "dsf,iff,shn");
        if (probed && probed->format) return probed;
        return std::unexpected(VessaError(VessaError::Kind::propertiesReadFailed,
                                          QStringLiteral("The tag reader does not recognise %1.").arg(name()).toStdString()));
    }
    // An MP4 sample entry states 2 channels for any AAC stream, and its length ignores the edit
    // list: the stream as libavformat reads it after probing is what the file holds.
    std::optional<EngineProperties> probedStream;
    if (is<TagLib::MP4::File>(f))
        if (auto probed = probeStream(file, "mov")) probedStream = std::move(*probed);
    lock.unlock();
    EngineProperties p;
    p.format = formatName(f);
    if (const TagLib::AudioProperties* ap = f->audioProperties()) {
        // TagLib's 0 means "not known".
        if (ap->sampleRate() > 0) p.sampleRate = ap->sampleRate();
        if (ap->channels() > 0) p.channels = unsigned(ap->channels());
        p.duration = ap->lengthInMilliseconds() / 1000.0;
        if (ap->bitrate() > 0) p.bitrateKbps = ap->bitrate();
        preciseProperties(f, p);
    }
    if (probedStream) {
        if (probedStream->channels) p.channels = probedStream->channels;
        if (probedStream->duration) p.duration = probedStream->duration;
    }
    oggStreamLength(f, file, p);
    // The property map, not tag(): it merges every tag of the file (a WAV file's tag() is its
    // ID3v2 tag alone, without the INFO chunk).
    const TagLib::PropertyMap properties = f->properties();
    auto first = [&](const char* key) -> std::optional<QString> {
        auto it = properties.find(key);
        if (it == properties.end() || it->second.isEmpty()) return std::nullopt;
        return nonEmpty(it->second.front());
    };
    p.title = first("TITLE");
    p.artist = first("ARTIST");
    p.genre = first("GENRE");
    p.comment = first("COMMENT");
    // Vorbis comments name the same thing DESCRIPTION (the field the Vorbis format defines, and
    // what several encoders write for a comment); COMMENT, the name the tag writer uses, wins.
    const bool xiph = is<TagLib::Ogg::Vorbis::File>(f) || is<TagLib::Ogg::Opus::File>(f) ||
                      is<TagLib::Ogg::Speex::File>(f) || is<TagLib::Ogg::FLAC::File>(f) || is<TagLib::FLAC::File>(f);
    const bool descriptionIsComment = xiph && !p.comment && first("DESCRIPTION");
    if (descriptionIsComment) p.comment = first("DESCRIPTION");
    p.albumTitle = first("ALBUM");
    // The property map of a file with several tags is its first non-empty one: a field only the
    // ID3v1 tag behind an ID3v2 or APE tag holds is taken from there, as the tag union does.
    if (const TagLib::ID3v1::Tag* v1 = id3v1Of(f)) {
        for (auto [field, value] : {std::pair{&p.title, v1->title()}, std::pair{&p.artist, v1->artist()},
                                    std::pair{&p.genre, v1->genre()}, std::pair{&p.comment, v1->comment()},
                                    std::pair{&p.albumTitle, v1->album()}})
            if (!*field) *field = nonEmpty(value);
    }
    p.grouping = first("GROUPING");
    if (!p.grouping) p.grouping = first("CONTENTGROUP");
    if (auto bpm = first("BPM")) {
        bool ok = false;
        double value = bpm->trimmed().toDouble(&ok);
        if (ok && std::isfinite(value) && value >= 0 && value <= 100000) p.bpm = int(std::lround(value));
    }
    // The further tags: everything without a field of its own.
    static const char* const ownFields[] = {"TITLE", "ARTIST", "GENRE", "COMMENT", "ALBUM", "GROUPING", "BPM"};
    QVariantMap further;
    for (const auto& [key, values] : properties) {
        if (std::find_if(std::begin(ownFields), std::end(ownFields), [&](const char* k) { return key == k; }) !=
            std::end(ownFields))
            continue;
        if (key == "CONTENTGROUP" && !first("GROUPING")) continue;
        if (key == "DESCRIPTION" && descriptionIsComment) continue;
        if (values.isEmpty()) continue;
        QString qkey = QString::fromStdString(key.to8Bit(true));
        if (values.size() == 1) {
            further.insert(qkey, QString::fromStdString(values.front().to8Bit(true)));
        } else {
            QVariantList list;
            for (const auto& v : values) list.append(QString::fromStdString(v.to8Bit(true)));
            further.insert(qkey, list);
        }
    }
    if (!further.isEmpty()) p.furtherTags = further;
    return p;
}

} // namespace vessa
