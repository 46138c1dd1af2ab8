// One node of the sidebar's folder or collection tree as other panes read it: the folder's row
// id, its name and its children in tree order (none for a leaf). The sidebar adds its own fields.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vessa {

struct SidebarFolderItem {
    std::int64_t id = 0;
    QString name;
    std::optional<std::vector<SidebarFolderItem>> children;

    bool operator==(const SidebarFolderItem&) const = default;
};

} // namespace vessa
