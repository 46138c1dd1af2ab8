// Dragging result rows out as files: which rows a drag carries, one drag item per row with a
// file URL (the asset id beside it), and the small waveform image of each, drawn from the stored
// blob; no audio file is opened. Each distinct root bookmark of a drag is resolved once, which
// repairs a stale one in the background.
#pragma once

#include "DesignSystem/FileDragSource.h"
#include "Services/Search/SearchResultFile.h"

#include <QImage>
#include <QLineF>
#include <QList>
#include <QMimeData>
#include <QSet>

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace vessa::RowDrag {

// The rows of a drag starting on `start`: the selected loaded rows in result order when `start`
// is selected, else `start` alone.
std::vector<const SearchResultFile*> rowsForDrag(std::span<const SearchResultFile> results,
                                                 const QSet<qint64>& selection, const SearchResultFile& start);

using BookmarkResolver = std::function<std::optional<QString>(const QByteArray& bookmark)>;
// resolveRegularURL on the library's pool.
BookmarkResolver libraryBookmarkResolver();

// One item per row that has a URL, in order; every distinct non-empty bookmark is resolved once.
QList<FileDragItem> dragItems(std::span<const SearchResultFile* const> rows, const BookmarkResolver& resolve);

// The ids of items built by dragItems(), read back from their payloads, in item order.
std::vector<int64_t> itemIds(const QList<FileDragItem>& items);
// The data of one drag: the URLs as text/uri-list and one asset-id array ({"id":n} per URL, in
// URL order); the array is left out when an item's payload is missing.
QMimeData* mimeData(const QList<FileDragItem>& items);

inline constexpr QSize kImageSize{90, 36};
// The image's bars, y downwards: bar i of n at x = 86 / n × i + 2, half height
// max(v, 0.05) × 14.4 around y = 18; NaN and ±Inf count as 0.05. Empty for fewer than 4 bytes.
std::vector<QLineF> imageBars(const QByteArray& blob);
// The drag image (cyan at 80 %, 1.5 px round strokes); null without bars.
QImage dragImage(const std::optional<QByteArray>& blob);

} // namespace vessa::RowDrag
