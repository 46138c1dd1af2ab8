// Every database read and write of the inspector pane, each meant to run inside one transaction
// of the pool (they throw database errors, which roll it back). Id lists are bound as one JSON
// array (json_each), so any number of selected files loads with the same statement.
#pragma once

#include "DataModels/AudioAsset.h"
#include "DataModels/AudioTag.h"
#include "Features/Inspector/InspectorTypes.h"
#include "DesignSystem/BreadcrumbItem.h"

#include <QList>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace vessa {

class Connection;

using LocationPath = QList<BreadcrumbItem>;

namespace InspectorQueries {

// Unique and ascending.
std::vector<int64_t> preparedIds(std::vector<int64_t> ids);

std::optional<AudioAsset> fetchRecord(Connection& db, int64_t id);
// The asset's tags in attachment order; none when the asset has no row.
std::vector<AudioTag> fetchTags(Connection& db, int64_t id);
// Records of the prepared ids, ascending; ids without a row are missing.
// `into` lends its room to the result (its records are dropped).
std::vector<AudioAsset> fetchBatchRecords(Connection& db, const std::vector<int64_t>& ids, std::vector<AudioAsset> into = {});
// The tags every one of the prepared ids carries, the earliest attached first.
std::vector<AudioTag> fetchCommonTags(Connection& db, const std::vector<int64_t>& ids);
std::map<int64_t, AudioAsset> fetchAssetsById(Connection& db, const std::vector<int64_t>& ids);

// The folders and collections that hold the asset as trails ("Collections"/"Folders", then the
// folders from the root down), sorted by their joined titles (NFC, by code points, stable).
// A cycle or a missing parent ends a trail's upward walk.
std::vector<LocationPath> fetchLocationPaths(Connection& db, int64_t assetId);

// Stores a single-file edit onto the row as it is now: only the inspector's own columns that
// differ from `loaded` are taken from `edited` (a star or a field another writer changed
// meanwhile survives), then both full-text rows. A row gone meanwhile is a notFound error.
// Returns the stored row.
AudioAsset storeEditedRecord(Connection& db, const AudioAsset& edited, const AudioAsset& loaded);

// Sets one field on every prepared id that still has a row, with its full-text rows.
void storeBatchField(Connection& db, BatchInspectorField field, const std::optional<QString>& value,
                     const std::vector<int64_t>& ids);

// Sets the CatID on every prepared id that still has a row, with its full-text rows.
void storeCatID(Connection& db, const QString& catID, const std::vector<int64_t>& ids);

// Unlinks the tag from every prepared id and rewrites the full-text rows of those that still
// have a row, with their remaining tags in attachment order.
void removeTag(Connection& db, int64_t tagId, const std::vector<int64_t>& ids);

} // namespace InspectorQueries
} // namespace vessa
