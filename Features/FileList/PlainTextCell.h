// The cells of the result table that show one line of text (every column but File Name and
// Resolution), and the background every cell of the table paints. The style's item painting
// sets up a full option (every data role, a font metrics object) and lays the text out twice on
// each paint; these cells read the row's text, font and colour and draw a line laid out once per
// text, font and width, to the same pixels. The cell holding the keyboard focus goes through the
// style whole, for its focus frame.
#pragma once

#include "Features/FileList/FileListColumns.h"

#include <QHash>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <array>
#include <memory>

namespace vessa {

class ResultsTableModel;

// A delegate of the result table: the style's cell background (the selection) without the
// style's text set-up; with the focus, the style's whole item with its text left out.
class ResultCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void paintBackground(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

// One line of text laid out as the style lays out an item's text: left of `width` it is drawn
// whole, past it elided in the given mode. Entries are kept per text, font and width.
class CellTextCache {
public:
    struct Line {
        QTextLayout layout; // the text as shown (elided when it did not fit)
        QSize box;          // the whole text's bounding box, for the alignment in the cell
    };
    // The line for a text rectangle `width` wide; none for a text of more than one line.
    // `fontId` names `font` among the fonts this cache sees (the column's font).
    const Line* line(const QString& text, const QFont& font, int fontId, int width, Qt::Alignment alignment,
                     Qt::TextElideMode elide) const;
    // Draws `line` aligned in `textRect` in the painter's pen.
    static void draw(QPainter& painter, const Line& line, const QRect& textRect, Qt::Alignment alignment);
    qsizetype size() const { return entries_.size(); }
    void clear() { entries_.clear(); }

    // Bounded: the cells in view come back on the next paint.
    static constexpr qsizetype kLimit = 4096;

private:
    struct Key {
        QString text;
        int fontId;
        int width;
        Qt::TextElideMode elide;
        int alignment;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& key, size_t seed) { return qHashMulti(seed, key.text, key.fontId, key.width, int(key.elide), key.alignment);
    }
    mutable QHash<Key, std::shared_ptr<Line>> entries_;
};

// QPainter::drawText(rect, flags, text) for one line, left-aligned or centred, to the same
// pixels, from a line laid out once per text and font (a chip title or a name repeats on every
// paint of its row).
class PainterTextCache {
public:
    // `flags`: Qt::AlignLeft or Qt::AlignHCenter, with or without Qt::AlignVCenter. A text the
    // painter would rewrite or treat apart is handed to it.
    void draw(QPainter& painter, const QRect& rect, int flags, const QString& text, const QFont& font, int fontId) const;
    // The one-line layout draw() uses for `text` in `direction`; none for a text it hands to the
    // painter. Its line's advance is the text's width, so a caller can tell whether it fits.
    const QTextLayout* layout(const QString& text, const QFont& font, int fontId, Qt::LayoutDirection direction) const;
    qsizetype size() const { return entries_.size(); }

    static constexpr qsizetype kLimit = 4096;

private:
    struct Key {
        QString text;
        int fontId;
        int direction;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& key, size_t seed) { return qHashMulti(seed, key.text, key.fontId, key.direction); }
    mutable QHash<Key, std::shared_ptr<QTextLayout>> entries_;
};

class PlainTextCell : public ResultCellDelegate {
    Q_OBJECT
public:
    explicit PlainTextCell(const ResultsTableModel* model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    const CellTextCache& textCache() const { return texts_; }

private:
    const ResultsTableModel* model_;
    mutable CellTextCache texts_;
    // The columns' fonts resolved against the table's font (as the style's option does).
    mutable std::array<QFont, kFileListColumnCount> fonts_;
    mutable QFont resolvedFrom_;
    mutable bool resolved_ = false;
};

} // namespace vessa
