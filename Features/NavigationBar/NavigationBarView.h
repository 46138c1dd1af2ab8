// The bar above the file list: on the left the breadcrumbs of where the results come from (the
// sidebar selection, or "All Files" while a filtered search runs over the whole library), on the
// right the checkable toggle of the inspector pane. A folder's chain is read in one pool read on
// a worker; each build carries a generation number and only the newest build's result is applied,
// so a slow read never overwrites newer crumbs.
#pragma once

#include "DataModels/Folder.h"
#include "Extensions/VessaError.h"
#include "DesignSystem/BreadcrumbItem.h"

#include <QFuture>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QToolButton;

namespace vessa {

class BreadcrumbsView;
class ConnectionPool;
class SearchViewModel;
class SidebarNavigationBinding;

struct NavigationBarDependencies {
    // Reads the chain of a folder, topmost first; runs on a worker. Empty: the shared library's
    // LibraryManager::readFolderChain.
    std::function<Result<std::vector<Folder>>(int64_t folderId)> readChain;
};

class NavigationBarView : public QWidget {
    Q_OBJECT
public:
    NavigationBarView(SidebarNavigationBinding& currentNavigation, SearchViewModel& searchViewModel,
                      NavigationBarDependencies dependencies = {}, QWidget* parent = nullptr);

    // The crumbs of a chain: "Collections" or "Folders" by the topmost folder's type, then one
    // clickable crumb per folder. Empty for an empty chain.
    static QList<BreadcrumbItem> chainCrumbs(const std::vector<Folder>& chain);
    // The crumb of a selection that is not a folder.
    static BreadcrumbItem fixedCrumb(const std::optional<SidebarNavigation>& navigation);

    const QList<BreadcrumbItem>& breadcrumbs() const;
    BreadcrumbsView* breadcrumbsView() const { return crumbs_; }
    QToolButton* inspectorToggle() const { return toggle_; }

    bool showInspector() const { return showInspector_; }
    // Reflects the main view's value (no signal).
    void setShowInspector(bool show);

    // Rebuilds the crumbs now; for a folder the future finishes when its read has been handled.
    QFuture<void> buildBreadcrumbs();

signals:
    // The toggle was pressed: the main view's wish to see the inspector, flipped.
    void showInspectorToggled(bool show);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshToggle();
    // The crumbs a build sets at once; none for a folder, whose chain is read on a worker.
    std::optional<QList<BreadcrumbItem>> immediateCrumbs() const;

    SidebarNavigationBinding& navigation_;
    SearchViewModel& search_;
    NavigationBarDependencies deps_;
    BreadcrumbsView* crumbs_;
    QToolButton* toggle_;
    bool showInspector_ = true;
    quint64 generation_ = 0;
};

} // namespace vessa
