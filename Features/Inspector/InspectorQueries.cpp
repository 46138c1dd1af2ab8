#include "Features/Inspector/InspectorQueries.h"

#include "DataModels/Folder.h"
#include "Services/Database/Connection.h"
#include "Services/Library/LibraryManager.h"
#include "Services/Library/LibraryOps.h"

#include <QSet>

#include <algorithm>

namespace vessa {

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

bool equalAsUnicodeText(const QString& a, const QString& b) {
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

namespace InspectorQueries {

std::vector<int64_t> preparedIds(std::vector<int64_t> ids) {
    if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end()); // mostly sorted already
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

QString idListJson(const std::vector<int64_t>& ids) {
    QString json;
    json.reserve(static_cast<qsizetype>(ids.size()) * 8 + 2);
    json += u'[';
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i) json += u',';
        json += QString::number(ids[i]);
    }
    json += u']';
    return json;
}

std::optional<AudioAsset> fetchRecord(Connection& db, int64_t id) { return AssetTable::fetchOne(db, id); }

std::vector<AudioTag> fetchTags(Connection& db, int64_t id) {
    if (!db.scalarInt("SELECT 1 FROM audioAsset WHERE id = ?", id)) return {};
    return AssetTable::fetchTags(db, id, TagOrder::attachment);
}

std::vector<AudioAsset> fetchBatchRecords(Connection& db, const std::vector<int64_t>& ids, std::vector<AudioAsset> into) {
    into.clear();
    if (ids.empty()) return into;
    // Room for a far larger selection than this one is given back rather than kept on.
    if (into.capacity() / 2 > ids.size()) into = {};
    static const std::string sql = "SELECT " + AssetTable::selectList() +
                                   " FROM audioAsset WHERE id IN (SELECT value FROM json_each(?)) ORDER BY id";
    auto statement = db.cached(sql);
    statement->bindAll(idListJson(ids));
    into.reserve(ids.size());
    decodeAllInto(*statement, into);
    return into;
}

std::vector<AudioTag> fetchCommonTags(Connection& db, const std::vector<int64_t>& ids) {
    if (ids.empty()) return {};
    return fetchRecords<AudioTag>(db,
                                  "SELECT t.id, t.title, t.color\n"
                                  "FROM audioTag t\n"
                                  "JOIN audioAssetTag at ON at.audioTagId = t.id\n"
                                  "WHERE at.audioAssetId IN (SELECT value FROM json_each(?))\n"
                                  "GROUP BY t.id, t.title, t.color\n"
                                  "HAVING COUNT(DISTINCT at.audioAssetId) = ?\n"
                                  "ORDER BY MIN(at.rowid)",
                                  idListJson(ids), static_cast<int64_t>(ids.size()));
}

std::map<int64_t, AudioAsset> fetchAssetsById(Connection& db, const std::vector<int64_t>& ids) {
    std::map<int64_t, AudioAsset> byId;
    if (ids.empty()) return byId;
    for (AudioAsset& record : AssetTable::fetchAll(db, "WHERE id IN (SELECT value FROM json_each(?))", idListJson(ids)))
        if (record.id) byId.emplace(*record.id, std::move(record));
    return byId;
}

std::vector<LocationPath> fetchLocationPaths(Connection& db, int64_t assetId) {
    const std::vector<Folder> holders = FolderTable::fetchAll(
        db, "WHERE id IN (SELECT folderId FROM folderAsset WHERE audioAssetId = ?)", assetId);
    struct Keyed {
        std::vector<char32_t> key;
        LocationPath path;
    };
    std::vector<Keyed> keyed;
    for (const Folder& holder : holders) {
        LocationPath path;
        QSet<int64_t> visited;
        std::optional<int64_t> current = holder.id;
        while (current && !visited.contains(*current)) {
            visited.insert(*current);
            const auto row = FolderTable::fetchOne(db, *current);
            if (!row) break;
            path.prepend(BreadcrumbItem{row->name, SidebarNavigation::folder(*row->id)});
            current = row->parentId;
        }
        path.prepend(BreadcrumbItem{holder.type == FolderType::collection ? QStringLiteral("Collections") : QStringLiteral("Folders"),
                                    std::nullopt});
        QString joined;
        for (const BreadcrumbItem& item : path) joined += item.title;
        const QList<uint> scalars = joined.normalized(QString::NormalizationForm_C).toUcs4();
        keyed.push_back({std::vector<char32_t>(scalars.begin(), scalars.end()), std::move(path)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    std::vector<LocationPath> paths;
    for (Keyed& k : keyed) paths.push_back(std::move(k.path));
    return paths;
}

AudioAsset storeEditedRecord(Connection& db, const AudioAsset& edited, const AudioAsset& loaded) {
    if (!edited.id) raise(VessaError::notFound("The record has no id."));
    auto stored = AssetTable::fetchOne(db, *edited.id);
    if (!stored) raise(VessaError::notFound("The file " + std::to_string(*edited.id) + " is no longer in the library."));
    for (BatchInspectorField field : allBatchInspectorFields)
        if (fieldOf(edited, field) != fieldOf(loaded, field)) fieldOf(*stored, field) = fieldOf(edited, field);
    if (edited.ucsCatID != loaded.ucsCatID) stored->ucsCatID = edited.ucsCatID;
    AssetTable::update(db, *stored);
    LibraryManager::syncFTS(*stored, LibraryOps::tagTitles(db, *stored->id), db);
    return *stored;
}

namespace {

// Sets one column on every id that still has a row, then rewrites its full-text rows from the
// row as stored. Only that column is written: within the transaction the rest of the row is what
// a fetch-and-rewrite of every column would have put back.
void storeColumn(Connection& db, const char* column, const std::optional<QString>& value, const std::vector<int64_t>& ids) {
    const std::string sql = std::string("UPDATE audioAsset SET \"") + column + "\" = ? WHERE id = ?";
    for (int64_t id : ids) {
        db.run(sql, value, id);
        if (db.changes() == 0) continue; // gone meanwhile
        auto record = AssetTable::fetchOne(db, id);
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

void removeTag(Connection& db, int64_t tagId, const std::vector<int64_t>& ids) {
    for (int64_t id : ids) {
        db.run("DELETE FROM audioAssetTag WHERE audioAssetId = ? AND audioTagId = ?", id, tagId);
        auto record = AssetTable::fetchOne(db, id);
        if (!record) continue;
        LibraryManager::syncFTS(*record, LibraryOps::tagTitles(db, id), db);
    }
}

} // namespace InspectorQueries
} // namespace vessa
