/*
 * Carries result rows into a drag: rowsForDrag picks them, dragItems turns those with a local file
 * into items with a URL, an encoded id and a preview, and mimeData packs the items for the
 * receiver. The picked rows are pointers into the results or to the start row, so both must stay
 * alive and unmoved until dragItems has copied what it needs.
 */
#include "Features/FileList/RowDrag.h"

#include "DataModels/FolderBookmarks.h"
#include "Extensions/Bookmark.h"
#include "Extensions/DragPayloads.h"
#include "Features/FileList/MiniWaveformView.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vessa::RowDrag {

std::vector<const SearchResultFile*> rowsForDrag(std::span<const SearchResultFile> results,
                                                 const QSet<qint64>& selection, const SearchResultFile& start) {
    std::vector<const SearchResultFile*> rows;
    if (selection.contains(start.id)) {
        // Walking the results rather than the selection keeps list order and skips selected ids
        // that are not in the results.
        for (const SearchResultFile& row : results)
            if (selection.contains(row.id)) rows.push_back(&row);
    }
    // Covers a start row outside the selection as well as a selection with no match in the
    // results, so there is always at least one row.
    if (rows.empty()) rows.push_back(&start);
    return rows;
}

BookmarkResolver libraryBookmarkResolver() {
    return [](const QByteArray& bookmark) { return resolveRegularURL(bookmark); };
}

QList<FileDragItem> dragItems(std::span<const SearchResultFile* const> rows, const BookmarkResolver& resolve) {
    // The rows of one drag mostly share a root: resolve (and repair) it once, not per row.
    QSet<QByteArray> resolved;
    for (const SearchResultFile* row : rows) {
        if (row->bookmarkData.isEmpty() || resolved.contains(row->bookmarkData)) continue;
        // Marked before the call, so a bookmark that fails to resolve is not tried again for the
        // next row.
        resolved.insert(row->bookmarkData);
        if (resolve) (void)resolve(row->bookmarkData); // only for the repair; the URL is the row's
    }
    QList<FileDragItem> items;
    for (const SearchResultFile* row : rows) {
        // Rows without a local file are dropped, so the list can be shorter than the rows, or
        // empty.
        if (!row->absoluteURL || !row->absoluteURL->isLocalFile()) continue;
        FileDragItem item;
        item.fileUrl = *row->absoluteURL;
        item.additionalData.insert(assetIdMimeType(), encodeDropID(VessaAssetDropID{row->id}));
        item.previewImage = dragImage(row->waveformBlob);
        items.append(std::move(item));
    }
    return items;
}

std::vector<int64_t> itemIds(const QList<FileDragItem>& items) {
    std::vector<int64_t> ids;
    for (const FileDragItem& item : items)
        if (const auto id = decodeAssetDropID(item.additionalData.value(assetIdMimeType()))) ids.push_back(id->id);
    return ids;
}

QMimeData* mimeData(const QList<FileDragItem>& items) {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const FileDragItem& item : items) urls.append(item.fileUrl);
    mime->setUrls(urls);
    // Ids that do not decode are skipped: three items with one bad id give two ids, and the id
    // entry is then left out.
    const std::vector<int64_t> ids = itemIds(items);
    // One id per URL or none: a receiver pairs them by position.
    if (!ids.empty() && ids.size() == std::size_t(items.size()))
        mime->setData(assetIdMimeType(), encodeAssetDropIDs(ids));
    return mime;
}

std::vector<QLineF> imageBars(const QByteArray& blob) {
    const std::vector<float> values = MiniWaveformView::samplesFromBlob(blob);
    std::vector<QLineF> bars;
    bars.reserve(values.size());
    const auto n = qreal(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const float v = values[i];
        // NaN and infinity are drawn at the floor level, as are values below it; there is no upper
        // clamp.
        const qreal level = std::isfinite(v) ? std::max(qreal(v), MiniWaveformView::floorLevel) : MiniWaveformView::floorLevel;
        // With 43 values the step is 2, so x runs from 2 to 86. A level of 1 spans y from 3.6 to
        // 32.4 around the centre at 18.
        const qreal x = 86.0 / n * qreal(i) + 2.0;
        const qreal half = level * 14.4;
        bars.emplace_back(x, 18.0 - half, x, 18.0 + half);
    }
    return bars;
}

QImage dragImage(const std::optional<QByteArray>& blob) {
    if (!blob || blob->isEmpty()) return {};
    const std::vector<QLineF> bars = imageBars(*blob);
    if (bars.empty()) return {};
    QImage image(kImageSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so it must be cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // One path means one stroke, so bars that overlap do not build up the translucent colour.
    QPainterPath path;
    for (const QLineF& bar : bars) {
        path.moveTo(bar.p1());
        path.lineTo(bar.p2());
    }
    QColor cyan(0, 255, 255);
    cyan.setAlphaF(0.8f);
    painter.setPen(QPen(cyan, 1.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(path);
    return image;
}

} // namespace vessa::RowDrag
