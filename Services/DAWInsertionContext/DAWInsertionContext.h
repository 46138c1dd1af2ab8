// What an insertion into the external editor takes from the preview pane: the range of the one
// shown file that is selected there, with the decoded buffer it is cut from. The pane sets and
// clears it; the insertion reads it when it runs. GUI thread only.
#pragma once

#include "Services/Preprocess/RawAudioBufferData.h"
#include "Services/Search/SearchResultFile.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vessa {

class DAWInsertionContext {
public:
    // Seconds (lower, upper): the same type as the preview pane's RangeMath::TimeRange.
    using TimeRange = std::pair<double, double>;

    struct WaveformClip {
        SearchResultFile file;
        RawAudioBufferData bufferData; // shares the decoded planes, no copy of the samples
        TimeRange range;
    };

    // Exports a clip's range into a new UUID folder of the clip folder: the file's path, or none.
    // The export lives with the preview pane, above this folder, so the application installs it
    // at start-up (installInsertionClipExport); tests pass one on their own settings.
    using ClipExporter = std::function<QFuture<std::optional<QString>>(const WaveformClip& clip)>;

    static DAWInsertionContext& shared();

    // Replaces any stored clip.
    void setWaveformClip(const SearchResultFile& file, const RawAudioBufferData& bufferData,
                         TimeRange range);
    void clearWaveformClip();
    const std::optional<WaveformClip>& waveformClip() const { return waveformClip_; }

    // The selection of the file list, in its order. Keeps the clip only while exactly the clip's
    // file is selected.
    void updateSelectedFiles(const std::vector<SearchResultFile>& files);
    // The same, pointing into the loaded results: a selection change copies no row.
    void updateSelectedRows(std::span<const SearchResultFile* const> files);
    const QList<QUrl>& selectedFileURLs() const { return selectedFileURLs_; }

    // What an insertion pastes: with a clip, the clip exported anew into a new UUID folder of the
    // clip folder; otherwise the selected files that still exist. None when nothing is left.
    QFuture<std::optional<QList<QUrl>>> urlsToInsert();

    // None: a clip has nothing to insert.
    void setClipExporter(ClipExporter exporter) { exporter_ = std::move(exporter); }

private:
    std::optional<WaveformClip> waveformClip_;
    QList<QUrl> selectedFileURLs_;
    ClipExporter exporter_;
};

} // namespace vessa
