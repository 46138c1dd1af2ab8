// One folder node of the library's trees as a menu entry: a leaf is an entry with its name; a node
// with children is a submenu of its name holding `Add to "Name"` (the node itself), a divider and
// its children the same way. Shared by the file list and the preview pane's bounce menus.
#pragma once

#include "Features/Sidebar/SidebarFolderItem.h"

#include <cstdint>
#include <functional>

class QMenu;

namespace vessa {

class CollectionMenuItemView {
public:
    using Action = std::function<void(std::int64_t nodeId)>;

    // Adds the entry for `item` (and, recursively, its children) at the end of `menu`.
    static void addTo(QMenu* menu, const SidebarFolderItem& item, const Action& action);

    // The first entry of a submenu: "Add to " and the name between straight double quotes.
    static QString addToTitle(const QString& name);
};

} // namespace vessa
