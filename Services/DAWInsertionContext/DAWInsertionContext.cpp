/*
 * Turns what is picked in the preview pane and the file list into the URLs an insertion pastes. A
 * selection change rebuilds the URL list and may drop the stored clip; urlsToInsert then prefers
 * the clip and falls back to the list only when there is none.
 */
#include "Services/DAWInsertionContext/DAWInsertionContext.h"

#include <QFileInfo>
#include <QFuture>

namespace vessa {

DAWInsertionContext& DAWInsertionContext::shared() {
    static DAWInsertionContext context;
    return context;
}

void DAWInsertionContext::setWaveformClip(const SearchResultFile& file, const RawAudioBufferData& bufferData,
                                          TimeRange range) {
    waveformClip_ = WaveformClip{file, bufferData, range};
}

void DAWInsertionContext::clearWaveformClip() { waveformClip_.reset(); }

void DAWInsertionContext::updateSelectedFiles(const std::vector<SearchResultFile>& files) {
    std::vector<const SearchResultFile*> rows;
    rows.reserve(files.size());
    for (const auto& file : files) rows.push_back(&file);
    updateSelectedRows(rows);
}

// The row pointers are read during this call only; what stays behind is copies of their URLs. A
// row without a URL adds nothing, yet still counts towards the selection size tested below.
void DAWInsertionContext::updateSelectedRows(std::span<const SearchResultFile* const> files) {
    selectedFileURLs_.clear();
    selectedFileURLs_.reserve(qsizetype(files.size()));
    for (const SearchResultFile* file : files)
        if (file->absoluteURL) selectedFileURLs_ << *file->absoluteURL;
    // An empty selection, a second file or a different id each drop the clip, so it can't be
    // pasted for a file the user has moved away from.
    if (!(files.size() == 1 && waveformClip_ && waveformClip_->file.id == files.front()->id)) waveformClip_.reset();
}

QFuture<std::optional<QList<QUrl>>> DAWInsertionContext::urlsToInsert() {
    using Urls = std::optional<QList<QUrl>>;
    if (!waveformClip_) {
        QList<QUrl> existing;
        for (const QUrl& url : selectedFileURLs_)
            if (url.isLocalFile() && QFileInfo::exists(url.toLocalFile())) existing << url;
        return QtFuture::makeReadyFuture(existing.isEmpty() ? Urls() : Urls(existing));
    }
    // Every insertion of the same clip exports a new copy, so a paste never shares a file.
    if (!exporter_) return QtFuture::makeReadyFuture(Urls());
    return exporter_(*waveformClip_).then([](std::optional<QString> path) -> Urls {
        if (!path) return std::nullopt;
        return QList<QUrl>{QUrl::fromLocalFile(*path)};
    });
}

} // namespace vessa
