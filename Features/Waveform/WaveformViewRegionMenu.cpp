// The region's context menu: "Search Similar Audio", then the two bounce submenus over the
// library's local folders and collections.
#include "Features/Waveform/WaveformView.h"

#include "DesignSystem/Symbols.h"
#include "Features/Sidebar/CollectionMenuItemView.h"
#include "Features/Sidebar/FolderTreeSource.h"
#include "Features/Sidebar/FolderViewModel.h"

#include <QMenu>

namespace vessa {

// Builds the menu as a child of `parent` and hands back a plain pointer; nothing here shows it.
// Each action captures `range` by value, so it works on the range the menu was opened for even if
// the selection changes before the click.
QMenu* WaveformView::makeRegionMenu(RangeMath::TimeRange range, QWidget* parent) {
    auto* menu = new QMenu(parent);
    QAction* similar = menu->addAction(Symbols::icon(QStringLiteral("waveform.and.magnifyingglass")),
                                       tr("Search Similar Audio"));
    connect(similar, &QAction::triggered, this, [this, range] { searchSimilarAudio(range); });
    menu->addSeparator();

    // A source set in the services wins over the shared one. It is read only while the menu is
    // built, as no action keeps a reference to it.
    const FolderTreeSource& folders = services_.folders ? *services_.folders : FolderViewModel::shared();
    auto addBounceMenu = [&](const QString& title, const std::vector<SidebarFolderItem>& roots, const QString& none,
                             bool collection) {
        QMenu* sub = menu->addMenu(title);
        // An empty library still gets its submenu, with one disabled line that says why there is
        // nothing to choose.
        if (roots.empty()) {
            sub->addAction(none)->setEnabled(false);
            return;
        }
        // Both submenus end in the same handler, so `collection` has to travel with the id to tell
        // it which kind was chosen.
        const CollectionMenuItemView::Action choose = [this, range, collection](int64_t id) {
            chooseBounceTarget(range, id, collection);
        };
        for (const SidebarFolderItem& root : roots) CollectionMenuItemView::addTo(sub, root, choose);
    };
    addBounceMenu(tr("Bounce to Folder..."), folders.rawLocalFolders(), tr("No Local Folders"), false);
    addBounceMenu(tr("Bounce to Collection..."), folders.rawCollectionFolders(), tr("No Collections"), true);
    return menu;
}

} // namespace vessa
