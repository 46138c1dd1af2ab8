// FolderStore: every statement on the folder tree (table "folder") and on the links of assets to
// folders and collections (table "folderAsset"). It owns the two walks of the tree, down (the
// subtree of a folder) and up (the chain to its root), and their one depth bound. Every operation
// throws (VessaException) and is meant to run inside a pool closure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>

#include "DataModels/Folder.h"

namespace vessa {

struct FolderStore : FolderTable {
    // The deepest chain of folders any walk follows. A Linux path holds at most PATH_MAX (4096)
    // bytes and every level adds at least two ("a/"), so no directory a path can reach lies
    // deeper than 2048 levels: a longer chain is a damaged table (a cycle through parentId), and
    // the walk stops there instead of running on. The search engine's folder scope uses the same
    // bound, so a folder either resolves everywhere or nowhere.
    static constexpr int maximumDepth = 2048;

    // "WITH RECURSIVE FolderTree(id) AS (...)": the folder bound to the first parameter and every
    // folder below it. UNION (not UNION ALL) ends the walk at a folder already in the tree, so a
    // cycle cannot loop. Statements on other tables start with it and join FolderTree.
    static constexpr const char* subtreeCte =
        "WITH RECURSIVE FolderTree(id) AS (SELECT id FROM folder WHERE id = ?"
        " UNION SELECT f.id FROM folder f JOIN FolderTree t ON f.parentId = t.id)";

    // The folder and every folder below it; empty when the folder does not exist.
    static std::vector<int64_t> subtreeIds(Connection& db, int64_t id);
    // True when `candidate` is `top` or lies below it.
    static bool isInSubtree(Connection& db, int64_t top, int64_t candidate);

    // The folder and its ancestors, the folder first, up to the root, a missing parent, a folder
    // already in the chain (a cycle) or maximumDepth levels, whichever comes first.
    struct Chain {
        std::vector<Folder> folders;
        bool reachesRoot = false; // the last folder has no parent
        bool cut = false;         // a cycle or more than maximumDepth levels ended the walk
    };
    static Chain ancestorChain(Connection& db, int64_t id);
    // The same chain from the topmost folder found down to the folder; empty for a removed one.
    static std::vector<Folder> pathFromRoot(Connection& db, int64_t id);

    static std::vector<Folder> allById(Connection& db);
    static std::optional<int64_t> typeOf(Connection& db, int64_t id);
    static std::optional<QString> nameOf(Connection& db, int64_t id);
    static int64_t count(Connection& db);
    // True when a row was deleted; its links and child rows go with it by cascade.
    static bool remove(Connection& db, int64_t id);

    // Moves the row to `toParentId` at `toIndex`, shifting its old and new siblings so each
    // sibling list stays dense. The caller has made sure the move makes no cycle.
    static void place(Connection& db, Folder& row, std::optional<int64_t> toParentId, int64_t toIndex);
    // The highest sortOrder of the collections under `parentId` (at the top when none).
    static std::optional<int64_t> highestCollectionSortOrder(Connection& db, std::optional<int64_t> parentId);
    // The highest sortOrder of the top-level rows, local roots and collections alike.
    static std::optional<int64_t> highestRootSortOrder(Connection& db);
    // Local rows of that name with a bookmark, in id order: the candidates for a chosen directory.
    static std::vector<Folder> bookmarkedLocalFoldersNamed(Connection& db, const QString& name);

    // The local rows as the path lookup walks them: no type, sort order or identity.
    struct LocalNode {
        int64_t id = 0;
        std::optional<int64_t> parentId;
        QString name;
        std::optional<QByteArray> bookmarkData;
    };
    static std::vector<LocalNode> localNodes(Connection& db);

    // Every row as the sidebar lists it, in sortOrder (equal values in the table's order); the
    // bookmark only on a local root, the one row whose location the sidebar checks.
    struct ListedRow {
        int64_t id = 0;
        std::optional<int64_t> parentId;
        QString name;
        std::optional<QString> icon;
        int64_t type = 0; // raw: the caller decides what an unknown value means
        bool isFavorite = false;
        int64_t sortOrder = 0;
        std::optional<QByteArray> rootBookmark;
    };
    static std::vector<ListedRow> listedRows(Connection& db);

    static void toggleFavorite(Connection& db, int64_t id);
    // Points every row that holds `oldBookmark` at `newBookmark` under the directory's new name.
    static void replaceBookmark(Connection& db, const QByteArray& oldBookmark, const QByteArray& newBookmark,
                                const QString& name);

    // Links (folderAsset).
    static void insertLink(Connection& db, int64_t folderId, int64_t assetId);
    static bool hasLink(Connection& db, int64_t folderId, int64_t assetId);
    // Moves the asset's link from one folder to another; an existing link there is replaced.
    static void moveLink(Connection& db, int64_t assetId, int64_t fromFolderId, int64_t toFolderId);
    static void removeLink(Connection& db, int64_t assetId, int64_t folderId);
    // Drops the asset's links into every folder of that type.
    static void removeLinksOfType(Connection& db, int64_t assetId, FolderType type);
    // The distinct assets linked to the folder or to any folder below it, ascending.
    static std::vector<int64_t> assetsInTree(Connection& db, int64_t id);
    // One local folder holding the asset, or none.
    static std::optional<int64_t> localFolderOfAsset(Connection& db, int64_t assetId);
    // The folders and collections that hold the asset.
    static std::vector<Folder> holdersOf(Connection& db, int64_t assetId);
    // Every link in asset order (the covering index serves it), to `visit(assetId, folderId)`.
    template <typename Visit>
    static void forEachLinkByAsset(Connection& db, Visit&& visit) {
        auto statement = db.cached("SELECT audioAssetId, folderId FROM folderAsset ORDER BY audioAssetId");
        while (statement->step()) {
            const Row row = statement->row();
            visit(row.int64At(0), row.int64At(1));
        }
    }
};

} // namespace vessa
