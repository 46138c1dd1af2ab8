#include "Features/FileList/PlainTextCell.h"

#include "Features/FileList/ResultsTableModel.h"
#include "DesignSystem/PainterLine.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace vessa {

void ResultCellDelegate::paintBackground(QPainter* painter, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    if (option.state & QStyle::State_HasFocus) {
        // The focus frame's place and look come from the whole item.
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        item.text.clear();
        item.icon = QIcon();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
        return;
    }
    // Without text, icon or focus the item is its panel: the selection or nothing. An unselected
    // cell with no brush of its own has no panel, so the style is not asked (it works out its
    // colours on every call).
    if (!(option.state & QStyle::State_Selected) && option.backgroundBrush.style() == Qt::NoBrush) return;
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, widget);
}

const CellTextCache::Line* CellTextCache::line(const QString& text, const QFont& font, int fontId, int width,
                                               Qt::Alignment alignment, Qt::TextElideMode elide) const {
    const Key key{text, fontId, width, elide, int(alignment)};
    auto found = entries_.constFind(key);
    if (found != entries_.constEnd()) return found->get();
    if (entries_.size() >= kLimit) entries_.clear();

    // Laid out as the style does: one line as wide as the text rectangle, no wrapping.
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(Qt::LeftToRight);
    textOption.setAlignment(QStyle::visualAlignment(Qt::LeftToRight, alignment));
    auto entry = std::make_shared<Line>();
    QTextLayout& layout = entry->layout;
    layout.setText(text);
    layout.setFont(font);
    layout.setTextOption(textOption);
    layout.beginLayout();
    QTextLine whole = layout.createLine();
    bool oneLine = whole.isValid();
    if (oneLine) {
        whole.setLineWidth(width);
        whole.setPosition(QPointF(0, 0));
        oneLine = !layout.createLine().isValid();
    }
    layout.endLayout();
    if (!oneLine) {
        entries_.insert(key, nullptr); // a line separator: the style's own path
        return nullptr;
    }
    // The whole text's box places the line; an elided text is laid out again, as shown.
    entry->box = layout.boundingRect().size().toSize();
    if (layout.lineAt(0).naturalTextWidth() > width) {
        layout.clearLayout();
        layout.setText(QFontMetrics(font).elidedText(text, elide, width));
        layout.beginLayout();
        QTextLine shown = layout.createLine();
        shown.setLineWidth(width);
        shown.setPosition(QPointF(0, 0));
        layout.endLayout();
    }
    return entries_.insert(key, std::move(entry))->get();
}

void CellTextCache::draw(QPainter& painter, const Line& line, const QRect& textRect, Qt::Alignment alignment) {
    // The whole text's box sets the top; the line sets itself out across the rectangle.
    const QRect box = QStyle::alignedRect(Qt::LeftToRight, alignment, line.box, textRect);
    line.layout.lineAt(0).draw(&painter, QPointF(textRect.x(), box.top()));
}

namespace {
// What the painter would rewrite or treat apart (breaks, tabs, mnemonics, length variants,
// trailing spaces it counts) and right-to-left painting go to the painter itself.
bool paintersOwn(const QString& text, Qt::LayoutDirection direction) {
    static constexpr QChar kSpecial[] = {u'\n', u'\r', u'\t', u'&', QChar(0x9c), QChar::LineSeparator, QChar::ParagraphSeparator};
    return text.isEmpty() || text.back().isSpace() || direction == Qt::RightToLeft ||
           std::any_of(std::begin(kSpecial), std::end(kSpecial), [&](QChar c) { return text.contains(c); });
}
} // namespace

const QTextLayout* PainterTextCache::layout(const QString& text, const QFont& font, int fontId,
                                            Qt::LayoutDirection direction) const {
    if (paintersOwn(text, direction)) return nullptr;
    const Key key{text, fontId, int(direction)};
    auto found = entries_.constFind(key);
    if (found == entries_.constEnd()) {
        if (entries_.size() >= kLimit) entries_.clear();
        // As the painter lays a line out: in its direction, unwrapped, as long as it needs.
        found = entries_.insert(key, layOutPainterLine(text, font, direction));
    }
    return found->get();
}

void PainterTextCache::draw(QPainter& painter, const QRect& rect, int flags, const QString& text, const QFont& font,
                            int fontId) const {
    const QTextLayout* layout = (flags & ~(Qt::AlignLeft | Qt::AlignHCenter | Qt::AlignVCenter))
                                    ? nullptr
                                    : this->layout(text, font, fontId, painter.layoutDirection());
    if (!layout) {
        painter.setFont(font);
        painter.drawText(rect, flags, text);
        return;
    }
    const QTextLine line = layout->lineAt(0);
    const qreal height = line.ascent() + line.descent(); // the line's own height, not rounded up
    const qreal width = line.naturalTextWidth();
    const qreal yoff = (flags & Qt::AlignVCenter) ? (rect.height() - height) / 2 : 0.0;
    const bool centred = flags & Qt::AlignHCenter;
    const QRectF bounds(rect.x() + (centred ? (rect.width() - width) / 2 : 0.0), rect.y() + yoff, width, height);
    // Clipped to the rectangle when it does not hold the line, as the painter does.
    const bool clip = !QRectF(rect).contains(bounds);
    if (clip) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    line.draw(&painter, QPointF(rect.x() + (centred ? (rect.width() - line.horizontalAdvance()) / 2 : 0.0), rect.y() + yoff));
    if (clip) painter.restore();
}

PlainTextCell::PlainTextCell(const ResultsTableModel* model, QObject* parent)
    : ResultCellDelegate(parent), model_(model) {}

void PlainTextCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const SearchResultFile* row = model_->rowAt(index.row());
    const int column = index.column();
    // The focus frame, right-to-left and wrapped text are the style's.
    if (!row || column < 0 || column >= kFileListColumnCount || option.direction != Qt::LeftToRight ||
        (option.state & QStyle::State_HasFocus) || (option.features & QStyleOptionViewItem::WrapText))
        return QStyledItemDelegate::paint(painter, option, index);

    const QString text = model_->data(index, Qt::DisplayRole).toString();
    // The column's font over the table's, as the style's option takes it; the laid-out texts
    // belong to the fonts they were made with.
    if (!resolved_ || option.font != resolvedFrom_) {
        resolved_ = true;
        resolvedFrom_ = option.font;
        for (int c = 0; c < kFileListColumnCount; ++c)
            fonts_[std::size_t(c)] = ResultsTableModel::columnFont(FileListColumn(c)).resolve(option.font);
        texts_.clear();
    }
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = option.rect.adjusted(margin, 0, -margin, 0);
    const auto alignment = Qt::Alignment(model_->data(index, Qt::TextAlignmentRole).toInt());
    const CellTextCache::Line* line =
        text.isEmpty() ? nullptr
                       : texts_.line(text, fonts_[std::size_t(column)], column, textRect.width(), alignment, option.textElideMode);
    if (!text.isEmpty() && !line) return QStyledItemDelegate::paint(painter, option, index);

    paintBackground(painter, option, index);
    if (!line) return;
    QPalette::ColorGroup group = (option.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(option.state & QStyle::State_Active)) group = QPalette::Inactive;
    const QColor ink = (option.state & QStyle::State_Selected)
                           ? option.palette.color(group, QPalette::HighlightedText)
                           : model_->data(index, Qt::ForegroundRole).value<QColor>();
    painter->save();
    painter->setClipRect(option.rect);
    painter->setPen(ink);
    CellTextCache::draw(*painter, *line, textRect, alignment);
    painter->restore();
}

} // namespace vessa
