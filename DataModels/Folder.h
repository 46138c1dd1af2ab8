// Folder records: Folder (a local folder or a collection of the sidebar's tree, table "folder")
// and FolderAsset (an asset in a folder or collection, table "folderAsset").
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QString>

#include "DataModels/RecordTable.h"

namespace vessa {

// Stored as its integer. Other stored values have no case.
enum class FolderType : int64_t { local = 0, collection = 1 };

std::optional<FolderType> folderTypeFromValue(int64_t value);

struct Folder {
    std::optional<int64_t> id;
    std::optional<int64_t> parentId; // absent at the top of a tree
    QString name;
    FolderType type = FolderType::local;
    std::optional<QString> icon;
    std::optional<QByteArray> bookmarkData; // a bookmark of the directory; absent for collections
    int64_t sortOrder = 0;
    std::optional<QString> fileSystemId; // "<file-system number>_<file number>"
    bool isFavorite = false;

    bool operator==(const Folder&) const = default;

    static constexpr const char* tableName = "folder";
    static constexpr bool hasId = true;
    static constexpr std::array<const char*, 9> columns = {
        "id", "parentId", "name", "type", "icon", "bookmarkData", "sortOrder", "fileSystemId", "isFavorite",
    };
    static Result<Folder> fromRow(const Row& row);
    void bind(Statement& statement) const;
};

struct FolderAsset {
    int64_t folderId = 0;
    int64_t audioAssetId = 0;

    bool operator==(const FolderAsset&) const = default;

    static constexpr const char* tableName = "folderAsset";
    static constexpr bool hasId = false;
    static constexpr std::array<const char*, 2> columns = {"folderId", "audioAssetId"};
    static Result<FolderAsset> fromRow(const Row& row);
    void bind(Statement& statement) const;
};

using FolderTable = RecordTable<Folder>;
using FolderAssetTable = RecordTable<FolderAsset>;

} // namespace vessa
