// The sidebar's dialogs and the view state they read and write: the remove confirmation, the
// two drop dialogs (files from other applications, library assets on a local folder), the
// new-collection and rename alerts, and the relocate and reveal actions of the menus. Every
// dialog opens with open() (never a nested event loop), so the sidebar keeps drawing and tests
// can click its buttons. The work itself is the hub's; failures are its alerts.
#pragma once

#include <QDialog>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Features/Sidebar/SidebarFolderItem.h"

class QWidget;

namespace vessa {

class FolderPicker;
class FolderViewModel;
class LibraryManager;
class SidebarNavigationBinding;

struct SidebarDialogSeams {
    // Asks for a root folder's new place. Empty: a FolderPickerDialog on the parent widget.
    std::shared_ptr<FolderPicker> picker;
    // Shows a directory in the file manager. Empty: the desktop's file manager on its parent.
    std::function<void(const QString& directory)> reveal;
    // A refusal of the sidebar itself (critical style). Empty: showSystemAlert.
    std::function<void(const QString& title, const QString& message)> alert;
};

class SidebarDialogs : public QObject {
    Q_OBJECT
public:
    SidebarDialogs(LibraryManager& hub, FolderViewModel& model, SidebarNavigationBinding& navigation,
                   SidebarDialogSeams seams, QWidget* parent);

    // --- view state ---
    std::optional<std::int64_t> folderIdToDelete;
    std::optional<std::int64_t> dropTargetFolderId;
    QList<QUrl> droppedExternalURLs;
    QList<qint64> droppedAssetIDs;
    QString newCollectionName;
    std::optional<std::int64_t> targetParentCollectionId;
    std::optional<std::int64_t> renameTargetFolderId;
    QString renameFolderName;

    // --- openings ---
    void confirmRemove(std::int64_t id);
    void showExternalDrop(const QList<QUrl>& urls, std::int64_t targetFolderId);
    void showLocalDrop(const QList<qint64>& assetIds, std::int64_t targetFolderId);
    void openNewCollection(std::optional<std::int64_t> parentId);
    void openRename(const FlatSidebarFolderItem& row);
    // The menus' folder actions.
    QFuture<void> relocateFolder(std::int64_t id);
    QFuture<void> revealFolder(std::int64_t id);

    // The dialog open now, if any (tests click its buttons).
    QDialog* currentDialog() const { return current_; }
    // The work the last button started (finished when none).
    QFuture<void> lastOperation() const { return lastOperation_; }

private:
    void present(QDialog* dialog);
    QDialog* confirmation(const QString& title, const QString& message, const QList<QPair<QString, int>>& buttons,
                          std::function<void(int)> chosen);
    QDialog* nameAlert(const QString& title, const QString& placeholder, const QString& text, const QString& confirm,
                       std::function<void(const QString& text)> confirmed, std::function<void()> cancelled);
    void alert(const QString& title, const QString& message) const;

    LibraryManager& hub_;
    FolderViewModel& model_;
    SidebarNavigationBinding& navigation_;
    SidebarDialogSeams seams_;
    QWidget* parentWidget_;
    QPointer<QDialog> current_;
    bool renameTargetIsLocal_ = false;
    QFuture<void> lastOperation_;
};

} // namespace vessa
