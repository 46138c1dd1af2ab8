// The Resolution cell: the sample rate in the column's font and the bit depth part beside it in
// the monospaced one, so the digits of a column of "/ 24" and "/ 16" line up.
#pragma once

#include "Services/Search/SearchResultFile.h"

#include "Features/FileList/PlainTextCell.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>

#include <vector>

namespace vessa {

class ResultsTableModel;

class ResolutionCell : public ResultCellDelegate {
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
    // A run elided to a width, and how far it reaches.
    struct Fitted {
        QString shown;
        int advance = 0;
    };
    const Fitted& fitted(const Run& run, bool depth, int width) const;
    // runs() of a row, formatted once per rate and depth: a column holds a handful of them.
    const std::vector<Run>& rowRuns(const SearchResultFile& row) const;
    struct FitKey {
        QString text;
        bool depth;
        int width;
        bool operator==(const FitKey&) const = default;
    };
    friend size_t qHash(const FitKey& key, size_t seed) { return qHashMulti(seed, key.text, key.depth, key.width); }

    const ResultsTableModel* model_;
    QFontMetrics rateMetrics_;
    QFontMetrics depthMetrics_;
    // Per part, text and width: a column holds a handful of rates and depths.
    mutable QHash<FitKey, Fitted> fitted_;
    mutable QHash<QPair<qint64, qint64>, std::vector<Run>> runs_; // by rate and depth (the lowest value: none)
    PainterTextCache texts_;
};

} // namespace vessa
