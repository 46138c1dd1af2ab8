// One node of the sidebar's folder or collection tree as other panes read it, and the display
// row the sidebar makes of it. Plain values: equality takes every field, the children included.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "DataModels/FieldList.h"
#include "DataModels/Folder.h"

namespace vessa {

// The folder's own fields, at the start of both the tree node and its display row.
#define VESSA_SIDEBAR_FOLDER_FIELDS(F)       \
    F(std::int64_t, id)                      \
    F(std::optional<std::int64_t>, parentId) \
    F(QString, name)                         \
    F(std::optional<QString>, icon)          \
    F(FolderType, type)                      \
    F(bool, isFavorite)

struct SidebarFolderItem {
    VESSA_SIDEBAR_FOLDER_FIELDS(VESSA_DECLARE_FIELD)
    std::int64_t sortOrder = 0;
    // Only a root local folder whose directory cannot be resolved.
    bool isUnavailable = false;
    // Different assets linked to this folder or to any folder below it.
    std::int64_t count = 0;
    // In display order; absent (never empty) for a leaf.
    std::optional<std::vector<SidebarFolderItem>> children;

    bool operator==(const SidebarFolderItem&) const = default;
};

// One row of the sidebar's folder lists.
struct FlatSidebarFolderItem {
    VESSA_SIDEBAR_FOLDER_FIELDS(VESSA_DECLARE_FIELD)
    // 0 for a root, the parent's level + 1 below it; 0 for every row of the starred list.
    int level = 0;
    std::int64_t sortOrder = 0;
    bool isUnavailable = false;
    // Whether the row offers a disclosure control.
    bool hasChildren = false;
    std::int64_t count = 0;

    bool operator==(const FlatSidebarFolderItem&) const = default;
};

// The numbers beside the smart groups.
struct SmartGroupCounts {
    std::int64_t all = 0;
    std::int64_t sfx = 0;
    std::int64_t music = 0;
    std::int64_t recents = 0;
    std::int64_t favorites = 0;
    std::int64_t untagged = 0;
    std::int64_t unknownType = 0;
    std::int64_t unassignedUCS = 0;

    bool operator==(const SmartGroupCounts&) const = default;
};

} // namespace vessa
