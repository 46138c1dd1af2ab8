// Where panes outside the sidebar read the library's two folder trees (local folders and
// collections): the sidebar's folder model implements it; tests pass small fixed trees.
#pragma once

#include "Features/Sidebar/SidebarFolderItem.h"

#include <QObject>

#include <vector>

namespace vessa {

class FolderTreeSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~FolderTreeSource() override = default;

    // The root nodes with their children; empty when the library has none. GUI thread.
    virtual const std::vector<SidebarFolderItem>& rawLocalFolders() const = 0;
    virtual const std::vector<SidebarFolderItem>& rawCollectionFolders() const = 0;

signals:
    // Either tree was fetched again.
    void foldersChanged();
};

} // namespace vessa
