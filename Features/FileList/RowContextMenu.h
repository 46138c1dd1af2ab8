// The menu of a result row, built from plain values (the clicked row, the selection, the current
// folder, the editors, the collection tree) and callbacks, so its tree is tested without any
// manager. Nothing here changes the selection.
#pragma once

#include "DataModels/AudioAsset.h"
#include "DataModels/Folder.h"
#include "Features/FileList/EditorListSource.h"
#include "Features/FileList/FileListActions.h"
#include "Features/Sidebar/SidebarFolderItem.h"

#include <QList>
#include <QMenu>
#include <QSet>

#include <functional>
#include <optional>
#include <vector>

namespace vessa {

struct RowMenuInput {
    int64_t clickedId = 0;
    QSet<qint64> selection;
    // Whether an id is among the loaded results (removals never take ids the user cannot see).
    std::function<bool(int64_t)> isLoaded;
    std::optional<Folder> currentFolder;
    std::vector<EditorListEntry> editors;
    std::vector<SidebarFolderItem> collections;
};

struct RowMenuActions {
    std::function<void()> searchSimilar;
    std::function<void()> showInFileManager;
    std::function<void(std::size_t editorIndex)> openInEditor;
    std::function<void()> addEditor;
    std::function<void(const QList<qint64>& targets, int64_t collectionId)> addToCollection;
    std::function<void(const QList<qint64>& targets, AssetType type)> markAs;
    // Asks for the confirmation; nothing is removed before it.
    std::function<void(const QSet<qint64>& targets, DeleteActionType type)> requestRemoval;
};

namespace RowContextMenu {
// The selection when it holds the clicked row, else the clicked row alone.
QList<qint64> batchTargets(const RowMenuInput& input);
// The same, but only the selected ids among the loaded results.
QSet<qint64> removalTargets(const RowMenuInput& input);

// One CollectionMenuItemView per top-level collection, in the tree's order.
void addCollectionItems(QMenu* menu, const std::vector<SidebarFolderItem>& items,
                        const std::function<void(int64_t)>& action);

QMenu* build(const RowMenuInput& input, const RowMenuActions& actions, QWidget* parent = nullptr);
} // namespace RowContextMenu

} // namespace vessa
