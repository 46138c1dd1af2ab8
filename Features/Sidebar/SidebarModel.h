// The sidebar's one flat list: the smart rows, then the Collections header and its rows, then the
// Local Folders header and its rows (or the starred empty state). One QListView shows it through
// one delegate, so ten thousand folders cost no widgets. The list resets only when the rows
// themselves change; a new count or star repaints the rows in place.
#pragma once

#include <QAbstractListModel>

#include <optional>
#include <vector>

#include "DataModels/SidebarNavigation.h"
#include "Features/Sidebar/SidebarFolderItem.h"

namespace vessa {

class FolderViewModel;

class SidebarModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { smart, header, collection, local, starredEmpty };
    enum class Section { collections, localFolders };

    struct Row {
        Kind kind = Kind::smart;
        QString title;
        QString symbol;
        // Shown at the trailing end when present.
        std::optional<std::int64_t> count;
        // What a click selects; none for headers and the empty state.
        std::optional<SidebarNavigation> navigation;
        Section section = Section::collections;
        // Collection and local rows only.
        FlatSidebarFolderItem item;
        bool isExpanded = false;
        bool operator==(const Row&) const = default;
    };

    explicit SidebarModel(FolderViewModel& folders, QObject* parent = nullptr);

    bool isSectionExpanded(Section section) const;
    void setSectionExpanded(Section section, bool expanded);

    const Row& rowAt(int row) const { return rows_.at(std::size_t(row)); }
    const std::vector<Row>& rows() const { return rows_; }
    // The row of a folder or collection, or -1.
    int rowOfFolder(std::int64_t id) const;
    // Rebuilds the rows from the folder model; resets only when the row identities changed.
    void rebuild();
    int resetCount() const { return resets_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction | Qt::CopyAction; }

private:
    FolderViewModel& folders_;
    std::vector<Row> rows_;
    bool collectionsExpanded_ = true;
    bool foldersExpanded_ = true;
    int resets_ = 0;
};

} // namespace vessa
