// Views of the shared pieces: the breadcrumb trail and the shortcut recorder.
#include "../SnapshotRegistry.h"

#include "DesignSystem/InAppShortcutRecorder.h"
#include "DesignSystem/BreadcrumbsView.h"

#include <QHBoxLayout>
#include <QLabel>

using namespace vessa;

VESSA_SNAPSHOT_VIEW(breadcrumbs, "breadcrumbs") {
    auto* view = new BreadcrumbsView;
    view->setOnNavigate([](const SidebarNavigation&) {});
    // The first item has no target, while the other two carry folder ids. The ids need no library
    // behind them here, since the navigation callback ignores what it gets.
    view->setItems({{QStringLiteral("Collections"), std::nullopt},
                    {QStringLiteral("Kits"), SidebarNavigation::folder(2)},
                    {QStringLiteral("Drums"), SidebarNavigation::folder(3)}});
    view->setMinimumWidth(360);
    return view;
}

VESSA_SNAPSHOT_VIEW(shortcut_recorder, "shortcut-recorder") {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->addWidget(new QLabel(QStringLiteral("Focus Search")));
    // Static because the two callbacks below outlive this function; a plain local would be gone
    // when they run. A recorded shortcut therefore also stays for a later build of this view in
    // the same run.
    static QString stored; // empty: the default, Ctrl+F
    layout->addWidget(new InAppShortcutRecorder(AppInAppShortcuts::shortcutBinding(
        [] { return stored; }, [](const QString& text) { stored = text; }, AppInAppShortcuts::defaultFocusSearch)));
    return row;
}
