// The sidebar's context menus as data: each row kind gives a list of items (text, symbol, role,
// action), and one builder turns any list into a QMenu. Menus are built when they open, so the
// star item follows the row at that moment.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "DataModels/SidebarNavigation.h"
#include "Features/Sidebar/SidebarFolderItem.h"
#include "Services/Library/BatchFileOperation.h"

class QMenu;
class QWidget;

namespace vessa {

enum class SidebarMenuRole { normal, destructive, divider };

struct SidebarMenuItem {
    QString text;
    QString symbol;
    SidebarMenuRole role = SidebarMenuRole::normal;
    std::function<void()> action;
};

// What the items do; the sidebar view supplies each.
struct SidebarMenuActions {
    std::function<void(const SidebarNavigation& scope)> inferUCS;
    std::function<void(const SidebarNavigation& scope)> inferTags;
    std::function<void(BatchFileOperation op, const SidebarNavigation& scope)> batchFileOperation;
    // New collection below the parent (none: top level).
    std::function<void(std::optional<std::int64_t> parentId)> newCollection;
    std::function<void(const FlatSidebarFolderItem& row)> rename;
    std::function<void(std::int64_t id)> remove;
    std::function<void(std::int64_t id)> toggleStar;
    std::function<void(std::int64_t id)> relocate;
    std::function<void(std::int64_t id)> reveal;
    std::function<void(std::int64_t id)> rescan;
};

// The reveal item's text, shared with the file list.
QString revealInFileManagerText();

std::vector<SidebarMenuItem> smartRowMenu(const SidebarNavigation& scope, const SidebarMenuActions& actions);
std::vector<SidebarMenuItem> collectionRowMenu(const FlatSidebarFolderItem& row, const SidebarMenuActions& actions);
std::vector<SidebarMenuItem> localRowMenu(const FlatSidebarFolderItem& row, const SidebarMenuActions& actions);

// A QMenu of the items (dividers as separators), owned by `parent`.
QMenu* buildSidebarMenu(const std::vector<SidebarMenuItem>& items, QWidget* parent);

} // namespace vessa
