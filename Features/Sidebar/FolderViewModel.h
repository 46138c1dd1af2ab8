// FolderViewModel: the sidebar's one source of truth for the folder and collection trees, the
// number of files below every folder, the smart-group counts and the flattened rows the sidebar
// lists. It lives in vessa_core (no widget code) because the hub, the indexer, the search model
// and the local API request reloads through folderChangedTrigger, and several panes read its trees.
//
// A reload is one pool read and a tree build on a worker, then one apply on the GUI thread. At
// most one reload runs; triggers meanwhile set one pending flag, so a burst costs at most two reads
// and the last trigger's state wins. Filtering, expansion and the starred-only mode work on the
// trees in memory. All state is GUI-thread only.
#pragma once

#include <QDateTime>
#include <QFuture>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

#include "Features/Sidebar/FolderTreeSource.h"
#include "Features/Sidebar/RootAvailabilityWatch.h"
#include "Features/Sidebar/SidebarFolderItem.h"
#include "Services/Library/LibraryManager.h"

namespace vessa {

struct FolderViewModelSeams {
    // A root folder's stored bookmark to its directory, or none; called inside the reload's read.
    // Empty: resolveRegularURL() on the hub's pool (which repairs stale rows in the background).
    std::function<std::optional<QString>(const QByteArray& bookmark)> resolveBookmark;
    // The current moment (the recents boundary is 30 days before it). Empty: the system clock.
    std::function<QDateTime()> now;
};

class FolderViewModel : public FolderTreeSource {
    Q_OBJECT
public:
    explicit FolderViewModel(LibraryManager& hub, FolderViewModelSeams seams = {}, QObject* parent = nullptr);
    ~FolderViewModel() override;

    // The process's model on LibraryManager::shared(), wired to its folder-change requests;
    // created on first use on the GUI thread, never freed.
    static FolderViewModel& shared();

    // --- published state ---
    const std::vector<FlatSidebarFolderItem>& flatCollectionFolders() const { return flatCollectionFolders_; }
    const std::vector<FlatSidebarFolderItem>& flatLocalFolders() const { return flatLocalFolders_; }
    const QString& folderNameFilter() const { return folderNameFilter_; }
    // The rows follow 200 ms after the trimmed text last changed.
    void setFolderNameFilter(const QString& text);
    const QSet<qint64>& expandedIds() const { return expandedIds_; }
    bool showStarredOnly() const { return showStarredOnly_; }
    // Rebuilds the rows at once.
    void setShowStarredOnly(bool value);
    const SmartGroupCounts& smartCounts() const { return smartCounts_; }
    QUuid folderChangedTrigger() const { return folderChangedTrigger_; }
    // Each new value requests a reload.
    void setFolderChangedTrigger(const QUuid& value);
    void renewFolderChangedTrigger() { setFolderChangedTrigger(QUuid::createUuid()); }

    const std::vector<SidebarFolderItem>& rawLocalFolders() const override { return rawLocalFolders_; }
    const std::vector<SidebarFolderItem>& rawCollectionFolders() const override { return rawCollectionFolders_; }

    // --- operations ---
    // Starts a reload (or marks one pending) and returns at once.
    void fetchFolders();
    // Rebuilds both row lists from the trees, synchronously.
    void recalculateFlatFolders();
    void toggleExpansion(qint64 folderId);
    // Flips the folder's star in one write; a success renews the trigger.
    QFuture<void> toggleFavorite(qint64 folderId);
    // The folder's directory and its root's, or none (a failure is a ❌ line).
    QFuture<std::optional<PhysicalURL>> resolveFolderURL(qint64 folderId);

    // Watches the local roots between reloads: one that comes online or goes offline reloads the
    // trees and renews the hub's databaseChangedTrigger (the results find their files again).
    RootAvailabilityWatch& rootWatch() { return rootWatch_; }

    // Tests: reads started so far, and whether a reload is running or pending.
    int reloadReadCount() const { return reloadReads_; }
    bool isReloading() const { return reloadRunning_ || reloadPending_; }

    // One tree in depth-first preorder (a node before its children, children in display order),
    // so that a filter is marked bottom-up in one backward sweep and the rows walk it in step.
    struct TreeOrder {
        // Each name, case- and mark-folded once per reload.
        std::vector<QString> folded;
        // The parent's preorder index; -1 for a root.
        std::vector<std::int32_t> parent;
        // Nodes in the subtree, the node itself included.
        std::vector<std::uint32_t> extent;
    };
    // What one reload produced (public for the worker's function).
    struct LoadedTrees {
        std::vector<SidebarFolderItem> collections;
        std::vector<SidebarFolderItem> locals;
        TreeOrder collectionOrder;
        TreeOrder localOrder;
        SmartGroupCounts counts;
        std::vector<RootAvailabilityWatch::Root> roots;
    };

    // The case- and mark-folded form the filter compares (ICU full case folding after removing
    // non-spacing marks). Thread-safe.
    static QString foldedForFilter(const QString& text);

signals:
    void flatFoldersChanged();
    void folderNameFilterChanged();
    void expandedIdsChanged();
    void showStarredOnlyChanged();
    void smartCountsChanged();
    void folderChangedTriggerChanged();

private:
    void applyReload(quint64 generation, Result<LoadedTrees> result);
    // The trimmed filter, absent when blank.
    std::optional<QString> activeFolderNameFilter() const;

    LibraryManager& hub_;
    FolderViewModelSeams seams_;

    std::vector<FlatSidebarFolderItem> flatCollectionFolders_;
    std::vector<FlatSidebarFolderItem> flatLocalFolders_;
    QString folderNameFilter_;
    QString lastTrimmedFilter_;
    QSet<qint64> expandedIds_;
    bool showStarredOnly_ = false;
    SmartGroupCounts smartCounts_;
    QUuid folderChangedTrigger_ = QUuid::createUuid();
    std::vector<SidebarFolderItem> rawCollectionFolders_;
    std::vector<SidebarFolderItem> rawLocalFolders_;
    TreeOrder collectionOrder_;
    TreeOrder localOrder_;

    QTimer filterDebounce_;
    RootAvailabilityWatch rootWatch_;
    bool reloadRunning_ = false;
    bool reloadPending_ = false;
    quint64 generation_ = 0;
    quint64 appliedGeneration_ = 0;
    int reloadReads_ = 0;
};

} // namespace vessa
