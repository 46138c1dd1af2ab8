/*
 * Runs SQL against the audioAsset table and its link, tag and note tables on a Connection that the
 * caller passes in, and turns the result rows into small value types. A row's indexing state ties
 * the functions together: it waits while isVectorized is 0, the pending reads hand it to the
 * indexer, and the mark, store or settle writes set it to 1, after which the inference reads can
 * pick it up. Lists of ids arrive as JSON arrays that json_each expands inside the statement.
 * Scoped reads go through inferenceScope, which writes the SQL and notes the value to bind, and
 * then runScope, which binds, steps and decodes. Decoders read columns by position, so a select
 * list and its decoder must change together.
 */
#include "DataModels/AssetStore.h"

#include "DataModels/FolderStore.h"
#include "DataModels/IdList.h"

namespace vessa {

namespace {

// Keeps NULL apart from stored empty text: NULL gives nullopt, while '' gives a QString that is
// present but empty.
std::optional<QString> optionalText(const Row& row, int index) {
    if (row.isNullAt(index)) return std::nullopt;
    return row.textAt(index);
}

// The order is a contract with readTextRow, which reads id at 0, fileName at 1 and the optional
// columns from 2 to 15. A column added or moved here needs the same change in its fields array.
constexpr const char* textColumns =
    "id, fileName, title, artist, genre, comment, albumTitle, grouping, additionalMetadataText, ucsCatID, ucsFxName, "
    "ucsCreatorID, ucsSourceID, ucsUserCategory, ucsVendorCategory, ucsUserData";

// Expects the row of a select over textColumns. A NULL file name becomes an empty string because
// that field is not optional; the other text columns keep NULL as nullopt.
FilenameSearchIndexRow readTextRow(const Row& row) {
    FilenameSearchIndexRow r;
    r.id = row.int64At(0);
    r.fileName = row.isNullAt(1) ? QString() : row.textAt(1);
    std::optional<QString>* fields[] = {&r.title, &r.artist, &r.genre, &r.comment, &r.albumTitle, &r.grouping,
                                        &r.additionalMetadataText, &r.ucsCatID, &r.ucsFxName, &r.ucsCreatorID,
                                        &r.ucsSourceID, &r.ucsUserCategory, &r.ucsVendorCategory, &r.ucsUserData};
    // The two leading columns shift the index by 2: i = 0 fills title from column 2, and i = 13
    // fills ucsUserData from column 15. The bound 14 must equal the number of pointers in fields.
    for (int i = 0; i < 14; ++i) *fields[i] = optionalText(row, i + 2);
    return r;
}

// A scope's statement: the select, the subtree join for a folder scope, and the condition with
// each smart group's extra test. `ucs` (UCS inference) reaches assets through their links
// everywhere and leaves tagged files out of "untagged".
struct ScopeQuery {
    // Holds at most one placeholder: the folder id inside the subtree CTE, or the recents date.
    // That is why at most one of folderId and date is set.
    std::string sql;
    std::optional<int64_t> folderId;
    std::optional<std::string> date;
    // Set when there is no scope. sql is then blank, and runScope returns before it prepares
    // anything.
    bool empty = false;
};

// The condition must start with WHERE, since the smart group tests are appended to it with AND.
// The caller's select must name the asset table a, because those tests refer to a.assetType,
// a.dateAdded and so on.
ScopeQuery inferenceScope(const std::optional<SearchScope>& scope, const std::string& select, const std::string& condition,
                          const std::string& folderJoin, bool ucs, const std::string& recentsSince) {
    ScopeQuery q;
    if (!scope) {
        q.empty = true;
        return q;
    }
    if (scope->kind() == SearchScope::Kind::folder) {
        // The CTE has to come before the select. No space is added around folderJoin here, so it
        // must bring its own whitespace at both ends; without it the last word of the join would
        // run into WHERE.
        q.sql = std::string(FolderStore::subtreeCte) + "\n" + select + folderJoin + condition;
        q.folderId = scope->folderId();
        return q;
    }
    if (scope->kind() == SearchScope::Kind::all) {
        q.sql = select + " " + condition;
        return q;
    }
    std::string extra;
    // The folder and all kinds have returned by now, so the scope is a smart group and group() is
    // expected to hold a value.
    switch (*scope->group()) {
    case SmartGroup::sfx: extra = " AND a.assetType = 1"; break;
    case SmartGroup::music: extra = " AND a.assetType = 2"; break;
    case SmartGroup::unknownType: extra = " AND a.assetType = 0"; break;
    // The UCS caller's own condition already demands a NULL ucsCatID, so only the type test is
    // added for it. The tag caller's condition lacks that test and gets both.
    case SmartGroup::unassignedUCS: extra = ucs ? " AND a.assetType = 1" : " AND a.assetType = 1 AND a.ucsCatID IS NULL"; break;
    case SmartGroup::recents:
        extra = " AND a.dateAdded >= ?";
        // The date travels beside the SQL and is bound to the placeholder later, which keeps the
        // statement text the same from call to call and lets the cached statement be reused.
        q.date = recentsSince;
        break;
    case SmartGroup::favorites: extra = " AND a.isFavorite = 1"; break;
    case SmartGroup::untagged:
        // Tags: every vectorised asset, as "all" (a tagged one can still gain tags).
        if (ucs) extra = " AND a.id NOT IN (SELECT audioAssetId FROM audioAssetTag)";
        break;
    }
    q.sql = select + " " + condition + extra;
    return q;
}

// The element type of the result is whatever decode returns for a Row, so one function serves both
// the id and folder pairs and the id and file name pairs.
template <typename Decode>
auto runScope(Connection& db, const ScopeQuery& q, Decode decode) {
    std::vector<std::invoke_result_t<Decode&, const Row&>> rows;
    if (q.empty) return rows;
    auto statement = db.cached(q.sql);
    // The two binds never both run, because inferenceScope sets one value or neither. A query that
    // needed both would have to pass them in a single bindAll, in placeholder order.
    if (q.folderId) statement->bindAll(*q.folderId);
    if (q.date) statement->bindAll(*q.date);
    while (statement->step()) rows.push_back(decode(statement->row()));
    return rows;
}

// The (id, fileName, folderId) rows of a bound statement.
std::vector<AssetStore::Placed> placedRows(CachedStatement& statement) {
    // The caller binds its parameters first and selects id, fileName and folder id in that order;
    // this steps the statement to its end and keeps the order of the SQL.
    std::vector<AssetStore::Placed> rows;
    while (statement->step()) {
        const Row row = statement->row();
        rows.push_back({row.int64At(0), row.textAt(1), row.int64At(2)});
    }
    return rows;
}

} // namespace

bool AssetStore::exists(Connection& db, int64_t id) {
    // The selected 1 is irrelevant: the result is nullopt exactly when no row matched, so having a
    // value means the asset exists.
    return db.scalarInt("SELECT 1 FROM audioAsset WHERE id = ?", id).has_value();
}

std::optional<QString> AssetStore::fileNameOf(Connection& db, int64_t id) {
    const auto names = db.column("SELECT fileName FROM audioAsset WHERE id = ?", id);
    // An empty column means that no row has this id, which the caller can tell from an asset whose
    // name is empty text.
    if (names.empty()) return std::nullopt;
    return names.front();
}

int64_t AssetStore::count(Connection& db) { return db.scalarInt("SELECT COUNT(*) FROM audioAsset").value_or(0); }

int64_t AssetStore::pendingVectorCount(Connection& db) {
    // Uses the same test as pendingDurations and pendingPage, but counts assets without a folder
    // link too. pendingPage cannot return those, so the count reaches zero only once they are
    // settled.
    return db.scalarInt("SELECT COUNT(*) FROM audioAsset WHERE isVectorized = 0").value_or(0);
}

void AssetStore::remove(Connection& db, int64_t id) { db.run("DELETE FROM audioAsset WHERE id = ?", id); }

void AssetStore::removeMany(Connection& db, const std::string& idArray) {
    // The whole list is one bound parameter, so the statement text does not grow with the number
    // of ids. An empty array "[]" matches nothing, and ids without a row are ignored.
    db.run("DELETE FROM audioAsset WHERE id IN (SELECT value FROM json_each(?))", idArray);
}

std::vector<QString> AssetStore::distinctFormats(Connection& db) {
    // DISTINCT over the raw column walks its index; folding and ordering are the caller's.
    return db.column("SELECT DISTINCT format FROM audioAsset WHERE format IS NOT NULL AND format != ''");
}

std::vector<int64_t> AssetStore::distinctSampleRates(Connection& db) {
    // The comparison also drops NULL, since NULL > 0 is not true in SQL. Unknown rates therefore
    // never show up as a filter choice.
    return integerColumn(db, "SELECT DISTINCT sampleRate FROM audioAsset WHERE sampleRate > 0 ORDER BY sampleRate");
}

std::vector<int64_t> AssetStore::distinctChannels(Connection& db) {
    return integerColumn(db, "SELECT DISTINCT channels FROM audioAsset WHERE channels > 0 ORDER BY channels");
}

std::vector<int64_t> AssetStore::distinctBitDepths(Connection& db) {
    return integerColumn(db, "SELECT DISTINCT bitDepth FROM audioAsset WHERE bitDepth IS NOT NULL AND bitDepth > 0 ORDER BY bitDepth");
}

void AssetStore::setFileName(Connection& db, int64_t id, const QString& fileName) {
    db.run("UPDATE audioAsset SET fileName = ? WHERE id = ?", fileName, id);
}

void AssetStore::setFileIdentity(Connection& db, int64_t id, const QString& fileHash, int64_t fileSize) {
    db.run("UPDATE audioAsset SET fileHash = ?, fileSize = ? WHERE id = ?", fileHash, fileSize, id);
}

void AssetStore::setFavorite(Connection& db, int64_t id, bool favorite) {
    db.run("UPDATE audioAsset SET isFavorite = ? WHERE id = ?", int64_t(favorite ? 1 : 0), id);
}

void AssetStore::setAssetTypes(Connection& db, const std::string& idArray, AssetType type) {
    db.run("UPDATE audioAsset SET assetType = ? WHERE id IN (SELECT value FROM json_each(?))", type, idArray);
}

void AssetStore::setUCSFields(Connection& db, const AudioAsset& asset) {
    // Overwrites all seven columns whatever they held, unlike storeIndexedFields, which fills
    // gaps. The record must carry an id, because *asset.id is read without a check.
    db.run("UPDATE audioAsset SET ucsCatID = ?, ucsFxName = ?, ucsCreatorID = ?, ucsSourceID = ?, ucsUserCategory = ?, "
           "ucsVendorCategory = ?, ucsUserData = ? WHERE id = ?",
           asset.ucsCatID, asset.ucsFxName, asset.ucsCreatorID, asset.ucsSourceID, asset.ucsUserCategory,
           asset.ucsVendorCategory, asset.ucsUserData, *asset.id);
}

void AssetStore::setNameAndUCSFields(Connection& db, int64_t id, const AudioAsset& asset) {
    // The row is chosen by the id argument and not by asset.id, so the record may describe another
    // asset or have no id yet.
    db.run("UPDATE audioAsset SET fileName = ?, ucsCatID = ?, ucsFxName = ?, ucsCreatorID = ?, ucsSourceID = ?,"
           " ucsUserCategory = ?, ucsVendorCategory = ?, ucsUserData = ? WHERE id = ?",
           asset.fileName, asset.ucsCatID, asset.ucsFxName, asset.ucsCreatorID, asset.ucsSourceID, asset.ucsUserCategory,
           asset.ucsVendorCategory, asset.ucsUserData, id);
}

void AssetStore::setTextColumn(Connection& db, const char* column, const std::optional<QString>& value, int64_t id) {
    // A placeholder can stand for a value but not for a column name, so the name is put into the
    // SQL text as a quoted identifier while the value and the id are still bound.
    db.run(std::string("UPDATE audioAsset SET \"") + column + "\" = ? WHERE id = ?", value, id);
}

void AssetStore::adoptNotedFingerprint(Connection& db, int64_t id) {
    // The highest note id is the latest note. Both columns come from that one row, so hash and
    // size stay a matching pair. A subquery that finds no row yields NULL for both, so a note must
    // exist before this is called. The id is bound twice, for the note and for the asset.
    db.run("UPDATE audioAsset SET (fileHash, fileSize) = (SELECT newFileHash, newFileSize FROM pendingFileWrite"
           " WHERE audioAssetId = ? ORDER BY id DESC LIMIT 1) WHERE id = ?",
           id, id);
}

void AssetStore::markVectorized(Connection& db, int64_t id, const std::optional<QByteArray>& waveform) {
    // There are three cases. Without a waveform the stored blob is left as it is; a null
    // QByteArray clears it to NULL; any other array is written as given. The flag becomes 1 in
    // each of them.
    if (waveform) {
        auto statement = db.cached("UPDATE audioAsset SET isVectorized = 1, waveformBlob = ? WHERE id = ?");
        if (waveform->isNull()) statement->bindAll(nullptr, id);
        else statement->bindAll(*waveform, id);
        statement->run();
    } else {
        db.run("UPDATE audioAsset SET isVectorized = 1 WHERE id = ?", id);
    }
}

void AssetStore::storeIndexedFields(Connection& db, int64_t id, const std::optional<QByteArray>& waveform,
                                    const AudioAsset& a) {
    // The tests run in the UPDATE against the row as it is now, so a type or UCS value that a user
    // entered while the asset was being indexed survives. A stored type 0 with a new type 2
    // becomes 2, while a stored 1 stays 1. Text that is NULL or just spaces counts as missing; if
    // the record has no value either, COALESCE keeps what was there. The waveform and the flag are
    // set without such a test.
    auto update = db.cached(
        "UPDATE audioAsset SET isVectorized = 1, waveformBlob = ?, "
        "assetType = CASE WHEN assetType = 0 THEN ? ELSE assetType END, "
        "ucsCatID = CASE WHEN TRIM(COALESCE(ucsCatID, '')) = '' THEN COALESCE(?, ucsCatID) ELSE ucsCatID END, "
        "ucsFxName = CASE WHEN TRIM(COALESCE(ucsFxName, '')) = '' THEN COALESCE(?, ucsFxName) ELSE ucsFxName END, "
        "ucsCreatorID = CASE WHEN TRIM(COALESCE(ucsCreatorID, '')) = '' THEN COALESCE(?, ucsCreatorID) ELSE ucsCreatorID END, "
        "ucsSourceID = CASE WHEN TRIM(COALESCE(ucsSourceID, '')) = '' THEN COALESCE(?, ucsSourceID) ELSE ucsSourceID END, "
        "ucsUserCategory = CASE WHEN TRIM(COALESCE(ucsUserCategory, '')) = '' THEN COALESCE(?, ucsUserCategory) ELSE ucsUserCategory END, "
        "ucsVendorCategory = CASE WHEN TRIM(COALESCE(ucsVendorCategory, '')) = '' THEN COALESCE(?, ucsVendorCategory) ELSE ucsVendorCategory END, "
        "ucsUserData = CASE WHEN TRIM(COALESCE(ucsUserData, '')) = '' THEN COALESCE(?, ucsUserData) ELSE ucsUserData END "
        "WHERE id = ?");
    // The order follows the placeholders: waveform, type, the seven UCS values as listed in the
    // SQL, then the id for the WHERE.
    update->bindAll(waveform, a.assetType, a.ucsCatID, a.ucsFxName, a.ucsCreatorID, a.ucsSourceID, a.ucsUserCategory,
                    a.ucsVendorCategory, a.ucsUserData, id);
    update->run();
}

std::optional<QString> AssetStore::fileHashOf(Connection& db, int64_t id) {
    auto current = db.cached("SELECT fileHash FROM audioAsset WHERE id = ?");
    current->bindAll(id);
    // No row gives nullopt, so a caller can notice that the asset was deleted in the meantime.
    if (!current->step()) return std::nullopt;
    return current->row().textAt(0);
}

std::vector<double> AssetStore::pendingDurations(Connection& db) {
    std::vector<double> durations;
    // A NULL duration is reported as 0.0 instead of being skipped, so the vector has one entry for
    // each waiting asset and its size agrees with pendingVectorCount.
    auto select = db.cached("SELECT duration FROM audioAsset WHERE isVectorized = 0");
    while (select->step()) durations.push_back(select->row().isNullAt(0) ? 0.0 : select->row().doubleAt(0));
    return durations;
}

int64_t AssetStore::settleLinklessPending(Connection& db) {
    // pendingPage joins through folderAsset, so an asset without a link would never be handed out
    // and would stay in the pending count for good. Marking it done takes it out of the queue.
    db.run("UPDATE audioAsset SET isVectorized = 1 WHERE isVectorized = 0 AND NOT EXISTS "
           "(SELECT 1 FROM folderAsset fa WHERE fa.audioAssetId = audioAsset.id)");
    // Must directly follow the update, as it reports the rows changed by the latest statement on
    // this connection.
    return db.changes();
}

void AssetStore::settleUnlocatablePending(Connection& db, const std::string& folderIdArray) {
    // Both conditions are needed: the asset has a link into one of the given folders, and none of
    // its links leads to a folder of type 0. An asset in a listed folder that also sits in a type
    // 0 folder stays pending, because it can still be reached there.
    db.run("UPDATE audioAsset SET isVectorized = 1 WHERE isVectorized = 0 "
           "AND id IN (SELECT audioAssetId FROM folderAsset WHERE folderId IN (SELECT value FROM json_each(?))) "
           "AND NOT EXISTS (SELECT 1 FROM folderAsset fa JOIN folder f ON f.id = fa.folderId "
           "WHERE fa.audioAssetId = audioAsset.id AND f.type = 0)",
           folderIdArray);
}

std::vector<AssetStore::PendingRow> AssetStore::pendingPage(Connection& db, const std::string& triedIdArray,
                                                            const std::string& folderIdArray) {
    std::vector<PendingRow> rows;
    // The join gives one row per link, and the limit counts rows: an asset in two accepted folders
    // takes two of the 500 and comes out twice with different folder ids. Excluding a folder drops
    // just that link, so the asset can still appear through another one. With "[]" for a list,
    // that exclusion removes nothing.
    auto select = db.cached(
        "SELECT a.id, a.fileName, a.duration, fa.folderId, a.fileHash "
        "FROM audioAsset a "
        "JOIN folderAsset fa ON a.id = fa.audioAssetId "
        "WHERE a.isVectorized = 0 "
        "AND a.id NOT IN (SELECT value FROM json_each(?)) "
        "AND fa.folderId NOT IN (SELECT value FROM json_each(?)) "
        "ORDER BY a.id DESC "
        "LIMIT 500");
    // The tried assets come first and the folders second, as in the SQL. Both are strings, so a
    // swap would compile and filter the wrong ids.
    select->bindAll(triedIdArray, folderIdArray);
    while (select->step()) {
        const Row row = select->row();
        rows.push_back({row.int64At(0), row.textAt(1), row.isNullAt(2) ? 0.0 : row.doubleAt(2), row.int64At(3),
                        row.textAt(4).toUtf8()});
    }
    return rows;
}

std::vector<AssetStore::TreeAsset> AssetStore::assetsInTree(Connection& db, int64_t folderId) {
    // The CTE defines FolderTree and holds the single placeholder, the root folder's id. The inner
    // query picks the newest note per asset and is NULL without one, which leaves expectedHash
    // empty. An asset linked into two folders of the tree gives two entries that differ in
    // folderId.
    auto statement = db.cached(std::string(FolderStore::subtreeCte) +
                               " SELECT a.id, a.fileName, a.fileHash, fa.folderId, a.fileSize,"
                               " (SELECT p.newFileHash FROM pendingFileWrite p WHERE p.audioAssetId = a.id"
                               " ORDER BY p.id DESC LIMIT 1)"
                               " FROM audioAsset a JOIN folderAsset fa ON a.id = fa.audioAssetId"
                               " JOIN FolderTree t ON fa.folderId = t.id");
    statement->bindAll(folderId);
    std::vector<TreeAsset> assets;
    while (statement->step()) {
        const Row row = statement->row();
        assets.push_back({row.int64At(0), row.textAt(1), row.isNullAt(2) ? QString() : row.textAt(2), row.int64At(3),
                          row.int64At(4), row.isNullAt(5) ? QString() : row.textAt(5)});
    }
    return assets;
}

std::vector<QString> AssetStore::fileNamesInFolder(Connection& db, int64_t folderId) {
    // Looks at direct links to this one folder; names in its subfolders are not included.
    return db.column("SELECT a.fileName FROM audioAsset a JOIN folderAsset fa ON a.id = fa.audioAssetId WHERE fa.folderId = ?",
                     folderId);
}

std::vector<AssetStore::Placed> AssetStore::linkedWithHash(Connection& db, const QString& hash) {
    // The inner join leaves out assets that have the hash but no folder link. An asset with that
    // hash in two folders gives two entries with the same id.
    auto statement = db.cached("SELECT a.id, a.fileName, fa.folderId FROM audioAsset a JOIN folderAsset fa ON a.id = fa.audioAssetId"
                               " WHERE a.fileHash = ? ORDER BY a.id");
    statement->bindAll(hash);
    return placedRows(statement);
}

std::optional<int64_t> AssetStore::withHashInFolder(Connection& db, const QString& hash, int64_t folderId) {
    // If several assets in the folder share the hash, one of them is returned, and without an
    // ORDER BY it is not defined which.
    return db.scalarInt("SELECT a.id FROM audioAsset a JOIN folderAsset fa ON fa.audioAssetId = a.id"
                        " WHERE a.fileHash = ? AND fa.folderId = ? LIMIT 1",
                        hash, folderId);
}

std::vector<AssetStore::Placed> AssetStore::localPlaces(Connection& db, const std::string& idArray) {
    // An asset in several local folders takes the lowest folder id, so the answer is the same on
    // every call.
    auto statement = db.cached(
        "SELECT a.id, a.fileName, MIN(fa.folderId) FROM audioAsset a"
        " JOIN folderAsset fa ON fa.audioAssetId = a.id"
        " JOIN folder f ON f.id = fa.folderId AND f.type = 0"
        " WHERE a.id IN (SELECT value FROM json_each(?))"
        " GROUP BY a.id ORDER BY a.id");
    statement->bindAll(idArray);
    return placedRows(statement);
}

std::vector<FilenameSearchIndexRow> AssetStore::textRowsAfter(Connection& db, int64_t afterId, int64_t limit) {
    std::vector<FilenameSearchIndexRow> rows;
    // Pages by key and not by offset: the caller passes the last id it received. With ids 3, 5 and
    // 9 and a limit of 2, a start after 0 gives 3 and 5, and a start after 5 gives 9. Rows deleted
    // between pages therefore do not shift the next page, and an empty page marks the end.
    auto statement = db.cached(std::string("SELECT ") + textColumns + " FROM audioAsset WHERE id > ? ORDER BY id LIMIT ?");
    statement->bindAll(afterId, limit);
    while (statement->step()) rows.push_back(readTextRow(statement->row()));
    return rows;
}

std::optional<FilenameSearchIndexRow> AssetStore::textRow(Connection& db, int64_t id) {
    auto current = db.cached(std::string("SELECT ") + textColumns + " FROM audioAsset WHERE id = ?");
    current->bindAll(id);
    if (!current->step()) return std::nullopt;
    return readTextRow(current->row());
}

void AssetStore::fetchMany(Connection& db, const std::string& idArray, std::vector<AudioAsset>& into) {
    // The text is the same for every call, so it is built once, on first use. Records come back in
    // id order, not in the order of the array, and ids without a row yield no record.
    static const std::string sql = "SELECT " + selectList() +
                                   " FROM audioAsset WHERE id IN (SELECT value FROM json_each(?)) ORDER BY id";
    auto statement = db.cached(sql);
    statement->bindAll(idArray);
    decodeAllInto(*statement, into);
}

std::vector<AssetStore::DisplayedFields> AssetStore::displayedFields(Connection& db, const std::string& idArray) {
    std::vector<DisplayedFields> changed;
    // There is no ORDER BY, so callers have to match the results by id and not by position.
    // Deleted assets are simply absent.
    auto statement = db.cached(
        "SELECT id, assetType, waveformBlob, ucsCatID, ucsFxName, ucsCreatorID, ucsSourceID, ucsUserCategory, "
        "ucsVendorCategory, ucsUserData FROM audioAsset WHERE id IN (SELECT value FROM json_each(?))");
    statement->bind(1, idArray);
    while (statement->step()) {
        const Row row = statement->row();
        DisplayedFields value;
        value.id = row.int64At(0);
        // A stored number that matches no asset type is shown as unknown here, whereas decoding a
        // full AudioAsset record raises an error for it.
        value.assetType = assetTypeFromValue(row.int64At(1)).value_or(AssetType::unknown);
        if (!row.isNullAt(2)) value.waveformBlob = row.blobAt(2);
        // ucs[0] takes ucsCatID from column 3 and ucs[6] takes ucsUserData from column 9, so the
        // slot order is the column order of the select. NULL leaves the slot empty.
        for (int i = 0; i < 7; ++i)
            if (!row.isNullAt(3 + i)) value.ucs[i] = row.textAt(3 + i);
        changed.push_back(std::move(value));
    }
    return changed;
}

std::optional<QString> AssetStore::vectorizedFileName(Connection& db, int64_t id) {
    auto asset = db.cached("SELECT isVectorized, fileName FROM audioAsset WHERE id = ?");
    asset->bindAll(id);
    if (!asset->step()) return std::nullopt;
    const Row row = asset->row();
    // A missing row, a NULL flag and a flag of 0 all give the caller the same answer: no name.
    if (row.isNullAt(0) || row.int64At(0) == 0) return std::nullopt;
    return row.textAt(1);
}

AssetStore::GroupCounts AssetStore::groupCounts(Connection& db, const std::optional<std::string>& recentsSince) {
    // The indexes serve the types, the date added and the tag links; one scan of the assets
    // serves the two conditions no index holds.
    GroupCounts out;
    {
        auto statement = db.cached("SELECT assetType, COUNT(*) FROM audioAsset GROUP BY assetType");
        while (statement->step()) {
            const Row row = statement->row();
            const int64_t count = row.int64At(1);
            // Added before the NULL and unknown value checks, so the total covers every asset.
            // Groups of (NULL, 2), (1, 5) and (7, 1) give all = 8 and sfx = 5, and the three type
            // counts need not add up to all.
            out.all += count;
            if (row.isNullAt(0)) continue;
            switch (row.int64At(0)) {
            case 0: out.unknownType = count; break;
            case 1: out.sfx = count; break;
            case 2: out.music = count; break;
            default: break;
            }
        }
    }
    // The date is compared in SQL as stored, so the bound string must use the same format as
    // dateAdded for >= to follow time order.
    if (recentsSince) out.recents = db.scalarInt("SELECT COUNT(*) FROM audioAsset WHERE dateAdded >= ?", *recentsSince).value_or(0);
    {
        // FILTER lets one pass over the table produce both counts. An aggregate without GROUP BY
        // returns a row even for an empty table, with zeros.
        auto statement = db.cached("SELECT COUNT(*) FILTER (WHERE isFavorite = 1),"
                                   " COUNT(*) FILTER (WHERE assetType = 1 AND ucsCatID IS NULL) FROM audioAsset");
        if (statement->step()) {
            const Row row = statement->row();
            out.favorites = row.int64At(0);
            out.unassignedUCS = row.int64At(1);
        }
    }
    // The tagged assets are usually the fewer: the caller takes them from all.
    out.tagged = db.scalarInt("SELECT COUNT(*) FROM audioAsset WHERE id IN (SELECT audioAssetId FROM audioAssetTag)").value_or(0);
    return out;
}

std::vector<int64_t> AssetStore::batchScopeIds(Connection& db, const std::optional<SearchScope>& scope,
                                               const std::string& recentsSince) {
    if (!scope) return {};
    // The join limits folder and smart group scopes to assets with at least one folder link, and
    // DISTINCT folds an asset with several links back into one id. A smart group can thus give
    // fewer ids here than groupCounts reports, which counts assets without links too.
    const std::string base = "SELECT DISTINCT a.id FROM audioAsset a JOIN folderAsset fa ON a.id = fa.audioAssetId";
    switch (scope->kind()) {
    case SearchScope::Kind::folder:
        return integerColumn(db, std::string(FolderStore::subtreeCte) + "\n" + base + "\nJOIN FolderTree t ON fa.folderId = t.id",
                             *scope->folderId());
    case SearchScope::Kind::smartGroup:
        switch (*scope->group()) {
        case SmartGroup::sfx: return integerColumn(db, base + " WHERE a.assetType = 1");
        case SmartGroup::music: return integerColumn(db, base + " WHERE a.assetType = 2");
        case SmartGroup::unknownType: return integerColumn(db, base + " WHERE a.assetType = 0");
        case SmartGroup::unassignedUCS: return integerColumn(db, base + " WHERE a.assetType = 1 AND a.ucsCatID IS NULL");
        case SmartGroup::recents: return integerColumn(db, base + " WHERE a.dateAdded >= ?", recentsSince);
        case SmartGroup::favorites: return integerColumn(db, base + " WHERE a.isFavorite = 1");
        case SmartGroup::untagged: return integerColumn(db, base + " WHERE a.id NOT IN (SELECT audioAssetId FROM audioAssetTag)");
        }
        return {};
    // Does not use the join, so the whole library includes assets that no folder links to.
    case SearchScope::Kind::all: return integerColumn(db, "SELECT DISTINCT a.id FROM audioAsset a");
    }
    return {};
}

std::vector<std::pair<int64_t, int64_t>> AssetStore::ucsInferenceTargets(Connection& db, const std::optional<SearchScope>& scope,
                                                                       const std::string& recentsSince) {
    // The folder id is part of the DISTINCT row, so asset 7 in folders 3 and 4 yields (7, 3) and
    // (7, 4); a caller that wants each asset once has to pick one. The folder scope adds just the
    // FolderTree join, because the select already joins folderAsset as fa.
    const ScopeQuery q = inferenceScope(
        scope, "SELECT DISTINCT a.id, fa.folderId FROM audioAsset a JOIN folderAsset fa ON a.id = fa.audioAssetId",
        "WHERE a.ucsCatID IS NULL AND a.isVectorized = 1", "\nJOIN FolderTree t ON fa.folderId = t.id\n", true, recentsSince);
    return runScope(db, q, [](const Row& row) { return std::pair<int64_t, int64_t>(row.int64At(0), row.int64At(1)); });
}

std::vector<std::pair<int64_t, QString>> AssetStore::tagInferenceTargets(Connection& db, const std::optional<SearchScope>& scope,
                                                                       const std::string& recentsSince) {
    // The select names the asset table alone, so assets without a link are included except in a
    // folder scope, whose join adds both folderAsset and FolderTree. DISTINCT then removes the
    // repeats that several links in the same tree would cause.
    const ScopeQuery q = inferenceScope(scope, "SELECT DISTINCT a.id, a.fileName FROM audioAsset a", "WHERE a.isVectorized = 1",
                                        "\nJOIN folderAsset fa ON a.id = fa.audioAssetId\nJOIN FolderTree t ON fa.folderId = t.id\n",
                                        false, recentsSince);
    return runScope(db, q, [](const Row& row) { return std::pair<int64_t, QString>(row.int64At(0), row.textAt(1)); });
}

} // namespace vessa
