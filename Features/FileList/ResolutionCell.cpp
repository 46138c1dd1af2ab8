#include "Features/FileList/ResolutionCell.h"

#include "Features/FileList/ResultsTableModel.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

namespace vessa {

ResolutionCell::ResolutionCell(const ResultsTableModel* model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

std::vector<ResolutionCell::Run> ResolutionCell::runs(const SearchResultFile& row) {
    std::vector<Run> out{{sampleRateText(row.sampleRate), ResultsTableModel::columnFont(FileListColumn::resolution)}};
    if (row.bitDepth) out.push_back({bitDepthText(row.bitDepth), ResultsTableModel::bitDepthFont()});
    return out;
}

void ResolutionCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
    const SearchResultFile* row = model_->rowAt(index.row());
    if (!row) return;

    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &background, widget);
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    painter->setClipRect(text);
    painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                             : index.data(Qt::ForegroundRole).value<QColor>());
    int x = text.left();
    for (const Run& run : runs(*row)) {
        painter->setFont(run.font);
        const QFontMetrics metrics(run.font);
        const QString shown = metrics.elidedText(run.text, Qt::ElideRight, std::max(0, text.right() + 1 - x));
        painter->drawText(QRect(x, text.top(), text.right() + 1 - x, text.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          shown);
        x += metrics.horizontalAdvance(shown);
        if (x > text.right()) break;
    }
    painter->restore();
}

} // namespace vessa
