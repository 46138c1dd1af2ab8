// The File Name cell of the result table, painted without widgets: the favourite star, the row
// waveform with the asset-type badge over its corner, the display name with the search words
// coloured, and the tag chips below it. The geometry of each row (highlight ranges, chip places,
// height) is cached per row id, token generation and column width, so scrolling 100k rows only
// paints.
#pragma once

#include "DataModels/AudioAsset.h"
#include "Features/FileList/FilenameHighlight.h"
#include "Features/FileList/PlainTextCell.h"
#include "Features/FileList/TagChipLayout.h"
#include "Services/Search/SearchResultFile.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QStringList>

class QVariantAnimation;

#include <functional>
#include <optional>

namespace vessa {

namespace AssetTypeBadge {
QString symbolName(AssetType type);
// The symbol on a gray rounded background of its own size, with a small shadow; top-left at `at`.
void paint(QPainter& painter, QPointF at, AssetType type);
inline constexpr int kSymbolSize = 12;
} // namespace AssetTypeBadge

class MainInfoCell : public ResultCellDelegate {
    Q_OBJECT
public:
    static constexpr int kPaddingY = 4;
    static constexpr int kPaddingLeft = 4;
    static constexpr int kSpacing = 8;
    static constexpr int kStarSlot = 13;
    static constexpr int kNameToChips = 4;
    static constexpr QSize kWaveBox{90, 36};
    static constexpr int kTextLeft = kPaddingLeft + kStarSlot + kSpacing + 90 + kSpacing;
    // The height of a row without chips: the waveform box and the padding.
    static constexpr int kDefaultRowHeight = 36 + 2 * kPaddingY;

    // What a file of an offline folder shows over its waveform.
    static QString offlineLabel();

    // Reads the row of an index (the model's row, or none past its end).
    using RowLookup = std::function<const SearchResultFile*(int row)>;

    explicit MainInfoCell(RowLookup rows, QObject* parent = nullptr);

    // New search words: every cached range is stale.
    void setHighlightTokens(QStringList tokens);
    const QStringList& highlightTokens() const { return tokens_; }
    quint64 tokenGeneration() const { return tokenGeneration_; }
    // The row whose cell the pointer is over, or none: its hollow star fades in, the one of the
    // row it left fades out (ease-in-out, kStarFadeMs).
    static constexpr int kStarFadeMs = 150;
    void setHoveredRow(std::optional<int64_t> id);
    std::optional<int64_t> hoveredRow() const { return hoveredId_; }
    // The star's opacity now: 1 for a favourite, else the running fade's value, else 1 or 0.
    qreal starOpacity(const SearchResultFile& row) const;
    // A row's running fade; none once it has settled.
    QVariantAnimation* starFade(int64_t id) const { return fades_.value(id); }

    struct Geometry {
        QRect star, wave, name, chips; // relative to the cell's top-left
        QString shownName;             // the display name, elided in the middle to fit
        std::vector<HighlightRange> highlights; // in shownName
        TagChipLayout::Result chipLayout;
        int height = kDefaultRowHeight;
    };
    // The cached geometry of a row at a column width.
    const Geometry& geometry(const SearchResultFile& row, int width) const;
    // The row's height alone: the chips' lines (the name's eliding and highlights play no part),
    // from chip widths measured once per row.
    int rowHeight(const SearchResultFile& row, int width) const;
    // The star's area in a cell (a click there toggles the favourite and does not select).
    static QRect starRect(const QRect& cell);
    // The row changed (tags, name): its geometry is computed again at its next use.
    void invalidate(int64_t id) {
        metrics_.remove(id);
        geometries_.remove(id);
    }
    void invalidateAll() {
        metrics_.clear();
        geometries_.clear();
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    void paintRow(QPainter& painter, const QRect& cell, const SearchResultFile& row, const QPalette& palette,
                  bool selected) const;

    const QFont& nameFont() const { return nameFont_; }
    const QFont& chipFont() const { return chipFont_; }

signals:
    // A star's opacity moved: its cell needs painting again.
    void starOpacityChanged(qint64 id);

private:
    // Kept for every row that has had a height: small, so 100k rows relay quickly.
    struct RowMetrics {
        quint64 serial = 0; // names the row's cached waveform pixmap
        int heightWidth = -1; // the width `height` was computed for
        int height = kDefaultRowHeight;
        std::vector<int> chipWidths;
    };
    // Kept for the rows that were painted, until the cache grows past kGeometryCacheLimit.
    struct GeometryEntry {
        quint64 generation = 0; // the token generation and width it was computed for
        int width = -1;
        Geometry geometry;
    };
    static constexpr qsizetype kGeometryCacheLimit = 4096;
    RowMetrics& metrics(const SearchResultFile& row) const;
    int chipWidth(const QString& title) const;
    static int textWidthFor(int width);
    int heightFor(const RowMetrics& metrics, int width, TagChipLayout::Result* layout) const;
    Geometry computeGeometry(const SearchResultFile& row, const RowMetrics& metrics, int width) const;
    qreal hoverOpacity(int64_t id) const;
    void fadeStar(int64_t id, qreal from, qreal to);

    RowLookup rows_;
    QStringList tokens_;
    quint64 tokenGeneration_ = 1;
    std::optional<int64_t> hoveredId_;
    QHash<qint64, QVariantAnimation*> fades_;
    QFont nameFont_;
    QFont chipFont_;
    QFontMetrics nameMetrics_;
    QFontMetrics chipMetrics_;
    int chipHeight_;
    mutable QHash<qint64, RowMetrics> metrics_;
    mutable QHash<qint64, GeometryEntry> geometries_;
    // Tag titles repeat across rows: each is shaped once.
    mutable QHash<QString, int> titleWidths_;
    // Names and chip titles laid out once, drawn on every paint of their rows.
    static constexpr int kNameFontId = 0;
    static constexpr int kChipFontId = 1;
    PainterTextCache texts_;
};

} // namespace vessa
