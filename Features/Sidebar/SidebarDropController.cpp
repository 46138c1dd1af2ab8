#include "Features/Sidebar/SidebarDropController.h"

#include <QMimeData>

#include "Extensions/DragPayloads.h"

namespace vessa {

namespace {

struct Located {
    const SidebarFolderItem* node = nullptr;
    bool isCollection = false;
};

const SidebarFolderItem* findNode(const std::vector<SidebarFolderItem>& nodes, std::int64_t id) {
    for (const auto& node : nodes) {
        if (node.id == id) return &node;
        if (node.children)
            if (const auto* hit = findNode(*node.children, id)) return hit;
    }
    return nullptr;
}

Located locate(const FolderTreeSource& trees, std::int64_t id) {
    if (const auto* node = findNode(trees.rawCollectionFolders(), id)) return {node, true};
    if (const auto* node = findNode(trees.rawLocalFolders(), id)) return {node, false};
    return {};
}

} // namespace

SidebarDropController::SidebarDropController(QObject* parent) : QObject(parent) {
    settleTimer_.setSingleShot(true);
    settleTimer_.setInterval(500);
    connect(&settleTimer_, &QTimer::timeout, this, [this] { settling_ = false; });
}

DropIntent SidebarDropController::intentFor(double y, double rowHeight, bool assetsOrFiles) {
    if (assetsOrFiles) return DropIntent::insertInside;
    if (y < 0.25 * rowHeight) return DropIntent::insertAbove;
    if (y > 0.75 * rowHeight) return DropIntent::insertBelow;
    return DropIntent::insertInside;
}

bool SidebarDropController::carriesAssetsOrFiles(const QMimeData& data) {
    return data.hasFormat(assetIdMimeType()) || data.hasUrls();
}

void SidebarDropController::setDropState(std::optional<FolderDropState> state) {
    if (state == dropState_) return;
    dropState_ = state;
    emit dropStateChanged();
}

bool SidebarDropController::dropUpdated(std::int64_t rowId, double y, double rowHeight, const QMimeData& data) {
    if (settling_) return false;
    setDropState(FolderDropState{rowId, intentFor(y, rowHeight, carriesAssetsOrFiles(data))});
    return true;
}

void SidebarDropController::dropExited(std::int64_t rowId) {
    if (dropState_ && dropState_->targetId == rowId) setDropState(std::nullopt);
}

std::optional<FolderDropState> SidebarDropController::beginDrop() {
    const auto kept = dropState_;
    if (!kept) return std::nullopt;
    settling_ = true;
    setDropState(std::nullopt);
    settleTimer_.start();
    return kept;
}

std::expected<FolderMovePlan, QString> SidebarDropController::planFolderMove(std::int64_t draggedId,
                                                                             const FlatSidebarFolderItem& target,
                                                                             DropIntent intent, bool onCollectionRow,
                                                                             const FolderTreeSource& trees) {
    const Located dragged = locate(trees, draggedId);
    if (!dragged.node) return std::unexpected(QStringLiteral("The dragged folder is not in the sidebar."));
    // Onto, into or beside itself or a descendant would detach it from the forest.
    if (draggedId == target.id || findNode(dragged.node->children.value_or(std::vector<SidebarFolderItem>{}), target.id))
        return std::unexpected(QStringLiteral("A folder cannot be dropped onto, into or beside itself or its sub-folders."));
    if (dragged.isCollection != onCollectionRow)
        return std::unexpected(dragged.isCollection
                                   ? QStringLiteral("A collection cannot be dropped on a local folder.")
                                   : QStringLiteral("A local folder cannot be dropped on a collection."));

    FolderMovePlan plan;
    plan.draggedId = draggedId;
    switch (intent) {
    case DropIntent::insertAbove:
        plan.newParentId = target.parentId;
        plan.position = static_cast<int>(target.sortOrder);
        break;
    case DropIntent::insertBelow:
        plan.newParentId = target.parentId;
        plan.position = static_cast<int>(target.sortOrder) + 1;
        break;
    case DropIntent::insertInside:
        plan.newParentId = target.id;
        plan.position = 0;
        break;
    }
    // Leaving its own place shifts the later siblings up by one.
    if (dragged.node->parentId == plan.newParentId && dragged.node->sortOrder < plan.position) --plan.position;

    if (!onCollectionRow) {
        const bool isSubFolder = dragged.node->parentId.has_value();
        if (isSubFolder && !plan.newParentId)
            return std::unexpected(QStringLiteral("A local sub-folder cannot be dragged out to the top level."));
        plan.movesOnDisk = plan.newParentId && plan.newParentId != dragged.node->parentId;
    }
    return plan;
}

} // namespace vessa
