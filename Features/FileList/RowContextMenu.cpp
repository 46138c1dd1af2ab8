/*
 * Works out which ids a right click acts on, then hangs menu entries on them. The batch list feeds
 * the collection submenu and the two mark entries, while the removal set, which can be smaller,
 * feeds the removal entries and their titles. Both are computed during the build and copied into
 * the handlers together with the callbacks, so an open menu keeps its targets even if the
 * selection changes. A handler whose callback is empty does nothing when triggered.
 */
#include "Features/FileList/RowContextMenu.h"

#include "DesignSystem/Symbols.h"
#include "Features/Sidebar/CollectionMenuItemView.h"

#include <QPixmap>

namespace vessa::RowContextMenu {

// The order follows the set's iteration, not the rows on screen. With 3 and 7 selected, a click on
// 7 gives both ids and a click on 9 gives only 9.
QList<qint64> batchTargets(const RowMenuInput& input) {
    if (input.selection.contains(input.clickedId)) return input.selection.values();
    return {input.clickedId};
}

QSet<qint64> removalTargets(const RowMenuInput& input) {
    if (!input.selection.contains(input.clickedId)) return {input.clickedId};
    QSet<qint64> targets;
    // When no isLoaded callback is set, the whole selection passes.
    for (qint64 id : input.selection)
        if (!input.isLoaded || input.isLoaded(id)) targets.insert(id);
    // The clicked id goes in even if the filter dropped it, so the result is never empty. With 1,
    // 2 and 3 selected, 2 clicked and only 1 loaded, the targets are 1 and 2.
    targets.insert(input.clickedId);
    return targets;
}

void addCollectionItems(QMenu* menu, const std::vector<SidebarFolderItem>& items,
                        const std::function<void(int64_t)>& action) {
    for (const SidebarFolderItem& item : items) CollectionMenuItemView::addTo(menu, item, action);
}

// Without a parent the caller must delete the menu; its submenus go with it.
QMenu* build(const RowMenuInput& input, const RowMenuActions& actions, QWidget* parent) {
    auto* menu = new QMenu(parent);
    auto call = [](const auto& fn) {
        return [fn] {
            if (fn) fn();
        };
    };

    QObject::connect(menu->addAction(Symbols::icon(QStringLiteral("waveform.and.magnifyingglass")),
                                     QObject::tr("Search Similar Audio")),
                     &QAction::triggered, menu, call(actions.searchSimilar));
    menu->addSeparator();
    QObject::connect(menu->addAction(QObject::tr("Show in File Manager")), &QAction::triggered, menu,
                     call(actions.showInFileManager));

    QMenu* openIn = menu->addMenu(QObject::tr("Open In..."));
    for (std::size_t i = 0; i < input.editors.size(); ++i) {
        QPixmap icon;
        // Icon bytes that are empty or do not decode fall back to the generic symbol.
        if (!icon.loadFromData(input.editors[i].iconData)) icon = Symbols::icon(QStringLiteral("app")).pixmap(16, 16);
        // The handler gets the position in input.editors at build time, so the callback must look
        // it up in the same order.
        QObject::connect(openIn->addAction(QIcon(icon), input.editors[i].name), &QAction::triggered, openIn,
                         [fn = actions.openInEditor, i] {
                             if (fn) fn(i);
                         });
    }
    if (!input.editors.empty()) openIn->addSeparator();
    QObject::connect(openIn->addAction(Symbols::icon(QStringLiteral("plus")), QObject::tr("Add External Editor...")),
                     &QAction::triggered, openIn, call(actions.addEditor));
    menu->addSeparator();

    const QList<qint64> targets = batchTargets(input);
    QMenu* collections = menu->addMenu(QObject::tr("Add to Collection"));
    if (input.collections.empty()) {
        collections->addAction(QObject::tr("No Collections"))->setEnabled(false);
    } else {
        addCollectionItems(collections, input.collections, [fn = actions.addToCollection, targets](int64_t id) {
            if (fn) fn(targets, id);
        });
    }
    menu->addSeparator();

    auto markAs = [fn = actions.markAs, targets](AssetType type) {
        return [fn, targets, type] {
            if (fn) fn(targets, type);
        };
    };
    QObject::connect(menu->addAction(Symbols::icon(QStringLiteral("waveform.path.ecg")), QObject::tr("Mark As SFX")),
                     &QAction::triggered, menu, markAs(AssetType::sfx));
    QObject::connect(menu->addAction(Symbols::icon(QStringLiteral("music.quarternote.3")), QObject::tr("Mark As Music")),
                     &QAction::triggered, menu, markAs(AssetType::music));
    menu->addSeparator();

    const QSet<qint64> removal = removalTargets(input);
    // The count is taken after filtering: three selected rows with only the clicked one loaded
    // give one target and the plain title.
    const bool counted = input.selection.contains(input.clickedId) && removal.size() > 1;
    const auto n = static_cast<long long>(removal.size());
    // Capturing by reference is fine here because this helper runs only during the build; the
    // connected handler outlives it and so holds copies.
    auto removeEntry = [&](const QString& plain, const QString& countedTitle, DeleteActionType type) {
        QAction* action = menu->addAction(counted ? countedTitle.arg(n) : plain);
        QObject::connect(action, &QAction::triggered, menu, [fn = actions.requestRemoval, removal, type] {
            if (fn) fn(removal, type);
        });
    };
    if (input.currentFolder && input.currentFolder->type == FolderType::collection)
        removeEntry(QObject::tr("Remove from collection"), QObject::tr("Remove %1 items from collection"),
                    DeleteActionType::collection);
    removeEntry(QObject::tr("Remove"), QObject::tr("Remove %1 items"), DeleteActionType::localLibrary);
    removeEntry(QObject::tr("Delete from Disk"), QObject::tr("Delete %1 Files from Disk"),
                DeleteActionType::localLibraryAndDisk);
    return menu;
}

} // namespace vessa::RowContextMenu
