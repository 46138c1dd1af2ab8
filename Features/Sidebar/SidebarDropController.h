// The widget-free half of the sidebar's drag and drop: where a drag over a row would land, the one
// indicator state all rows share, the half-second settling guard after a drop, and the plan of a
// folder move (new parent, position, whether the directory moves on disk). The viewport's drag
// events forward here; the widgets only draw what this state says.
//
// Folder moves must keep the rows a forest, and a local folder's directory is rebuilt from its
// root's bookmark and the names below it, so the plan refuses a folder onto, into or beside itself
// or a descendant, a local folder on a collection row, a collection on a local row, and a local
// sub-folder beside a root.
//
// Performing a drop decodes the payload in order (folder first, then assets, then file URLs): a
// folder is moved, assets go to a collection row's collection or to the local-drop dialog, files
// from other applications to the external-drop dialog. A directory never moves while the vector
// run works on the library, because a file moved under it loses its vectors.
#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

#include "Features/Sidebar/FolderTreeSource.h"
#include "Features/Sidebar/SidebarFolderItem.h"

class QMimeData;

namespace vessa {

class FolderViewModel;
class LibraryManager;

enum class DropIntent { insertAbove, insertInside, insertBelow };

// The row under the pointer and where the drop would go; absent state means no indicator.
struct FolderDropState {
    std::int64_t targetId = 0;
    DropIntent intent = DropIntent::insertInside;
    bool operator==(const FolderDropState&) const = default;
};

// Where a dragged folder goes. movesOnDisk: its directory moves first, then the row.
struct FolderMovePlan {
    std::int64_t draggedId = 0;
    std::optional<std::int64_t> newParentId;
    int position = 0;
    bool movesOnDisk = false;
    bool operator==(const FolderMovePlan&) const = default;
};

// What a performed drop hands on to the view.
struct SidebarDropHandlers {
    // Files of other applications on a local row: the view's external-drop dialog.
    std::function<void(const QList<QUrl>& urls, std::int64_t targetFolderId)> externalDrop;
    // Library assets on a local row: the view's local-drop dialog (copy or move the files there).
    std::function<void(const QList<qint64>& assetIds, std::int64_t targetFolderId)> localDrop;
    // A failed folder move (critical style). Empty: showSystemAlert.
    std::function<void(const QString& title, const QString& message)> alert;
};

class SidebarDropController : public QObject {
    Q_OBJECT
public:
    SidebarDropController(LibraryManager& hub, FolderViewModel& model, SidebarDropHandlers handlers,
                          QObject* parent = nullptr);

    // Assets and files always go inside; a folder goes above the top quarter, below the bottom
    // quarter, inside in between (both bounds inclusive).
    static DropIntent intentFor(double y, double rowHeight, bool carriesAssetsOrFiles);
    // Whether the drag carries library assets or file URLs (rather than a sidebar folder).
    static bool carriesAssetsOrFiles(const QMimeData& data);
    // Whether a row takes the drag at all: collection rows take folders and assets, local rows
    // also file URLs.
    static bool accepts(const QMimeData& data, bool onCollectionRow);

    const std::optional<FolderDropState>& dropState() const { return dropState_; }
    bool isSettlingDrop() const { return settling_; }

    // A drag moved over a row at height y: false (no proposal, nothing changed) while a drop
    // settles; otherwise the shared state names this row and intent, and true.
    bool dropUpdated(std::int64_t rowId, double y, double rowHeight, const QMimeData& data);
    // The drag left a row: the state clears only when it names that row.
    void dropExited(std::int64_t rowId);
    // The start of a drop: the kept state (none: the drop is refused), which is cleared, and the
    // settling guard raised for 0.5 s.
    std::optional<FolderDropState> beginDrop();

    // The move of `draggedId` dropped on `target` (a row of the collections section when
    // `onCollectionRow`), from the trees of `trees`; the refusal's reason otherwise.
    static std::expected<FolderMovePlan, QString> planFolderMove(std::int64_t draggedId,
                                                                 const FlatSidebarFolderItem& target,
                                                                 DropIntent intent, bool onCollectionRow,
                                                                 const FolderTreeSource& trees);

    // The drop of `data` on `row`: whether it was taken. The kept hover state gives the intent;
    // a folder move runs on (see lastFolderMove()).
    bool performDrop(const FlatSidebarFolderItem& row, bool onCollectionRow, const QMimeData& data);
    // Carries out a folder drop: the plan, then the database move, or the directory's move first
    // for a new local parent (moved back when the database step fails). Finishes when done.
    QFuture<void> processFolderMove(std::int64_t draggedId, const FlatSidebarFolderItem& target, DropIntent intent,
                                    bool onCollectionRow);
    // The move the last folder drop started (finished when none).
    QFuture<void> lastFolderMove() const { return lastFolderMove_; }

signals:
    void dropStateChanged();

private:
    void setDropState(std::optional<FolderDropState> state);
    void alert(const QString& title, const QString& message) const;
    // Whether the vector run works on the library now (not paused).
    bool indexingIsRunning() const;
    QFuture<void> moveOnDisk(const FolderMovePlan& plan, const QString& draggedName);

    LibraryManager& hub_;
    FolderViewModel& model_;
    SidebarDropHandlers handlers_;
    QFuture<void> lastFolderMove_;

    std::optional<FolderDropState> dropState_;
    bool settling_ = false;
    QTimer settleTimer_;
};

} // namespace vessa
