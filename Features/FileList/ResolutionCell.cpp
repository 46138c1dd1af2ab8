#include "Features/FileList/ResolutionCell.h"

#include "Features/FileList/ResultsTableModel.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

#include <limits>

namespace vessa {

ResolutionCell::ResolutionCell(const ResultsTableModel* model, QObject* parent)
    : ResultCellDelegate(parent), model_(model), rateMetrics_(ResultsTableModel::columnFont(FileListColumn::resolution)),
      depthMetrics_(ResultsTableModel::bitDepthFont()) {}

const ResolutionCell::Fitted& ResolutionCell::fitted(const Run& run, bool depth, int width) const {
    FitKey key{run.text, depth, width};
    auto found = fitted_.constFind(key);
    if (found != fitted_.constEnd()) return *found;
    if (fitted_.size() >= 1024) fitted_.clear(); // widths come and go while a column is dragged
    const QFontMetrics& metrics = depth ? depthMetrics_ : rateMetrics_;
    Fitted fit;
    fit.shown = metrics.elidedText(run.text, Qt::ElideRight, width);
    fit.advance = metrics.horizontalAdvance(fit.shown);
    return *fitted_.insert(std::move(key), std::move(fit));
}

std::vector<ResolutionCell::Run> ResolutionCell::runs(const SearchResultFile& row) {
    std::vector<Run> out{{sampleRateText(row.sampleRate), ResultsTableModel::columnFont(FileListColumn::resolution)}};
    if (row.bitDepth) out.push_back({bitDepthText(row.bitDepth), ResultsTableModel::bitDepthFont()});
    return out;
}

const std::vector<ResolutionCell::Run>& ResolutionCell::rowRuns(const SearchResultFile& row) const {
    const QPair<qint64, qint64> key(row.sampleRate, row.bitDepth ? qint64(*row.bitDepth) : std::numeric_limits<qint64>::min());
    auto found = runs_.constFind(key);
    if (found != runs_.constEnd()) return *found;
    if (runs_.size() >= 1024) runs_.clear(); // a bound for odd libraries
    return *runs_.insert(key, runs(row));
}

void ResolutionCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    paintBackground(painter, option, index);
    const SearchResultFile* row = model_->rowAt(index.row());
    if (!row) return;

    // Without a decoration or a check the text takes the whole cell.
    const QRect text = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    painter->setClipRect(text);
    painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                             : index.data(Qt::ForegroundRole).value<QColor>());
    int x = text.left();
    bool depth = false;
    for (const Run& run : rowRuns(*row)) {
        const Fitted& fit = fitted(run, depth, std::max(0, text.right() + 1 - x));
        texts_.draw(*painter, QRect(x, text.top(), text.right() + 1 - x, text.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    fit.shown, run.font, depth ? 1 : 0);
        x += fit.advance;
        depth = true;
        if (x > text.right()) break;
    }
    painter->restore();
}

} // namespace vessa
