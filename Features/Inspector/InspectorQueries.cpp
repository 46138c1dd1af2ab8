/*
 * Reads and changes the library's asset, tag and folder rows for the inspector, on a connection
 * the caller supplies. Batch reads pass all ids as one JSON array, while batch writes go id by id.
 * After a write the row and its tag titles are read again and handed to the full-text sync, so
 * search matches what is stored. No transaction is opened here: a caller that needs the row and
 * its full-text entry to change together must run the call inside one.
 */
#include "Features/Inspector/InspectorQueries.h"

#include "DataModels/AssetStore.h"
#include "DataModels/FolderStore.h"
#include "DataModels/IdList.h"
#include "DataModels/TagStore.h"
#include "Services/Database/Connection.h"
#include "Services/Library/LibraryManager.h"
#include "Services/Library/LibraryOps.h"

#include <QSet>

#include <algorithm>

namespace vessa {

// Maps a field to the column name that storeBatchField passes on. A new enum value needs a case
// here, or it would be written to the comment column by the final return.
const char* columnOf(BatchInspectorField field) {
    switch (field) {
    case BatchInspectorField::comment: return "comment";
    case BatchInspectorField::artist: return "artist";
    case BatchInspectorField::albumTitle: return "albumTitle";
    case BatchInspectorField::genre: return "genre";
    case BatchInspectorField::grouping: return "grouping";
    case BatchInspectorField::ucsFxName: return "ucsFxName";
    case BatchInspectorField::ucsCreatorID: return "ucsCreatorID";
    case BatchInspectorField::ucsSourceID: return "ucsSourceID";
    case BatchInspectorField::ucsUserCategory: return "ucsUserCategory";
    case BatchInspectorField::ucsVendorCategory: return "ucsVendorCategory";
    case BatchInspectorField::ucsUserData: return "ucsUserData";
    }
    return "comment";
}

// Treats composed and decomposed spellings as equal: é as U+00E9 matches e followed by U+0301. The
// plain comparison comes first, so identical strings skip the normalization.
bool equalAsUnicodeText(const QString& a, const QString& b) {
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

namespace InspectorQueries {

std::vector<int64_t> preparedIds(std::vector<int64_t> ids) {
    if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end()); // mostly sorted already
    // std::unique removes only neighbouring duplicates, so the sort has to come first: {5, 2, 5}
    // becomes {2, 5, 5} and then {2, 5}.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

std::optional<AudioAsset> fetchRecord(Connection& db, int64_t id) { return AssetStore::fetchOne(db, id); }

std::vector<AudioTag> fetchTags(Connection& db, int64_t id) {
    if (!AssetStore::exists(db, id)) return {};
    return AssetStore::fetchTags(db, id, TagOrder::attachment);
}

// Takes a used vector so its memory can serve again; the old records are cleared first and never
// reach the result, even for an empty id list.
std::vector<AudioAsset> fetchBatchRecords(Connection& db, const std::vector<int64_t>& ids, std::vector<AudioAsset> into) {
    into.clear();
    if (ids.empty()) return into;
    // Room for a far larger selection than this one is given back rather than kept on.
    if (into.capacity() / 2 > ids.size()) into = {};
    // A capacity of 1000 is dropped for 400 ids, since 500 is more than 400, but kept for 600.
    // After a drop, this allocates the smaller room in one step.
    into.reserve(ids.size());
    AssetStore::fetchMany(db, jsonIdArray(ids), into);
    return into;
}

std::vector<AudioTag> fetchCommonTags(Connection& db, const std::vector<int64_t>& ids) {
    if (ids.empty()) return {};
    // The number of ids goes along with the list, so the ids must be free of duplicates: {3, 3}
    // would count two assets where there is one.
    return TagLinkStore::commonTags(db, jsonIdArray(ids), static_cast<int64_t>(ids.size()));
}

// Ids without a row are simply absent from the map, so a caller must look each one up with find
// and handle the gap.
std::map<int64_t, AudioAsset> fetchAssetsById(Connection& db, const std::vector<int64_t>& ids) {
    std::map<int64_t, AudioAsset> byId;
    if (ids.empty()) return byId;
    std::vector<AudioAsset> records;
    AssetStore::fetchMany(db, jsonIdArray(ids), records);
    for (AudioAsset& record : records)
        if (record.id) byId.emplace(*record.id, std::move(record));
    return byId;
}

std::vector<LocationPath> fetchLocationPaths(Connection& db, int64_t assetId) {
    const std::vector<Folder> holders = FolderStore::holdersOf(db, assetId);
    struct Keyed {
        std::vector<char32_t> key;
        LocationPath path;
    };
    std::vector<Keyed> keyed;
    for (const Folder& holder : holders) {
        LocationPath path;
        // Prepending turns the chain around: Rain followed by Ambience becomes Ambience, Rain. The
        // root label is added last and so ends up in front.
        for (const Folder& row : FolderStore::ancestorChain(db, *holder.id).folders)
            path.prepend(BreadcrumbItem{row.name, SidebarNavigation::folder(*row.id)});
        path.prepend(BreadcrumbItem{holder.type == FolderType::collection ? QStringLiteral("Collections") : QStringLiteral("Folders"),
                                    std::nullopt});
        QString joined;
        for (const BreadcrumbItem& item : path) joined += item.title;
        // Compared as normalized code points, so the order does not depend on how accents were
        // typed. UTF-16 units would also put characters above U+FFFF before those from U+E000 on.
        const QList<uint> scalars = joined.normalized(QString::NormalizationForm_C).toUcs4();
        keyed.push_back({std::vector<char32_t>(scalars.begin(), scalars.end()), std::move(path)});
    }
    // Stable, so locations with equal keys keep the order in which the holders were read.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    std::vector<LocationPath> paths;
    for (Keyed& k : keyed) paths.push_back(std::move(k.path));
    return paths;
}

// Merges the user's edits into the row as it is now, so changes made elsewhere since loading
// survive. If the comment was "a" when loaded, is still "a" in the edit and is "b" in the
// database, "b" stays. Only the batch fields and the CatID are carried over. The merged record is
// returned.
AudioAsset storeEditedRecord(Connection& db, const AudioAsset& edited, const AudioAsset& loaded) {
    if (!edited.id) raise(VessaError::notFound("The record has no id."));
    auto stored = AssetStore::fetchOne(db, *edited.id);
    if (!stored) raise(VessaError::notFound("The file " + std::to_string(*edited.id) + " is no longer in the library."));
    for (BatchInspectorField field : allBatchInspectorFields)
        if (fieldOf(edited, field) != fieldOf(loaded, field)) fieldOf(*stored, field) = fieldOf(edited, field);
    if (edited.ucsCatID != loaded.ucsCatID) stored->ucsCatID = edited.ucsCatID;
    AssetStore::update(db, *stored);
    // Uses the merged record, not the edited one, so the full-text rows also reflect values
    // changed elsewhere.
    LibraryManager::syncFTS(*stored, LibraryOps::tagTitles(db, *stored->id), db);
    return *stored;
}

namespace {

// Sets one column on every id that still has a row, then rewrites its full-text rows from the
// row as stored. Only that column is written: within the transaction the rest of the row is what
// a fetch-and-rewrite of every column would have put back.
void storeColumn(Connection& db, const char* column, const std::optional<QString>& value, const std::vector<int64_t>& ids) {
    for (int64_t id : ids) {
        AssetStore::setTextColumn(db, column, value, id);
        // Reports on the statement run last, so this check must directly follow the update.
        if (db.changes() == 0) continue; // gone meanwhile
        auto record = AssetStore::fetchOne(db, id);
        if (!record) continue;
        LibraryManager::syncFTS(*record, LibraryOps::tagTitles(db, id), db);
    }
}

} // namespace

void storeBatchField(Connection& db, BatchInspectorField field, const std::optional<QString>& value,
                     const std::vector<int64_t>& ids) {
    storeColumn(db, columnOf(field), value, ids);
}

void storeCatID(Connection& db, const QString& catID, const std::vector<int64_t>& ids) {
    storeColumn(db, "ucsCatID", catID, ids);
}

// The titles are read after the unlink, so the removed tag is no longer in the rewritten full-text
// rows. An asset without a row skips only that rewrite.
void removeTag(Connection& db, int64_t tagId, const std::vector<int64_t>& ids) {
    for (int64_t id : ids) {
        TagLinkStore::unlink(db, id, tagId);
        auto record = AssetStore::fetchOne(db, id);
        if (!record) continue;
        LibraryManager::syncFTS(*record, LibraryOps::tagTitles(db, id), db);
    }
}

} // namespace InspectorQueries
} // namespace vessa
