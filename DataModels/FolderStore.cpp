/*
 * Runs the SQL for the folder tree and for the links between folders and assets. Walks down the
 * tree share one recursive query, which subtreeIds, isInSubtree and assetsInTree put in front of
 * their own SELECT; the walk up is ancestorChain, and pathFromRoot is its result reversed. No rows
 * are kept between calls: the database holds the state, reached through the Connection passed in.
 * A method that needs several statements, such as place, opens no transaction of its own, so the
 * caller's has to cover them all.
 */
#include "DataModels/FolderStore.h"

#include "DataModels/IdList.h"

#include <algorithm>
#include <unordered_set>

namespace vessa {

std::vector<int64_t> FolderStore::subtreeIds(Connection& db, int64_t id) {
    return integerColumn(db, std::string(subtreeCte) + " SELECT id FROM FolderTree", id);
}

// `top` fills the placeholder inside the recursive query and `candidate` the one after it, so the
// argument order matters. A `top` without a row gives an empty tree and so false, even when both
// ids are equal.
bool FolderStore::isInSubtree(Connection& db, int64_t top, int64_t candidate) {
    return db.scalarInt(std::string(subtreeCte) + " SELECT COUNT(*) FROM FolderTree WHERE id = ?", top, candidate)
               .value_or(0) > 0;
}

FolderStore::Chain FolderStore::ancestorChain(Connection& db, int64_t id) {
    // Climbs by parentId with a depth count, so a cycle ends at the bound; the rows come in the
    // order they were reached.
    static const std::string sql =
        "WITH RECURSIVE Chain(folderId, depth) AS (SELECT id, 0 FROM folder WHERE id = ?"
        " UNION ALL SELECT f.parentId, c.depth + 1 FROM folder f JOIN Chain c ON f.id = c.folderId"
        " WHERE f.parentId IS NOT NULL AND c.depth < ?)"
        " SELECT " + selectList() + " FROM Chain JOIN folder ON folder.id = Chain.folderId ORDER BY Chain.depth";
    // The query yields depths 0 to maximumDepth, at most 2049 rows. It uses UNION ALL, so a cycle
    // comes back as repeated folders and has to be caught by the loop below.
    Chain chain;
    auto statement = db.cached(sql);
    statement->bindAll(id, int64_t(maximumDepth));
    std::unordered_set<int64_t> seen;
    while (statement->step()) {
        auto folder = Folder::fromRow(statement->row());
        if (!folder) raise(std::move(folder.error()));
        // With folder 1 under 2 and 2 under 1, the rows are 1, 2, 1 and so on: the third fails to
        // insert, and the chain ends as 1, 2 with cut set and reachesRoot false.
        if (!seen.insert(*folder->id).second) {
            chain.cut = true;
            return chain;
        }
        chain.folders.push_back(std::move(*folder));
    }
    if (chain.folders.empty()) return chain;
    chain.reachesRoot = !chain.folders.back().parentId;
    // A last folder that still names a parent means one of two things. With 2049 folders the depth
    // bound stopped the walk, which counts as cut; with fewer, the parent's row is missing, and
    // both flags stay false.
    chain.cut = !chain.reachesRoot && chain.folders.size() > size_t(maximumDepth);
    return chain;
}

// The first element is a true root only when the chain reached one. A caller that must tell a
// complete path from a broken one needs ancestorChain and its flags.
std::vector<Folder> FolderStore::pathFromRoot(Connection& db, int64_t id) {
    std::vector<Folder> folders = ancestorChain(db, id).folders;
    std::reverse(folders.begin(), folders.end());
    return folders;
}

std::vector<Folder> FolderStore::allById(Connection& db) { return fetchAll(db, "ORDER BY id"); }

std::optional<int64_t> FolderStore::typeOf(Connection& db, int64_t id) {
    return db.scalarInt("SELECT type FROM folder WHERE id = ?", id);
}

std::optional<QString> FolderStore::nameOf(Connection& db, int64_t id) {
    const auto names = db.column("SELECT name FROM folder WHERE id = ?", id);
    if (names.empty()) return std::nullopt;
    return names.front();
}

int64_t FolderStore::count(Connection& db) { return db.scalarInt("SELECT COUNT(*) FROM folder").value_or(0); }

// SQLite's change count leaves out rows deleted by a foreign key cascade, so the result speaks for
// the folder row alone.
bool FolderStore::remove(Connection& db, int64_t id) {
    db.run("DELETE FROM folder WHERE id = ?", id);
    return db.changes() > 0;
}

// `row` must carry the parentId and sortOrder now stored, because they select which siblings
// shift. `toIndex` is the position after the move and is used as given, without a range check.
void FolderStore::place(Connection& db, Folder& row, std::optional<int64_t> toParentId, int64_t toIndex) {
    const int64_t oldOrder = row.sortOrder;
    const int64_t newOrder = toIndex;
    if (row.parentId == toParentId) {
        if (newOrder == oldOrder) return;
        // Moving from 1 to 3 turns siblings 2 and 3 into 1 and 2; moving from 3 to 1 turns
        // siblings 1 and 2 into 2 and 3. The comparison is IS rather than = because top-level rows
        // have a NULL parent, which = never matches.
        if (oldOrder < newOrder)
            db.run("UPDATE folder SET sortOrder = sortOrder - 1\nWHERE parentId IS ? AND sortOrder > ? AND sortOrder <= ?",
                   row.parentId, oldOrder, newOrder);
        else
            db.run("UPDATE folder SET sortOrder = sortOrder + 1\nWHERE parentId IS ? AND sortOrder >= ? AND sortOrder < ?",
                   row.parentId, newOrder, oldOrder);
    } else {
        // Closes the gap in the old list, then opens one in the new. row.parentId may change only
        // after the first statement, which still needs the old parent.
        db.run("UPDATE folder SET sortOrder = sortOrder - 1\nWHERE parentId IS ? AND sortOrder > ?", row.parentId, oldOrder);
        db.run("UPDATE folder SET sortOrder = sortOrder + 1\nWHERE parentId IS ? AND sortOrder >= ?", toParentId, newOrder);
        row.parentId = toParentId;
    }
    row.sortOrder = newOrder;
    // The shifts above can touch the moved row too while it still has its old place in the table;
    // this last write gives it the final position.
    update(db, row);
}

// MAX over no matching rows yields a single NULL row, not an empty result.
std::optional<int64_t> FolderStore::highestCollectionSortOrder(Connection& db, std::optional<int64_t> parentId) {
    const int64_t collection = int64_t(FolderType::collection);
    return parentId ? db.scalarInt("SELECT MAX(sortOrder) FROM folder WHERE parentId = ? AND type = ?", *parentId, collection)
                    : db.scalarInt("SELECT MAX(sortOrder) FROM folder WHERE parentId IS NULL AND type = ?", collection);
}

std::optional<int64_t> FolderStore::highestRootSortOrder(Connection& db) {
    return db.scalarInt("SELECT MAX(sortOrder) FROM folder WHERE parentId IS NULL");
}

std::vector<Folder> FolderStore::bookmarkedLocalFoldersNamed(Connection& db, const QString& name) {
    return fetchAll(db, "WHERE bookmarkData IS NOT NULL AND name = ? AND type = 0 ORDER BY id", name);
}

std::vector<FolderStore::LocalNode> FolderStore::localNodes(Connection& db) {
    std::vector<LocalNode> nodes;
    auto statement = db.cached("SELECT id, parentId, name, bookmarkData FROM folder WHERE type = 0");
    while (statement->step()) {
        const Row row = statement->row();
        LocalNode node{row.int64At(0), std::nullopt, row.isNullAt(2) ? QString() : row.textAt(2),
                       row.isNullAt(3) ? std::nullopt : std::optional<QByteArray>(row.blobAt(3))};
        // Set apart from the initialiser so that a top-level row keeps an empty parentId instead
        // of a number that looks like an id.
        if (!row.isNullAt(1)) node.parentId = row.int64At(1);
        nodes.push_back(std::move(node));
    }
    return nodes;
}

std::vector<FolderStore::ListedRow> FolderStore::listedRows(Connection& db) {
    // The CASE has no ELSE, so every row but a local root gets NULL there and its bookmark bytes
    // are not returned.
    auto statement = db.cached("SELECT id, parentId, name, icon, type, isFavorite, sortOrder,"
                               " CASE WHEN parentId IS NULL AND type = 0 THEN bookmarkData END"
                               " FROM folder ORDER BY sortOrder ASC");
    std::vector<ListedRow> rows;
    // The count only sizes the buffer; the loop still decides how many rows are returned.
    rows.reserve(size_t(std::max<int64_t>(count(db), 0)));
    while (statement->step()) {
        const Row row = statement->row();
        ListedRow listed;
        listed.id = row.int64At(0);
        if (!row.isNullAt(1)) listed.parentId = row.int64At(1);
        listed.name = row.textAt(2);
        if (!row.isNullAt(3)) listed.icon = row.textAt(3);
        listed.type = row.int64At(4);
        listed.isFavorite = row.int64At(5) != 0;
        listed.sortOrder = row.int64At(6);
        if (!row.isNullAt(7)) listed.rootBookmark = row.blobAt(7);
        rows.push_back(std::move(listed));
    }
    return rows;
}

void FolderStore::toggleFavorite(Connection& db, int64_t id) {
    db.run("UPDATE folder SET isFavorite = NOT isFavorite WHERE id = ?", id);
}

// Matching is by the exact old bytes, not by folder id. If a row received another bookmark before
// a queued repair runs, it no longer matches and keeps the newer one; matching no row is not an
// error.
void FolderStore::replaceBookmark(Connection& db, const QByteArray& oldBookmark, const QByteArray& newBookmark,
                                  const QString& name) {
    db.run("UPDATE folder SET name = ?, bookmarkData = ? WHERE bookmarkData = ?", name, newBookmark, oldBookmark);
}

void FolderStore::insertLink(Connection& db, int64_t folderId, int64_t assetId) {
    FolderAsset link{folderId, assetId};
    FolderAssetTable::insert(db, link);
}

bool FolderStore::hasLink(Connection& db, int64_t folderId, int64_t assetId) {
    return db.scalarInt("SELECT COUNT(*) FROM folderAsset WHERE folderId = ? AND audioAssetId = ?", folderId, assetId)
               .value_or(0) > 0;
}

// OR REPLACE covers an asset already linked to the target: the conflicting link is deleted and the
// moved one takes its place, which relies on a unique key over folder and asset.
void FolderStore::moveLink(Connection& db, int64_t assetId, int64_t fromFolderId, int64_t toFolderId) {
    db.run("UPDATE OR REPLACE folderAsset SET folderId = ? WHERE folderId = ? AND audioAssetId = ?", toFolderId,
           fromFolderId, assetId);
}

void FolderStore::removeLink(Connection& db, int64_t assetId, int64_t folderId) {
    db.run("DELETE FROM folderAsset WHERE audioAssetId = ? AND folderId = ?", assetId, folderId);
}

void FolderStore::removeLinksOfType(Connection& db, int64_t assetId, FolderType type) {
    db.run("DELETE FROM folderAsset \nWHERE audioAssetId = ? AND folderId IN (SELECT id FROM folder WHERE type = ?)", assetId,
           type);
}

// DISTINCT matters because one asset may be linked to several folders of the same tree and would
// otherwise be listed once per link.
std::vector<int64_t> FolderStore::assetsInTree(Connection& db, int64_t id) {
    return integerColumn(db,
                         std::string(subtreeCte) +
                             " SELECT DISTINCT fa.audioAssetId FROM folderAsset fa JOIN FolderTree t ON fa.folderId = t.id"
                             " ORDER BY fa.audioAssetId",
                         id);
}

// Without an ORDER BY, which folder is returned is unspecified when several local ones hold the
// asset.
std::optional<int64_t> FolderStore::localFolderOfAsset(Connection& db, int64_t assetId) {
    return db.scalarInt("SELECT f.id FROM folder f\nJOIN folderAsset fa ON f.id = fa.folderId\n"
                        "WHERE fa.audioAssetId = ? AND f.type = ?\nLIMIT 1",
                        assetId, FolderType::local);
}

std::vector<Folder> FolderStore::holdersOf(Connection& db, int64_t assetId) {
    return fetchAll(db, "WHERE id IN (SELECT folderId FROM folderAsset WHERE audioAssetId = ?)", assetId);
}

} // namespace vessa
