// The widget-free half of the sidebar's drag and drop: where a drag over a row would land, the one
// indicator state all rows share, the half-second settling guard after a drop, and the plan of a
// folder move (new parent, position, whether the directory moves on disk). The viewport's drag
// events forward here; the widgets only draw what this state says.
//
// Folder moves must keep the rows a forest, and a local folder's directory is rebuilt from its
// root's bookmark and the names below it, so the plan refuses a folder onto, into or beside itself
// or a descendant, a local folder on a collection row, a collection on a local row, and a local
// sub-folder beside a root.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <expected>
#include <optional>

#include "Features/Sidebar/FolderTreeSource.h"
#include "Features/Sidebar/SidebarFolderItem.h"

class QMimeData;

namespace vessa {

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

class SidebarDropController : public QObject {
    Q_OBJECT
public:
    explicit SidebarDropController(QObject* parent = nullptr);

    // Assets and files always go inside; a folder goes above the top quarter, below the bottom
    // quarter, inside in between (both bounds inclusive).
    static DropIntent intentFor(double y, double rowHeight, bool carriesAssetsOrFiles);
    // Whether the drag carries library assets or file URLs (rather than a sidebar folder).
    static bool carriesAssetsOrFiles(const QMimeData& data);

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

signals:
    void dropStateChanged();

private:
    void setDropState(std::optional<FolderDropState> state);

    std::optional<FolderDropState> dropState_;
    bool settling_ = false;
    QTimer settleTimer_;
};

} // namespace vessa
