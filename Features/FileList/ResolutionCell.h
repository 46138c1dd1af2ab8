// The Resolution cell: the sample rate in the column's font and the bit depth part beside it in
// the monospaced one, so the digits of a column of "/ 24" and "/ 16" line up.
#pragma once

#include "Services/Search/SearchResultFile.h"

#include <QFont>
#include <QStyledItemDelegate>

#include <vector>

namespace vessa {

class ResultsTableModel;

class ResolutionCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    ResolutionCell(const ResultsTableModel* model, QObject* parent = nullptr);

    struct Run {
        QString text;
        QFont font;
    };
    // The rate, then " / depth" when the depth is known.
    static std::vector<Run> runs(const SearchResultFile& row);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const ResultsTableModel* model_;
};

} // namespace vessa
