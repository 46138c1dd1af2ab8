#include "DataModels/Folder.h"

#include "DataModels/RecordCoding.h"

namespace vessa {

std::optional<FolderType> folderTypeFromValue(int64_t value) {
    if (value < 0 || value > 1) return std::nullopt;
    return static_cast<FolderType>(value);
}

Result<Folder> Folder::fromRow(const Row& row) {
    RowReader r(row, tableName, columns);
    Folder f;
    f.id = r.optionalInteger("id");
    f.parentId = r.optionalInteger("parentId");
    f.name = r.text("name");
    const int64_t type = r.integer("type");
    if (const auto kind = folderTypeFromValue(type)) f.type = *kind;
    else if (!r.failed()) r.reject("type", std::to_string(type) + " is not a folder type.");
    f.icon = r.optionalText("icon");
    f.bookmarkData = r.optionalBytes("bookmarkData");
    f.sortOrder = r.integer("sortOrder");
    f.fileSystemId = r.optionalText("fileSystemId");
    f.isFavorite = r.boolean("isFavorite");
    return r.finish(std::move(f));
}

void Folder::bind(Statement& s) const {
    s.bindAll(id, parentId, name, type, icon, bookmarkData, sortOrder, fileSystemId, isFavorite);
}

Result<FolderAsset> FolderAsset::fromRow(const Row& row) {
    RowReader r(row, tableName, columns);
    FolderAsset link;
    link.folderId = r.integer("folderId");
    link.audioAssetId = r.integer("audioAssetId");
    return r.finish(std::move(link));
}

void FolderAsset::bind(Statement& s) const {
    s.bindAll(folderId, audioAssetId);
}

} // namespace vessa
