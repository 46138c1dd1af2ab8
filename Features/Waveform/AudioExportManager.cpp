/*
 * Exports a clip in one sequence: make a folder, cut the range, render the effect, write the WAV
 * file. Both public export calls end in the static exportInto, which uses no member, so a worker
 * can run it without touching the manager. What depends on settings, the clip folder and the
 * effect choice, is read on the calling thread beforehand. exportInto keeps "nothing to export"
 * apart from an error; the public calls report the error and then return nothing for both.
 */
#include "Features/Waveform/AudioExportManager.h"

#include "Extensions/Bookmark.h"
#include "Extensions/Diagnostics.h"
#include "Extensions/Settings.h"
#include "Features/Waveform/ClipName.h"
#include "Services/Helper/SystemAlert.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QUuid>
#include <QtConcurrent>

#include <sndfile.h>

#include <cmath>
#include <memory>
#include <vector>

namespace vessa {

namespace {

// The defaults, 24-bit PCM, are also what wavFormat returns as {} for a depth it has no format
// for.
struct WavFormat {
    int subtype = SF_FORMAT_PCM_24;
    int bytes = 3;
    bool integer = true;
};

// A depth between two formats takes the next larger one: integer 20 is stored as 24-bit PCM in 3
// bytes, and float 16 as 32-bit float.
WavFormat wavFormat(int bitDepth, bool isFloat) {
    if (isFloat) {
        if (bitDepth <= 32) return {SF_FORMAT_FLOAT, 4, false};
        if (bitDepth == 64) return {SF_FORMAT_DOUBLE, 8, false};
        return {};
    }
    if (bitDepth <= 8) return {SF_FORMAT_PCM_U8, 1, true};
    if (bitDepth <= 16) return {SF_FORMAT_PCM_16, 2, true};
    if (bitDepth <= 24) return {SF_FORMAT_PCM_24, 3, true};
    if (bitDepth <= 32) return {SF_FORMAT_PCM_32, 4, true};
    return {};
}

// Writes the planes interleaved, a slice at a time, under a hidden name beside `path`, then
// renames; on any failure the temporary file is removed and nothing appears at `path`.
Result<void> writeWav(const QString& path, const PcmBuffer& audio, double sampleRate, int bitDepth, bool isFloat) {
    const WavFormat format = wavFormat(bitDepth, isFloat);
    const int channels = audio.channelCount();
    // The factors are widened first so that the product cannot wrap at 32 bits. Stereo 24-bit
    // audio at 48000 Hz takes 288000 bytes a second and so reaches the limit after a little over
    // four hours.
    const std::uint64_t dataBytes = std::uint64_t(audio.frameLength()) * std::uint64_t(channels) * std::uint64_t(format.bytes);
    // WAV stores its sizes in 32 bits; the 1024 bytes held back leave room for the headers.
    if (dataBytes > 0xFFFFFFFFull - 1024)
        return std::unexpected(VessaError::invalidArgument("The clip is too long for a WAV file (over 4 GiB)"));
    const QFileInfo info(path);
    // Staying in the same folder keeps the rename within one file system, so the finished file
    // appears in a single step.
    const QString temporary = info.dir().filePath(QStringLiteral(".") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                                                  QStringLiteral(".tmp"));
    SF_INFO sfInfo{};
    sfInfo.samplerate = int(std::lround(sampleRate));
    sfInfo.channels = channels;
    sfInfo.format = SF_FORMAT_WAV | format.subtype;
    SNDFILE* file = sf_open(QFile::encodeName(temporary).constData(), SFM_WRITE, &sfInfo);
    if (!file) return std::unexpected(VessaError::io(std::string(sf_strerror(nullptr))));
    // Samples beyond full scale, which an effect can produce, would otherwise wrap around when
    // converted to integers. Float formats store them as they are.
    if (format.integer) sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);

    constexpr std::size_t kSlice = 16384;
    std::vector<float> interleaved(kSlice * std::size_t(channels));
    std::string error;
    for (std::size_t at = 0; at < audio.frameLength() && error.empty(); at += kSlice) {
        // The last slice holds what is left: 40000 frames go out as 16384, 16384 and 7232.
        const std::size_t n = std::min(kSlice, audio.frameLength() - at);
        for (int c = 0; c < channels; ++c) {
            const float* in = audio.channel(c).data() + at;
            // In stereo, frame 2 of channel 1 lands at index 2 * 2 + 1 = 5.
            for (std::size_t i = 0; i < n; ++i) interleaved[i * std::size_t(channels) + std::size_t(c)] = in[i];
        }
        if (sf_writef_float(file, interleaved.data(), sf_count_t(n)) != sf_count_t(n)) error = sf_strerror(file);
    }
    // Closing also completes the header, so its failure counts as a failed write. It runs after a
    // write error too, to release the file, and the earlier message is kept.
    if (sf_close(file) != 0 && error.empty()) error = "The clip file could not be completed";
    if (error.empty() && !QFile::rename(temporary, path)) error = "The clip file could not be moved into place";
    if (!error.empty()) {
        QFile::remove(temporary);
        return std::unexpected(VessaError::io(error));
    }
    return {};
}

// Frames [start, end) of every channel, or an empty buffer for an empty or non-finite range.
PcmBuffer cut(const PcmBuffer& source, double sampleRate, double lower, double upper) {
    // Written as !(sampleRate > 0) so that a NaN rate is refused as well.
    if (!std::isfinite(lower) || !std::isfinite(upper) || !(sampleRate > 0)) return {};
    const auto length = double(source.frameLength());
    // Clamping happens in double, before the conversion to size_t, where a negative or huge value
    // would be undefined. At 44100 Hz, 0.5 to 1.25 s becomes frames 22050 to 55125, which is 33075
    // frames. The end is clamped to no less than the start, so a reversed range comes out empty.
    const double start = std::clamp(std::trunc(lower * sampleRate), 0.0, length);
    const double end = std::clamp(std::trunc(upper * sampleRate), start, length);
    if (end <= start) return {};
    std::vector<std::vector<float>> planes(static_cast<std::size_t>(source.channelCount()));
    for (int c = 0; c < source.channelCount(); ++c) {
        const auto in = source.channel(c).subspan(std::size_t(start), std::size_t(end - start));
        planes[std::size_t(c)].assign(in.begin(), in.end());
    }
    return PcmBuffer(std::move(planes), source.sampleRate(), source.channelMask());
}

} // namespace

AudioExportManager& AudioExportManager::shared() {
    static auto* manager = new AudioExportManager;
    return *manager;
}

// Only a reference is kept, so a store passed in must outlive the manager.
AudioExportManager::AudioExportManager(Settings* store) : store_(store ? *store : Settings::shared()) {}

// The setting is read on each call, so a newly chosen folder applies from the next export on.
std::optional<QString> AudioExportManager::clipFolder() const {
    const QVariant value = store_.persistentValue(SettingsKeys::customClipDirectoryBookmark);
    if (value.typeId() != QMetaType::QByteArray) return std::nullopt;
    const auto resolved = resolveBookmark(value.toByteArray()); // staleness is ignored
    if (!resolved) return std::nullopt;
    return resolved->path;
}

// The new UUID folder belongs to this one call, which removes it again when the range is empty or
// the write fails. rmdir deletes only an empty folder, and writeWav has already removed its
// temporary file by then.
Result<std::optional<QString>> AudioExportManager::exportInto(const std::optional<QString>& folder,
                                                              const ClipRequest& request, const EffectChoice& choice,
                                                              const QString& caller) {
    if (!folder) return std::optional<QString>();
    const QString clipDir = QDir(*folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const QString path =
        QDir(clipDir).filePath(constructClipName(request.displayName, request.lower, request.upper, request.clipName));
    QDir().mkpath(clipDir); // a failure shows as the write's
    const PcmBuffer region = cut(request.bufferData.pcmBuffer, request.bufferData.sampleRate, request.lower, request.upper);
    if (region.isEmpty()) {
        QDir().rmdir(clipDir);
        return std::optional<QString>();
    }
    // The effect sees only the cut region. Length and channel count of the file come from the
    // rendered buffer, while rate, depth and the float flag come from the source.
    const EffectRender rendered = renderWithFallback(choice, region, caller);
    if (auto written = writeWav(path, rendered.buffer, request.bufferData.sampleRate, request.bufferData.bitDepth,
                                request.bufferData.isFloat);
        !written) {
        QDir().rmdir(clipDir);
        return std::unexpected(written.error());
    }
    return std::optional<QString>(path);
}

// Blocks the caller through both the render and the write.
std::optional<QString> AudioExportManager::exportClipSync(const ClipRequest& request) {
    const auto folder = clipFolder();
    auto result = exportInto(folder, request, EffectChoice::current(), QStringLiteral("drag-out"));
    if (!result) {
        diag::failure("Synchronous export of the temporary slice failed: " + result.error().description());
        return std::nullopt;
    }
    return *result;
}

QFuture<std::optional<QString>> AudioExportManager::exportClip(const ClipRequest& request) {
    // Folder and effect are fixed before the worker starts, so changing either setting meanwhile
    // does not affect this export. The lambda holds its own copies of them and of the request.
    const auto folder = clipFolder();
    const EffectChoice choice = EffectChoice::current();
    // The continuation is bound to the application object, so the alert opens on that object's
    // thread. The returned future is the continuation's, and finishes after it.
    return QtConcurrent::run([folder, request, choice] {
               return exportInto(folder, request, choice, QStringLiteral("export"));
           })
        .then(QCoreApplication::instance(), [](Result<std::optional<QString>> result) -> std::optional<QString> {
            if (result) return *result;
            showSystemAlert(QCoreApplication::translate("Export", "Failed to Export Clip"), AlertStyle::critical,
                            QCoreApplication::translate("Export", "An unexpected error occurred: ") +
                                QString::fromStdString(result.error().description()));
            return std::nullopt;
        });
}

// The returned function refers to the exporter without owning it, so the exporter must live at
// least as long. Passing no clip name leaves constructClipName to work from the display name and
// the range.
DAWInsertionContext::ClipExporter insertionClipExporter(AudioExportManager& exporter) {
    return [&exporter](const DAWInsertionContext::WaveformClip& clip) {
        return exporter.exportClip(
            ClipRequest{clip.file.displayName(), clip.bufferData, clip.range.first, clip.range.second, std::nullopt});
    };
}

void installInsertionClipExport() {
    // shared() is called inside the lambda, not here, which is what delays creating the exporter.
    DAWInsertionContext::shared().setClipExporter([](const DAWInsertionContext::WaveformClip& clip) {
        return insertionClipExporter(AudioExportManager::shared())(clip);
    });
}

} // namespace vessa
