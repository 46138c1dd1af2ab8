// The result table's model: SearchViewModel::results read in place (no copy, no proxy, no Qt
// sorting), one logical column per catalogue entry. Each change of the results becomes the
// smallest model signal: appended pages and rows into an empty list rows-inserted, the same ids
// in the same order data-changed, anything else a reset (after which the view puts the selected
// ids back).
#pragma once

#include "Features/FileList/FileListColumns.h"

#include <QAbstractTableModel>
#include <QFont>

#include <vector>

namespace vessa {

class SearchViewModel;

class ResultsTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { RowIdRole = Qt::UserRole + 1 };

    explicit ResultsTableModel(SearchViewModel* search, UCSLookup ucs = sharedUCSLookup(), QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The loaded row, or none outside the model's rows.
    const SearchResultFile* rowAt(int row) const;
    // The first row with that id; -1 when not loaded.
    int rowOf(int64_t id) const;
    const std::vector<int64_t>& ids() const { return ids_; }
    SearchViewModel* search() const { return search_; }

    // A column's cell font (system 11 or 10, monospaced where the numbers should line up).
    static const QFont& columnFont(FileListColumn column);
    // The bit depth part of the Resolution cell: the column's size, monospaced.
    static const QFont& bitDepthFont();

signals:
    // After a reset: the selection model lost its rows.
    void rowsReplaced();

private:
    void resultsReplaced();
    void resultsAppended(int first, int count);
    void rowsChanged(const QList<int>& indices);
    void rebuildIndex();

    SearchViewModel* search_;
    UCSLookup ucs_;
    // The ids the views have been told about, in row order: the model's own row count.
    std::vector<int64_t> ids_;
    QHash<qint64, int> rowOf_;
};

} // namespace vessa
