/*
 * Turns a sidebar row into a list of menu items, and such a list into a QMenu. The per-row
 * functions put their own entries around one shared block of batch actions, which differs between
 * them only in its navigation scope. An item's action is bound to its arguments when the list is
 * built and runs when the QMenu entry is triggered, so neither the row nor the list has to outlive
 * the call.
 */
#include "Features/Sidebar/SidebarMenus.h"

#include <QCoreApplication>
#include <QMenu>

#include "DesignSystem/Symbols.h"

namespace vessa {

namespace {

// Free functions have no QObject context of their own, so the lookup names "SidebarMenus"
// explicitly; translations must sit under that context to be found.
QString tr(const char* text) { return QCoreApplication::translate("SidebarMenus", text); }

// Only the role marks a divider. buildSidebarMenu tests it before it reads the empty text, symbol
// or action.
SidebarMenuItem divider() { return {{}, {}, SidebarMenuRole::divider, {}}; }

// Calls the action when it is set; a row built without it does nothing.
template <typename F, typename... Args>
std::function<void()> call(const F& f, Args... args) {
    // The arguments arrive by value and are captured as copies along with the function, so a scope
    // or folder row passed by reference to a menu function may be gone when the item is triggered.
    return [f, args...] {
        if (f) f(args...);
    };
}

void appendBatchItems(std::vector<SidebarMenuItem>& items, const SidebarNavigation& scope, const SidebarMenuActions& a) {
    items.push_back({tr("Auto-Infer UCS (AI)"), QStringLiteral("sparkles"), SidebarMenuRole::normal, call(a.inferUCS, scope)});
    items.push_back({tr("Auto-Infer Tags (AI)"), QStringLiteral("sparkles"), SidebarMenuRole::normal, call(a.inferTags, scope)});
    items.push_back(divider());
    items.push_back({tr("Write Metadata to Files"), QStringLiteral("square.and.arrow.down"), SidebarMenuRole::normal,
                     call(a.batchFileOperation, BatchFileOperation::writeMetadata, scope)});
    items.push_back({tr("Write UCS to Metadata"), QStringLiteral("doc.badge.gearshape"), SidebarMenuRole::normal,
                     call(a.batchFileOperation, BatchFileOperation::writeUCSToBEXT, scope)});
    items.push_back({tr("Rename Files by UCS"), QStringLiteral("pencil.line"), SidebarMenuRole::normal,
                     call(a.batchFileOperation, BatchFileOperation::renameByUCS, scope)});
}

} // namespace

QString revealInFileManagerText() { return tr("Show in File Manager"); }

std::vector<SidebarMenuItem> smartRowMenu(const SidebarNavigation& scope, const SidebarMenuActions& actions) {
    std::vector<SidebarMenuItem> items;
    appendBatchItems(items, scope, actions);
    return items;
}

std::vector<SidebarMenuItem> collectionRowMenu(const FlatSidebarFolderItem& row, const SidebarMenuActions& a) {
    std::vector<SidebarMenuItem> items;
    items.push_back({tr("New Collection"), QStringLiteral("folder.badge.plus"), SidebarMenuRole::normal,
                     call(a.newCollection, std::optional<std::int64_t>(row.id))});
    items.push_back({tr("Rename"), QStringLiteral("pencil"), SidebarMenuRole::normal, call(a.rename, row)});
    items.push_back(divider());
    // The batch block gets the folder's navigation as its scope, the same value the model gives
    // this row for a click.
    appendBatchItems(items, SidebarNavigation::folder(row.id), a);
    items.push_back(divider());
    items.push_back({tr("Remove Collection"), QStringLiteral("trash"), SidebarMenuRole::destructive, call(a.remove, row.id)});
    return items;
}

std::vector<SidebarMenuItem> localRowMenu(const FlatSidebarFolderItem& row, const SidebarMenuActions& a) {
    std::vector<SidebarMenuItem> items;
    // Text and symbol follow the star state, but both variants call the same toggle with the id
    // alone; the receiver decides the new state.
    items.push_back(row.isFavorite
                        ? SidebarMenuItem{tr("Unstar Folder"), QStringLiteral("star.slash"), SidebarMenuRole::normal,
                                          call(a.toggleStar, row.id)}
                        : SidebarMenuItem{tr("Star Folder"), QStringLiteral("star"), SidebarMenuRole::normal,
                                          call(a.toggleStar, row.id)});
    // Only a root, a row without a parent, can be relocated, and only while it is unavailable. The
    // divider belongs to this branch: an available root goes from the star item straight to the
    // reveal item.
    if (!row.parentId && row.isUnavailable) {
        items.push_back({tr("Relocate Folder..."), QStringLiteral("folder.badge.questionmark"), SidebarMenuRole::normal,
                         call(a.relocate, row.id)});
        items.push_back(divider());
    }
    items.push_back({revealInFileManagerText(), QStringLiteral("folder"), SidebarMenuRole::normal, call(a.reveal, row.id)});
    items.push_back({tr("Rescan"), QStringLiteral("arrow.clockwise"), SidebarMenuRole::normal, call(a.rescan, row.id)});
    // A root's name is its directory's, changed by relocating, never here.
    if (row.parentId) items.push_back({tr("Rename"), QStringLiteral("pencil"), SidebarMenuRole::normal, call(a.rename, row)});
    items.push_back(divider());
    appendBatchItems(items, SidebarNavigation::folder(row.id), a);
    items.push_back(divider());
    items.push_back({tr("Remove Folder"), QStringLiteral("trash"), SidebarMenuRole::destructive, call(a.remove, row.id)});
    return items;
}

QMenu* buildSidebarMenu(const std::vector<SidebarMenuItem>& items, QWidget* parent) {
    auto* menu = new QMenu(parent);
    for (const auto& item : items) {
        if (item.role == SidebarMenuRole::divider) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(Symbols::icon(item.symbol), item.text);
        // The role survives in the QAction only as this data string, so whoever styles the menu
        // can recognise a destructive entry by it.
        action->setData(item.role == SidebarMenuRole::destructive ? QStringLiteral("destructive") : QString());
        // The lambda keeps its own copy of the action, so the items may be destroyed while the
        // menu is open. The menu is the context object, so the connection ends with it.
        QObject::connect(action, &QAction::triggered, menu, [fn = item.action] {
            if (fn) fn();
        });
    }
    return menu;
}

} // namespace vessa
