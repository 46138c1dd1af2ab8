/*
 * Turns a folder tree into nested menus by recursion; clicking an entry passes that folder's id to
 * the caller's action.
 */
#include "Features/Sidebar/CollectionMenuItemView.h"

#include <QAction>
#include <QMenu>

namespace vessa {

QString CollectionMenuItemView::addToTitle(const QString& name) {
    return QObject::tr("Add to ") + u'"' + name + u'"';
}

void CollectionMenuItemView::addTo(QMenu* menu, const SidebarFolderItem& item, const Action& action) {
    // The handlers run after this call has returned, so they capture copies of the id and the
    // action, never a reference to `item`.
    const std::int64_t id = item.id;
    if (!item.children || item.children->empty()) {
        QAction* entry = menu->addAction(item.name);
        QObject::connect(entry, &QAction::triggered, menu, [action, id] { action(id); });
        return;
    }
    QMenu* sub = menu->addMenu(item.name);
    QAction* self = sub->addAction(addToTitle(item.name));
    QObject::connect(self, &QAction::triggered, sub, [action, id] { action(id); });
    sub->addSeparator();
    for (const SidebarFolderItem& child : *item.children) addTo(sub, child, action);
}

} // namespace vessa
