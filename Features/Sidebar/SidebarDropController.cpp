/*
 * Takes a drag from hovering to finished work. Each hover overwrites one shared state, and
 * performDrop() consumes that state through beginDrop(), so a drop with no hover before it is
 * refused. A folder payload goes through planFolderMove(), which only reads the trees, and then
 * processFolderMove(), which hands the plan to the hub or passes it to moveOnDisk(). There the
 * directory moves first and the row second, and the directory is taken back when the row could not
 * be written. Asset and file payloads leave through the hub or the handlers.
 */
#include "Features/Sidebar/SidebarDropController.h"

#include <QFileInfo>
#include <QMimeData>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

#include "DataModels/AssetStore.h"
#include "Extensions/Diagnostics.h"
#include "Extensions/DragPayloads.h"
#include "Extensions/FileOps.h"
#include "Features/Sidebar/FolderViewModel.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Helper/SystemAlert.h"
#include "Services/Library/LibraryManager.h"
#include "Services/Library/LibraryOps.h"

namespace vessa {

namespace {

// A null node means the id is in neither tree; isCollection has no meaning then.
struct Located {
    const SidebarFolderItem* node = nullptr;
    bool isCollection = false;
};

// Depth first, the node before its children. The result points into the given vectors, so it holds
// only as long as they live unchanged.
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

// lastFolderMove_ starts out finished, so a caller may wait on it before any folder was dropped.
SidebarDropController::SidebarDropController(LibraryManager& hub, FolderViewModel& model, SidebarDropHandlers handlers,
                                             QObject* parent)
    : QObject(parent), hub_(hub), model_(model), handlers_(std::move(handlers)) {
    lastFolderMove_ = finishedFuture();
    settleTimer_.setSingleShot(true);
    settleTimer_.setInterval(500);
    connect(&settleTimer_, &QTimer::timeout, this, [this] { settling_ = false; });
}

// With a row 28 high, y = 6 gives above, 7 and 21 give inside, and 22 gives below.
DropIntent SidebarDropController::intentFor(double y, double rowHeight, bool assetsOrFiles) {
    if (assetsOrFiles) return DropIntent::insertInside;
    if (y < 0.25 * rowHeight) return DropIntent::insertAbove;
    if (y > 0.75 * rowHeight) return DropIntent::insertBelow;
    return DropIntent::insertInside;
}

bool SidebarDropController::carriesAssetsOrFiles(const QMimeData& data) {
    return data.hasFormat(assetIdMimeType()) || data.hasUrls();
}

// The payload's own formats are tested before its URLs, so an asset drag that also carries file
// URLs is still taken by a collection row.
bool SidebarDropController::accepts(const QMimeData& data, bool onCollectionRow) {
    if (data.hasFormat(folderIdMimeType()) || data.hasFormat(assetIdMimeType())) return true;
    return !onCollectionRow && data.hasUrls();
}

// Emits on a real change only: a pointer moving within the same part of a row sets an equal state
// again and causes no repaint signal.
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

// When the next row's update arrives before this row's exit, the state already names the next row
// and must stay.
void SidebarDropController::dropExited(std::int64_t rowId) {
    if (dropState_ && dropState_->targetId == rowId) setDropState(std::nullopt);
}

// While settling_ is up dropUpdated() sets no state, so a second drop in that time finds none and
// returns early, without starting the timer again.
std::optional<FolderDropState> SidebarDropController::beginDrop() {
    const auto kept = dropState_;
    if (!kept) return std::nullopt;
    // Raised before the state is cleared, so a listener of dropStateChanged() already sees the
    // drop as settling.
    settling_ = true;
    setDropState(std::nullopt);
    settleTimer_.start();
    return kept;
}

// Changes nothing: the checks run first, then parent and position come from the intent, then the
// rules for local folders apply. The caller carries the plan out.
std::expected<FolderMovePlan, QString> SidebarDropController::planFolderMove(std::int64_t draggedId,
                                                                             const FlatSidebarFolderItem& target,
                                                                             DropIntent intent, bool onCollectionRow,
                                                                             const FolderTreeSource& trees) {
    const Located dragged = locate(trees, draggedId);
    if (!dragged.node) return std::unexpected(QStringLiteral("The dragged folder is not in the sidebar."));
    // Onto, into or beside itself or a descendant would detach it from the forest.
    if (draggedId == target.id || findNode(dragged.node->children.value_or(std::vector<SidebarFolderItem>{}), target.id))
        return std::unexpected(QStringLiteral("A folder cannot be dropped onto, into or beside itself or its sub-folders."));
    // The tree that holds the dragged folder tells its kind, and the row's section tells the
    // target's.
    if (dragged.isCollection != onCollectionRow)
        return std::unexpected(dragged.isCollection
                                   ? QStringLiteral("A collection cannot be dropped on a local folder.")
                                   : QStringLiteral("A local folder cannot be dropped on a collection."));

    FolderMovePlan plan;
    plan.draggedId = draggedId;
    // Positions count among the new parent's children. With A, B, C, D at 0 to 3, dropping A below
    // C gives 3, and the shift after the switch makes it 2: B, C, A, D. Dropping D above B gives 1
    // and needs no shift, since D stood after that place.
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

    // A root reordered among roots has no new parent and stays where it is on disk. A root dropped
    // into another folder gains a parent, so its directory moves, as does a sub-folder that
    // changes parents.
    if (!onCollectionRow) {
        const bool isSubFolder = dragged.node->parentId.has_value();
        // The new parent is absent when the drop is above or below a root, since the plan takes
        // over the target's own parent.
        if (isSubFolder && !plan.newParentId)
            return std::unexpected(QStringLiteral("A local sub-folder cannot be dragged out to the top level."));
        plan.movesOnDisk = plan.newParentId && plan.newParentId != dragged.node->parentId;
    }
    return plan;
}

namespace {

QString foldersMoveTitle() { return QObject::tr("Failed to Move Folder"); }

// The ids that name rows of the library, in their order; drag data may name anything.
std::vector<qint64> knownAssets(LibraryManager& hub, const std::vector<std::int64_t>& ids) {
    // One read checks the whole list. A repeated id is kept as often as it came, so a shorter
    // result means that ids were unknown, not that duplicates were merged.
    auto known = hub.pool().read([&](Connection& db) {
        std::vector<qint64> kept;
        for (const std::int64_t id : ids)
            if (AssetStore::exists(db, id)) kept.push_back(id);
        return kept;
    });
    // A failed read counts as no known asset: performDrop() then ends the drop without linking or
    // copying anything.
    if (!known) {
        diag::failure("Could not check the dropped assets: " + known.error().description());
        return {};
    }
    return *known;
}

} // namespace

void SidebarDropController::alert(const QString& title, const QString& message) const {
    if (handlers_.alert) handlers_.alert(title, message);
    else showSystemAlert(title, AlertStyle::critical, message);
}

bool SidebarDropController::indexingIsRunning() const {
    return hub_.isIndexing() && !hub_.progressState()->isVectorIndexingPaused();
}

bool SidebarDropController::performDrop(const FlatSidebarFolderItem& row, bool onCollectionRow, const QMimeData& data) {
    // Tested before beginDrop(), so a payload the row does not take neither uses up the hover
    // state nor raises the settling guard.
    if (!accepts(data, onCollectionRow)) return false;
    const auto kept = beginDrop();
    if (!kept) return false;
    diag::info("Drop on folder " + std::to_string(row.id));

    if (data.hasFormat(folderIdMimeType())) {
        const auto folders = decodeFolderDropIDs(data.data(folderIdMimeType()));
        // Only the first folder counts; no id or the row itself ends the drop silently.
        if (folders.empty() || !folders.front().id || *folders.front().id == row.id) return true;
        // The move runs on after this returns; the stored future is how a caller learns that it
        // ended.
        lastFolderMove_ = processFolderMove(*folders.front().id, row, kept->intent, onCollectionRow);
        return true;
    }
    // This branch returns in every case, so the file URLs an asset drag may also carry never reach
    // externalDrop as foreign files.
    if (data.hasFormat(assetIdMimeType())) {
        const auto decoded = decodeAssetDropIDs(data.data(assetIdMimeType()));
        const auto ids = knownAssets(hub_, decoded);
        if (ids.size() != decoded.size()) diag::warning("Skipped dropped assets that are not in the library");
        if (ids.empty()) return true;
        const QList<qint64> list(ids.begin(), ids.end());
        // A link to a local folder the file does not lie in would break its path: the files are
        // copied or moved there instead, as the user chooses.
        if (onCollectionRow) hub_.addAssetsToCollection(list, row.id);
        else if (handlers_.localDrop) handlers_.localDrop(list, row.id);
        return true;
    }
    // Only a local row gets here: accepts() refuses a collection row when the payload has neither
    // folder nor asset ids. Of a mixed drop the local files go on and the other URLs are logged.
    QList<QUrl> files;
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile()) files.push_back(url);
        else diag::warning("Skipped a dropped URL that is not a file: " + url.scheme().toStdString());
    }
    if (!files.isEmpty() && handlers_.externalDrop) handlers_.externalDrop(files, row.id);
    return true;
}

QFuture<void> SidebarDropController::processFolderMove(std::int64_t draggedId, const FlatSidebarFolderItem& target,
                                                       DropIntent intent, bool onCollectionRow) {
    const auto plan = planFolderMove(draggedId, target, intent, onCollectionRow, model_);
    // A refused plan is logged without an alert, and the returned future is already finished.
    if (!plan) {
        diag::warning(plan.error().toStdString());
        return finishedFuture();
    }
    // Shows the folder in its new place. The test is needed because toggling a target that is
    // already open would close it.
    if (intent == DropIntent::insertInside && !model_.expandedIds().contains(target.id)) model_.toggleExpansion(target.id);
    // The conversion drops the result: the caller learns that the database move ended, not whether
    // it was written.
    if (!plan->movesOnDisk) return QFuture<void>(hub_.moveFolder(plan->draggedId, plan->newParentId, plan->position));
    // Checked after the branch for moves without a directory, so reordering and collection moves
    // go on during indexing.
    if (indexingIsRunning()) {
        alert(foldersMoveTitle(), tr("Folders cannot be moved on disk while indexing is running. Pause indexing or wait until "
                                     "it has finished."));
        return finishedFuture();
    }
    // moveOnDisk() compares this name with the directory's own.
    QString name;
    for (const auto& row : model_.flatLocalFolders())
        if (row.id == draggedId) name = row.name;
    if (name.isEmpty()) {
        // A collapsed sub-folder has no row: its name comes from the tree.
        std::function<void(const std::vector<SidebarFolderItem>&)> find = [&](const std::vector<SidebarFolderItem>& nodes) {
            for (const auto& node : nodes) {
                if (node.id == draggedId) name = node.name;
                if (node.children) find(*node.children);
            }
        };
        find(model_.rawLocalFolders());
    }
    return moveOnDisk(*plan, name);
}

// The worker resolves both paths and moves the directory; the callback then writes the row. The
// returned future finishes after the last step that ran, on failure as well.
QFuture<void> SidebarDropController::moveOnDisk(const FolderMovePlan& plan, const QString& draggedName) {
    // Three outcomes: moved, not moved with a message for the user, or not moved without one when
    // a location could not be resolved, which is only logged.
    struct DiskStep {
        QString source, destination;
        QString alertMessage;
        bool moved = false;
    };
    // Shared because a QPromise can only be moved, while several callbacks that outlive this call
    // need it.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // The worker captures the hub and copies of plan and name, and does not touch the controller's
    // members.
    LibraryManager* hub = &hub_;
    LibraryOps::offGuiThen(
        this,
        hub->trackWorker([hub, plan, draggedName] {
            DiskStep step;
            // newParentId may be dereferenced here because movesOnDisk is set only for a plan that
            // has one.
            auto located = hub->pool().read([&](Connection& db) {
                return std::pair{hub->resolvePhysicalURL(plan.draggedId, db), hub->resolvePhysicalURL(*plan.newParentId, db)};
            });
            if (!located || !located->first || !located->second) {
                diag::failure("Cannot resolve the location of the folder or of its new parent");
                return step;
            }
            step.source = located->first->url;
            const QString directoryName = QFileInfo(step.source).fileName();
            // Paths are rebuilt from row names: a row named otherwise than its directory would
            // point somewhere else after the move.
            if (directoryName != draggedName) {
                step.alertMessage = tr("The folder \"%1\" is named \"%2\" on disk. Rescan its root folder first.")
                                        .arg(draggedName, directoryName);
                return step;
            }
            // The directory keeps its name: "/A/Drums/Kicks" moved to a parent at "/B/Loops"
            // becomes "/B/Loops/Kicks".
            step.destination = located->second->url + u'/' + directoryName;
            if (auto moved = FileOps::moveDirectory(step.source, step.destination); !moved) {
                step.alertMessage = LibraryOps::unexpectedError(moved.error().description());
                return step;
            }
            step.moved = true;
            return step;
        }),
        [this, promise, plan](const DiskStep& step) {
            if (!step.alertMessage.isEmpty()) alert(foldersMoveTitle(), step.alertMessage);
            if (!step.moved) {
                promise->finish();
                return;
            }
            // Only a directory that has arrived gets its row changed, so a failed disk step leaves
            // the database as it was.
            hub_.moveFolder(plan.draggedId, plan.newParentId, plan.position).then(this, [this, promise, step](bool written) {
                if (written) {
                    diag::success("Moved folder to " + step.destination.toStdString());
                    promise->finish();
                    return;
                }
                // The row still names the old place: the directory goes back there.
                QtConcurrent::run([step] { return FileOps::moveDirectory(step.destination, step.source); })
                    .then(this, [promise, step](const Result<void>& back) {
                        // If the way back fails as well, the directory stays at the destination,
                        // and this log entry is what records where.
                        if (!back)
                            diag::failure("Could not move \"" + step.destination.toStdString() + "\" back: " +
                                          back.error().description());
                        promise->finish();
                    });
            });
        });
    return promise->future();
}

} // namespace vessa
