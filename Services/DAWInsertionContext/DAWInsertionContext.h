// What an insertion into the external editor takes from the preview pane: the range of the one
// shown file that is selected there, with the decoded buffer it is cut from. The pane sets and
// clears it; the insertion reads it when it runs. GUI thread only.
#pragma once

#include "Features/Waveform/RangeMath.h"
#include "Services/Preprocess/RawAudioBufferData.h"
#include "Services/Search/SearchResultFile.h"

#include <QFuture>
#include <QList>
#include <QUrl>

#include <optional>
#include <span>
#include <vector>

namespace vessa {

class AudioExportManager;

class DAWInsertionContext {
public:
    struct WaveformClip {
        SearchResultFile file;
        RawAudioBufferData bufferData; // shares the decoded planes, no copy of the samples
        RangeMath::TimeRange range;
    };

    static DAWInsertionContext& shared();

    // Replaces any stored clip.
    void setWaveformClip(const SearchResultFile& file, const RawAudioBufferData& bufferData,
                         RangeMath::TimeRange range);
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

    // The clip exporter (tests pass one on their own settings); none: the shared one.
    void setExporter(AudioExportManager* exporter) { exporter_ = exporter; }

private:
    std::optional<WaveformClip> waveformClip_;
    QList<QUrl> selectedFileURLs_;
    AudioExportManager* exporter_ = nullptr;
};

} // namespace vessa
