#include "Features/FileList/ResultsTableModel.h"

#include "DesignSystem/AppColor.h"
#include "Features/SearchBar/SearchViewModel.h"

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>

#include <array>

namespace vessa {

ResultsTableModel::ResultsTableModel(SearchViewModel* search, UCSLookup ucs, QObject* parent)
    : QAbstractTableModel(parent), search_(search), ucs_(std::move(ucs)) {
    for (const SearchResultFile& row : search_->results()) ids_.push_back(row.id);
    rebuildIndex();
    connect(search_, &SearchViewModel::resultsReplaced, this, &ResultsTableModel::resultsReplaced);
    connect(search_, &SearchViewModel::resultsAppended, this, &ResultsTableModel::resultsAppended);
    connect(search_, &SearchViewModel::rowsChanged, this, &ResultsTableModel::rowsChanged);
}

void ResultsTableModel::rebuildIndex() {
    rowOf_.clear();
    rowOf_.reserve(qsizetype(ids_.size()));
    for (std::size_t i = 0; i < ids_.size(); ++i)
        if (!rowOf_.contains(ids_[i])) rowOf_.insert(ids_[i], int(i)); // the first row of an id
}

void ResultsTableModel::resultsReplaced() {
    const auto& rows = search_->results();
    bool same = rows.size() == ids_.size();
    for (std::size_t i = 0; same && i < rows.size(); ++i) same = rows[i].id == ids_[i];
    if (same) {
        if (!ids_.empty()) emit dataChanged(index(0, 0), index(int(ids_.size()) - 1, kFileListColumnCount - 1));
        return;
    }
    if (ids_.empty()) {
        // Rows into an empty list are an insertion: a reset would also make the views start their
        // columns and header over (measuring every title again) for no row they had.
        resultsAppended(0, int(rows.size()));
        return;
    }
    beginResetModel();
    ids_.clear();
    ids_.reserve(rows.size());
    for (const SearchResultFile& row : rows) ids_.push_back(row.id);
    rebuildIndex();
    endResetModel();
    emit rowsReplaced();
}

void ResultsTableModel::resultsAppended(int first, int count) {
    const auto& rows = search_->results();
    if (count <= 0 || std::size_t(first) != ids_.size() || rows.size() != ids_.size() + std::size_t(count)) {
        resultsReplaced(); // not the tail we know: start over
        return;
    }
    beginInsertRows({}, first, first + count - 1);
    for (int i = first; i < first + count; ++i) {
        ids_.push_back(rows[std::size_t(i)].id);
        if (!rowOf_.contains(rows[std::size_t(i)].id)) rowOf_.insert(rows[std::size_t(i)].id, i);
    }
    endInsertRows();
}

void ResultsTableModel::rowsChanged(const QList<int>& indices) {
    // One signal per run of neighbouring rows.
    int i = 0;
    while (i < indices.size()) {
        int j = i;
        while (j + 1 < indices.size() && indices[j + 1] == indices[j] + 1) ++j;
        if (indices[i] >= 0 && indices[j] < rowCount())
            emit dataChanged(index(indices[i], 0), index(indices[j], kFileListColumnCount - 1));
        i = j + 1;
    }
}

namespace {
QStringList monospacedFamilies() { return QFontDatabase::systemFont(QFontDatabase::FixedFont).families(); }
} // namespace

const QFont& ResultsTableModel::columnFont(FileListColumn column) {
    // Built once: data() asks for it for every visible cell on every paint.
    static const std::array<QFont, kFileListColumnCount> fonts = [] {
        std::array<QFont, kFileListColumnCount> out;
        const QStringList mono = monospacedFamilies();
        for (int c = 0; c < kFileListColumnCount; ++c) {
            QFont& font = out[std::size_t(c)];
            const auto col = FileListColumn(c);
            font.setPixelSize(col == FileListColumn::format ? 10 : 11);
            if (col == FileListColumn::score) font.setBold(true);
            if (col == FileListColumn::format) font.setWeight(QFont::Medium);
            if (col == FileListColumn::score || col == FileListColumn::duration || col == FileListColumn::artist ||
                col == FileListColumn::album || col == FileListColumn::genre || col == FileListColumn::format)
                font.setFamilies(mono);
        }
        return out;
    }();
    return fonts[std::size_t(column)];
}

const QFont& ResultsTableModel::bitDepthFont() {
    static const QFont font = [] {
        QFont f = columnFont(FileListColumn::resolution);
        f.setFamilies(monospacedFamilies());
        return f;
    }();
    return font;
}

int ResultsTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(ids_.size()); }

int ResultsTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kFileListColumnCount; }

const SearchResultFile* ResultsTableModel::rowAt(int row) const {
    const auto& rows = search_->results();
    if (row < 0 || std::size_t(row) >= ids_.size() || std::size_t(row) >= rows.size()) return nullptr;
    return &rows[std::size_t(row)];
}

int ResultsTableModel::rowOf(int64_t id) const { return rowOf_.value(id, -1); }

QVariant ResultsTableModel::data(const QModelIndex& index, int role) const {
    const SearchResultFile* row = rowAt(index.row());
    if (!row || index.column() < 0 || index.column() >= kFileListColumnCount) return {};
    const auto column = FileListColumn(index.column());
    switch (role) {
    case Qt::DisplayRole: return cellText(*row, column, ucs_);
    case RowIdRole: return QVariant::fromValue<qint64>(row->id);
    case Qt::ToolTipRole:
        if (column == FileListColumn::filePath) return row->libraryRelativePath();
        if (column == FileListColumn::category) return ucsBreadcrumb(*row, ucs_);
        return {};
    case Qt::FontRole: return columnFont(column);
    case Qt::ForegroundRole:
        switch (column) {
        case FileListColumn::score:
            return row->bestScore > 0 ? AppColor::accentText(QGuiApplication::palette())
                                      : QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.5f);
        // The theme's text and secondary text: fixed dark greys vanished on the dark theme.
        case FileListColumn::duration:
        case FileListColumn::artist:
        case FileListColumn::album:
        case FileListColumn::genre: {
            QColor primary = QGuiApplication::palette().color(QPalette::Text);
            primary.setAlphaF(primary.alphaF() * 0.8f);
            return primary;
        }
        default: return QGuiApplication::palette().color(QPalette::PlaceholderText);
        }
    case Qt::TextAlignmentRole: return int(Qt::AlignLeft | Qt::AlignVCenter);
    default: return {};
    }
}

QVariant ResultsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kFileListColumnCount) return {};
    if (role == Qt::DisplayRole) return tr(columnInfo(FileListColumn(section)).title);
    return {};
}

} // namespace vessa
