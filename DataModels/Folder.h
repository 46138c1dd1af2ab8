// Folder records: Folder (a local folder or a collection of the sidebar's tree, table "folder")
// and FolderAsset (an asset in a folder or collection, table "folderAsset").
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QString>

#include "DataModels/FieldList.h"
#include "DataModels/RecordTable.h"

namespace vessa {

// Stored as its integer. Other stored values have no case.
enum class FolderType : int64_t { local = 0, collection = 1 };

inline std::optional<FolderType> folderTypeFromValue(int64_t value) {
    return fields::caseOf(value, FolderType::collection);
}

// The folder's fields in column order, each F(type, name).
#define VESSA_FOLDER_FIELDS(F)                                                                    \
    F(std::optional<int64_t>, id)                                                                 \
    F(std::optional<int64_t>, parentId) /* absent at the top of a tree */                         \
    F(QString, name)                                                                              \
    F(FolderType, type)                                                                           \
    F(std::optional<QString>, icon)                                                               \
    F(std::optional<QByteArray>, bookmarkData) /* the directory's bookmark; absent for collections */ \
    F(int64_t, sortOrder)                                                                         \
    F(std::optional<QString>, fileSystemId) /* "<file-system number>_<file number>" */            \
    F(bool, isFavorite)

struct Folder {
    VESSA_RECORD_MEMBERS(Folder, "folder", true, VESSA_FOLDER_FIELDS)
};

#define VESSA_FOLDER_ASSET_FIELDS(F) \
    F(int64_t, folderId)             \
    F(int64_t, audioAssetId)

struct FolderAsset {
    VESSA_RECORD_MEMBERS(FolderAsset, "folderAsset", false, VESSA_FOLDER_ASSET_FIELDS)
};

using FolderTable = RecordTable<Folder>;
using FolderAssetTable = RecordTable<FolderAsset>;

} // namespace vessa
