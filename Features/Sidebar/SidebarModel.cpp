/*
 * Flattens the folder model's smart counts and two folder lists into one vector of rows, which the
 * list view reads by index. Signals from the folder model and a change of a section's expansion
 * both lead to a full rebuild, which compares the new rows with the old. A difference in row
 * identity resets the model, while other differences are announced row by row. Drags carry a
 * folder's id, taken from the same rows.
 */
#include "Features/Sidebar/SidebarModel.h"

#include <QMimeData>

#include "Extensions/DragPayloads.h"
#include "Features/Sidebar/FolderViewModel.h"
#include "Services/Search/SearchTypes.h"

namespace vessa {

namespace {

// Rows with the same identity keep their place in the view (no reset, only a repaint).
bool sameIdentity(const SidebarModel::Row& a, const SidebarModel::Row& b) {
    // Smart rows and headers never fill in their item, so the title is what tells one smart row
    // from another. The title also counts for folders: renaming one changes its identity and
    // causes a reset.
    return a.kind == b.kind && a.title == b.title && a.item.id == b.item.id && a.section == b.section;
}

} // namespace

SidebarModel::SidebarModel(FolderViewModel& folders, QObject* parent) : QAbstractListModel(parent), folders_(folders) {
    // A rebuild that finds no difference emits nothing, so several of these signals in a row for
    // one change cost time but no needless repaint.
    for (auto signal : {&FolderViewModel::flatFoldersChanged, &FolderViewModel::smartCountsChanged,
                        &FolderViewModel::showStarredOnlyChanged, &FolderViewModel::expandedIdsChanged})
        connect(&folders_, signal, this, &SidebarModel::rebuild);
    // Fills the list before a view can attach. As rows_ starts empty, this first build counts as a
    // reset, so resetCount() is already 1 after construction.
    rebuild();
}

bool SidebarModel::isSectionExpanded(Section section) const {
    return section == Section::collections ? collectionsExpanded_ : foldersExpanded_;
}

void SidebarModel::setSectionExpanded(Section section, bool expanded) {
    bool& current = section == Section::collections ? collectionsExpanded_ : foldersExpanded_;
    // The same state builds the same rows: nothing to compare.
    if (current == expanded) return;
    current = expanded;
    rebuild();
}

// Searches only the rows now in the list, so a folder in a collapsed section gives -1. The kind
// test keeps the unset item of a smart row or header from matching an id.
int SidebarModel::rowOfFolder(std::int64_t id) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if ((rows_[i].kind == Kind::collection || rows_[i].kind == Kind::local) && rows_[i].item.id == id) return int(i);
    return -1;
}

void SidebarModel::rebuild() {
    const SmartGroupCounts& c = folders_.smartCounts();
    std::vector<Row> rows;
    // The smart rows, two headers, the folders and an empty state: one allocation.
    rows.reserve(12 + folders_.flatCollectionFolders().size() + folders_.flatLocalFolders().size());
    // Kind and section stay at their defaults. A count of nullopt, as for Tags, means no number is
    // shown, unlike a count of 0.
    auto smart = [&](QString title, const char* symbol, std::optional<std::int64_t> count, SidebarNavigation nav) {
        Row row;
        row.title = std::move(title);
        row.symbol = QString::fromLatin1(symbol);
        row.count = count;
        row.navigation = nav;
        rows.push_back(std::move(row));
    };
    smart(tr("All"), "square.grid.2x2", c.all, SidebarNavigation::all());
    smart(smartGroupTitle(SmartGroup::sfx), "waveform.path.ecg", c.sfx, SidebarNavigation::smartGroup(SmartGroup::sfx));
    smart(smartGroupTitle(SmartGroup::music), "music.quarternote.3", c.music, SidebarNavigation::smartGroup(SmartGroup::music));
    smart(smartGroupTitle(SmartGroup::recents), "clock", c.recents, SidebarNavigation::smartGroup(SmartGroup::recents));
    smart(smartGroupTitle(SmartGroup::favorites), "star", c.favorites, SidebarNavigation::smartGroup(SmartGroup::favorites));
    smart(tr("Tags"), "tag", std::nullopt, SidebarNavigation::tagManagement());
    smart(tr("UCS Categories"), "folder.badge.gearshape", std::nullopt, SidebarNavigation::ucsManagement());
    // This row and the next two exist only while there is something to count. A count going from 0
    // to 1 adds a row and so resets the list; from 1 to 2 it only updates the row.
    if (c.unknownType >= 1)
        smart(smartGroupTitle(SmartGroup::unknownType), "questionmark.circle", c.unknownType,
              SidebarNavigation::smartGroup(SmartGroup::unknownType));
    if (c.untagged >= 1)
        smart(smartGroupTitle(SmartGroup::untagged), "tag.slash", c.untagged, SidebarNavigation::smartGroup(SmartGroup::untagged));
    if (c.unassignedUCS >= 1)
        smart(smartGroupTitle(SmartGroup::unassignedUCS), "questionmark.folder", c.unassignedUCS,
              SidebarNavigation::smartGroup(SmartGroup::unassignedUCS));

    auto section = [&](Section which, QString title, const std::vector<FlatSidebarFolderItem>& items, Kind kind) {
        Row header;
        header.kind = Kind::header;
        header.title = std::move(title);
        header.section = which;
        rows.push_back(std::move(header));
        // The header is already in the list at this point, so a collapsed section keeps the row by
        // which it can be opened again.
        if (!isSectionExpanded(which)) return;
        for (const auto& item : items) {
            Row row;
            row.kind = kind;
            row.title = item.name;
            row.symbol = item.icon.value_or(QStringLiteral("folder"));
            row.count = item.count;
            row.navigation = SidebarNavigation::folder(item.id);
            row.section = which;
            row.item = item;
            // Records the disclosure state for drawing only. Which folders have rows is decided by
            // the list passed in, not here.
            row.isExpanded = folders_.expandedIds().contains(item.id);
            rows.push_back(std::move(row));
        }
    };
    section(Section::collections, tr("Collections"), folders_.flatCollectionFolders(), Kind::collection);
    section(Section::localFolders, tr("Local Folders"), folders_.flatLocalFolders(), Kind::local);
    // The empty state needs the section open, the star filter on and no local folders. Without the
    // filter, an empty section shows just its header.
    if (foldersExpanded_ && folders_.showStarredOnly() && folders_.flatLocalFolders().empty()) {
        Row empty;
        empty.kind = Kind::starredEmpty;
        empty.section = Section::localFolders;
        rows.push_back(empty);
    }

    // The sizes must be compared first: this form of std::equal reads as many elements from rows_
    // as rows has, and would run past the end of a shorter rows_.
    const bool sameRows = rows.size() == rows_.size() &&
                          std::equal(rows.begin(), rows.end(), rows_.begin(), sameIdentity);
    if (!sameRows) {
        beginResetModel();
        rows_ = std::move(rows);
        // Counted before endResetModel(), so a slot on modelReset already sees the new number.
        ++resets_;
        endResetModel();
        return;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // This compares whole rows, not just identities. If only the favorites count goes from 4
        // to 5, one dataChanged goes out for that row and the view keeps its scroll position.
        if (rows[i] == rows_[i]) continue;
        rows_[i] = std::move(rows[i]);
        emit dataChanged(index(int(i)), index(int(i)));
    }
}

// A flat list has children only under the invalid root index; Qt expects 0 for a valid parent.
int SidebarModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant SidebarModel::data(const QModelIndex& index, int role) const {
    // Only the title is offered through roles; symbol, count and expansion are read through
    // rowAt().
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row& row = rowAt(index.row());
    if (role == Qt::DisplayRole) return row.title;
    if (role == Qt::AccessibleTextRole) return row.title;
    return {};
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const {
    // The invalid index stands for the space outside the rows, which therefore accepts drops too.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    const Row& row = rowAt(index.row());
    // Qt::ItemIsSelectable is left out on purpose for every kind, so the view's own selection
    // never holds a row; the selected look comes from the navigation instead.
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (row.kind == Kind::collection || row.kind == Kind::local) flags |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    return flags;
}

QStringList SidebarModel::mimeTypes() const { return {folderIdMimeType(), assetIdMimeType(), QStringLiteral("text/uri-list")}; }

// Only the first folder or collection among the indexes is encoded; the rest are ignored. The
// caller takes ownership of the result, and nullptr, when no such row is included, means there is
// nothing to drag.
QMimeData* SidebarModel::mimeData(const QModelIndexList& indexes) const {
    for (const QModelIndex& index : indexes) {
        const Row& row = rowAt(index.row());
        if (row.kind != Kind::collection && row.kind != Kind::local) continue;
        auto* data = new QMimeData;
        data->setData(folderIdMimeType(), encodeDropID(VessaFolderDropID{row.item.id}));
        return data;
    }
    return nullptr;
}

} // namespace vessa
