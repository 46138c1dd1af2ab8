// The fast metadata load: properties and tags without decoding.
#include "Services/Preprocess/AudioLoader.h"

#include "Extensions/Diagnostics.h"
#include "Services/Metadata/MetadataFileWriter.h"
#include "Services/Preprocess/AudioEngine.h"
#include "Services/Preprocess/FallbackDecoder.h"

#include <QFile>
#include <QLocale>

#include <algorithm>
#include <climits>
#include <limits>
#include <filesystem>
#include <cmath>

namespace vessa {

namespace {

// A double that does not fit an int (or is not finite) gives 0.
int checkedInt(double value) {
    if (!std::isfinite(value) || value < double(INT_MIN) || value >= double(INT_MAX) + 1.0) return 0;
    return int(value);
}

// A comment is kept unless it is garbage; a link is kept too, as it is most often the page a
// sound came from.
bool keepsComment(const std::optional<QString>& comment) {
    if (!comment) return false;
    if (comment->startsWith(QLatin1StringView("http://")) || comment->startsWith(QLatin1StringView("https://"))) return true;
    return !AudioData::isGarbageText(comment);
}

// The file's size and its bext chunk. The bext Description is the comment of a file that has no
// other, as other tools report it, whichever reader read the rest.
struct BaseData {
    AudioData data;
    std::optional<QString> bextDescription;

    void setComment(const std::optional<QString>& tagComment) {
        if (keepsComment(tagComment)) data.comment = tagComment;
        else if (keepsComment(bextDescription)) data.comment = bextDescription;
    }
};

BaseData baseData(const GatedFile& file) {
    BaseData base;
    base.data.url = QUrl::fromLocalFile(file.path());
    base.data.fileSize = file.size();
    // Without a usable bext chunk (or for a file that is not a WAV) these are none; never a failure.
    if (auto bext = MetadataFileWriter::readBEXT(std::filesystem::path(QFile::encodeName(file.path()).toStdString()))) {
        base.data.ucsParsed = std::move(bext->ucs);
        base.bextDescription = std::move(bext->description);
    }
    return base;
}

Result<AudioData> engineFastMetadata(const GatedFile& file) {
    auto properties = AudioEngine::openTags(file, AudioLoader::engineLock());
    if (!properties) return std::unexpected(properties.error());
    const EngineProperties& p = *properties;
    if (!p.sampleRate || !p.duration || !p.channels)
        return std::unexpected(VessaError(AudioLoader::propertiesReadFailed,
                                          QStringLiteral("The tag reader gives no sample rate, duration or channel count for “%1”.")
                                              .arg(file.displayName())
                                              .toStdString()));
    if (auto plausible = AudioLoader::checkPlausibleProperties(file.displayName(), p.format.value_or(file.lowerExtension()),
                                                               *p.sampleRate, *p.channels, *p.duration, p.bitDepth, file.size());
        !plausible)
        return std::unexpected(plausible.error());
    BaseData base = baseData(file);
    AudioData& data = base.data;
    data.format = p.format.value_or(file.lowerExtension());
    data.sampleRate = checkedInt(*p.sampleRate);
    data.duration = std::isfinite(*p.duration) ? *p.duration : 0.0;
    data.channels = checkedInt(double(*p.channels));
    data.bitDepth = p.bitDepth;
    data.bitrate = AudioLoader::computeBitrate(p.bitrateKbps, p.bitDepth, *p.sampleRate, *p.channels, data.duration, data.fileSize);
    data.title = p.title;
    data.artist = p.artist;
    data.genre = p.genre;
    data.albumTitle = p.albumTitle;
    data.grouping = p.grouping;
    data.bpm = p.bpm;
    base.setComment(p.comment);
    auto processed = AudioData::processMetadata(p.furtherTags);
    data.additionalMetadata = processed.jsonData;
    if (!AudioData::isGarbageText(processed.searchText)) data.additionalMetadataText = processed.searchText;
    return std::move(base.data);
}

// libsndfile, then libavformat's stream properties; no tags.
Result<AudioData> fallbackFastMetadata(const GatedFile& file) {
    double rate = 0, duration = 0;
    unsigned channels = 0;
    std::optional<int> bitDepth;
    std::optional<QString> format;
    auto decoder = FallbackDecoder::open(file);
    if (decoder) {
        rate = (*decoder)->sampleRate();
        channels = unsigned((*decoder)->channels());
        bitDepth = (*decoder)->bitDepth();
        format = (*decoder)->formatName();
        if (rate > 0) duration = double((*decoder)->frames()) / rate;
    } else {
        auto probed = AudioEngine::probeStream(file);
        if (!probed) return std::unexpected(decoder.error());
        rate = probed->sampleRate.value_or(0);
        channels = probed->channels.value_or(0);
        duration = probed->duration.value_or(0);
        bitDepth = probed->bitDepth;
        format = probed->format;
    }
    if (!(rate > 0) || channels == 0 || !(duration > 0))
        return std::unexpected(VessaError(AudioLoader::propertiesReadFailed,
                                          QStringLiteral("“%1” has no usable sample rate, channel count or length.")
                                              .arg(file.displayName())
                                              .toStdString()));
    if (auto plausible = AudioLoader::checkPlausibleProperties(file.displayName(), format.value_or(file.lowerExtension()),
                                                               rate, channels, duration, bitDepth, file.size());
        !plausible)
        return std::unexpected(plausible.error());
    BaseData base = baseData(file);
    base.setComment(std::nullopt);
    AudioData& data = base.data;
    // The container's name as the tag reader gives it, so the format filter has one entry per
    // container whichever reader ran; the extension only for containers without a name.
    data.format = format.value_or(file.lowerExtension());
    data.sampleRate = checkedInt(rate);
    data.duration = duration;
    data.channels = checkedInt(double(channels));
    data.bitDepth = bitDepth;
    data.bitrate = AudioLoader::computeBitrate(std::nullopt, bitDepth, rate, channels, duration, data.fileSize);
    return std::move(base.data);
}

} // namespace

double AudioLoader::longestPlausibleDuration(const QString& format, double sampleRate, unsigned channels,
                                             std::optional<int> bitDepth, std::int64_t fileSize) {
    if (format.endsWith(QLatin1StringView("Module"))) return std::numeric_limits<double>::infinity();
    double bytesPerSecond = 16; // 128 bit/s: below what any lossy codec spends, even on silence
    if (format == QLatin1StringView("WAVE") && bitDepth && *bitDepth >= 8) {
        // Whole bytes per sample: PCM, floats, µ-law or A-law, stored as they are (a quarter
        // of headroom for rounding); packed codecs give fewer bits or none.
        bytesPerSecond = std::max(bytesPerSecond, sampleRate * double(channels) * double(*bitDepth) / 8.0 / 1.25);
    } else if (format == QLatin1StringView("WAVE") || format == QLatin1StringView("AIFF")) {
        // A quarter of a bit per sample, below the densest codec these containers carry.
        bytesPerSecond = std::max(bytesPerSecond, sampleRate * double(channels) / 32.0);
    } else if (format == QLatin1StringView("FLAC")) {
        // At most 65535 frames per block; every block spends at least a header, a constant
        // subframe per channel and a checksum.
        const double bits = double(bitDepth.value_or(4));
        const double blockBytes = 8.0 + std::ceil(double(channels) * (8.0 + bits) / 8.0);
        bytesPerSecond = std::max(bytesPerSecond, sampleRate / 65535.0 * blockBytes);
    }
    // A little slack for headers and rounding of short files.
    return double(std::max<std::int64_t>(fileSize, 0)) / bytesPerSecond + 2.0;
}

Result<void> AudioLoader::checkPlausibleProperties(const QString& fileName, const QString& format, double sampleRate,
                                                   unsigned channels, double duration, std::optional<int> bitDepth,
                                                   std::int64_t fileSize) {
    const auto damaged = [&](const QString& what) {
        return std::unexpected(VessaError(invalidAudioData,
                                          QStringLiteral("“%1” looks damaged: its header %2.").arg(fileName, what).toStdString()));
    };
    if (!std::isfinite(sampleRate) || sampleRate < minimumSampleRate || sampleRate > maximumSampleRate)
        return damaged(QStringLiteral("gives a sample rate of %1 Hz, outside 1 Hz to 1.5 MHz").arg(QString::number(sampleRate, 'g', 12)));
    if (channels < 1 || channels > maximumChannels)
        return damaged(QStringLiteral("gives %1 channels, outside 1 to 64").arg(channels));
    // No length at all: headers without audio (a file cut right after them), or a length the
    // other reader may still count.
    if (!std::isfinite(duration)) return damaged(QStringLiteral("gives no valid length"));
    if (duration <= 0)
        return std::unexpected(VessaError(
            invalidAudioData, QStringLiteral("“%1” holds no audio: its header gives it no length.").arg(fileName).toStdString()));
    if (duration > longestPlausibleDuration(format, sampleRate, channels, bitDepth, fileSize))
        return damaged(QStringLiteral("claims %1 of audio at %2 Hz and %3 channels, far more than its %4 can hold")
                           .arg(QString::number(duration, 'f', duration < 100 ? 1 : 0) + QStringLiteral(" s"),
                                QString::number(sampleRate, 'g', 12), QString::number(channels),
                                QLocale::c().formattedDataSize(fileSize, 0, QLocale::DataSizeTraditionalFormat)));
    return {};
}

int AudioLoader::computeBitrate(std::optional<double> kbps, std::optional<int> bitDepth, double sampleRate,
                                unsigned channels, double duration, std::int64_t fileSize) {
    if (kbps && *kbps > 0) return checkedInt(*kbps * 1000.0);
    if (bitDepth) return checkedInt(sampleRate * double(*bitDepth) * double(channels));
    if (duration > 0) return checkedInt(double(fileSize) * 8.0 / duration);
    return 0;
}

std::mutex& AudioLoader::engineLock() {
    static std::mutex lock;
    return lock;
}

const QSet<QString>& AudioLoader::supportedAudioExtensions() {
    static const QSet<QString> extensions = [] {
        QSet<QString> set = AudioEngine::extensions();
        // What the desktop platform's own decoders would add on another system: a fixed list.
        for (const char* ext : {"aac", "ac3", "adts", "aif", "aifc", "aiff", "amr", "au", "caf", "ec3", "m4a", "m4b",
                                "m4r", "mp1", "mp2", "mp4", "snd", "3gp", "3g2", "wav", "wave", "bwf"})
            set.insert(QString::fromLatin1(ext));
        set.unite(FallbackDecoder::extensions());
        return set;
    }();
    return extensions;
}

Result<AudioData> AudioLoader::loadFastMetadata(const QString& path) {
    auto file = openUntrusted(path);
    if (!file) return std::unexpected(file.error());
    auto engine = engineFastMetadata(*file);
    if (engine) return engine;
    diag::warning("The engine's fast metadata read failed, trying the fallback reader: " + engine.error().description());
    auto fallback = fallbackFastMetadata(*file);
    // A header the engine found damaged says more than the fallback's failure to open the file.
    if (!fallback && engine.error().is(invalidAudioData) && !fallback.error().is(invalidAudioData))
        return std::unexpected(engine.error());
    return fallback;
}

} // namespace vessa
