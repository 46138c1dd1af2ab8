// The sidebar pane: one list of smart rows, collections and local folders, the folder-name
// filter field below it, and the backup and indexing status rows at the foot. The highlight
// follows the application's navigation binding (a click writes it; nothing here clears it),
// drags over the rows go to the drop controller, and the menus and dialogs act through the hub
// and the folder model.
#pragma once

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "Features/Sidebar/SidebarDialogs.h"
#include "Features/Sidebar/SidebarMenus.h"
#include "Features/Sidebar/SidebarModel.h"

class QHBoxLayout;
class QLineEdit;
class QListView;
class QToolButton;
class QVBoxLayout;

namespace vessa {

class BackupManager;
class BackupStatusView;
class FolderViewModel;
class IndexingProgressState;
class IndexingProgressView;
class LibraryManager;
class Settings;
class SidebarDropController;
class SidebarItemDelegate;
class SidebarNavigationBinding;
class SidebarRowMotion;
class SidebarStatusSlot;

// The filter field under the list: its text is the folder model's filter (which trims and
// debounces); the clear button shows while there is text.
class SidebarFolderNameFilterView : public QWidget {
    Q_OBJECT
public:
    explicit SidebarFolderNameFilterView(FolderViewModel& folders, QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    // Built the first time it is asked for or there is text to clear.
    QToolButton* clearButton();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FolderViewModel& folders_;
    QHBoxLayout* row_ = nullptr;
    QLineEdit* field_;
    QToolButton* clear_ = nullptr;
};

class SidebarView : public QWidget {
    Q_OBJECT
public:
    SidebarView(SidebarNavigationBinding& navigation, LibraryManager& hub, FolderViewModel& folders, Settings& settings,
                SidebarDialogSeams dialogSeams = {}, QWidget* parent = nullptr);
    ~SidebarView() override;

    // Follows the shared backup manager's flags.
    void connectBackupManager(BackupManager& backups);
    // Shows a row for a job that prepares the sound model's resources while its task name is set.
    void connectPreparationState(IndexingProgressState& preparation);
    // That row (none until its slot was first present).
    IndexingProgressView* preparationRow() const;
    // The backup row shows only while an automatic backup runs.
    void setBackupFlags(bool isBackingUp, bool isAutomaticBackup);

    SidebarModel& model() const { return *model_; }
    QListView* list() const { return list_; }
    SidebarItemDelegate& delegate() const { return *delegate_; }
    SidebarDropController& drops() const { return *drops_; }
    SidebarDialogs& dialogs() const { return *dialogs_; }
    SidebarFolderNameFilterView* filterView() const { return filter_; }
    // The two status rows; none until their slot was first present.
    IndexingProgressView* indexingRow() const;
    BackupStatusView* backupRow() const;
    // The slots the two status rows slide in and out of; most sessions show neither, so a slot
    // is made the first time it is present or asked for.
    SidebarStatusSlot* indexingSlot();
    SidebarStatusSlot* backupSlot();
    SidebarRowMotion& motion() const { return *motion_; }
    // Whether a drag near the list's top or bottom edge is scrolling it.
    bool isAutoScrolling() const;
    // The context menu of a row (empty: none).
    std::vector<SidebarMenuItem> menuItems(int row) const;
    // The folder a drag would drop into (drawn as selected).
    std::optional<std::int64_t> hoveredFolderId() const;
    bool isRowSelected(const SidebarModel::Row& row) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateStatusRows();
    void toggleSection(SidebarModel::Section section);
    void showContextMenu(const QPoint& position);

    SidebarNavigationBinding& navigation_;
    LibraryManager& hub_;
    FolderViewModel& folders_;
    Settings& settings_;
    SidebarMenuActions actions_;
    SidebarModel* model_;
    QListView* list_;
    SidebarItemDelegate* delegate_;
    SidebarDropController* drops_;
    SidebarDialogs* dialogs_;
    SidebarFolderNameFilterView* filter_;
    QVBoxLayout* column_;
    SidebarStatusSlot* backupSlot_ = nullptr;
    SidebarStatusSlot* indexingSlot_ = nullptr;
    SidebarStatusSlot* preparationSlot_ = nullptr;
    IndexingProgressState* preparation_ = nullptr;
    SidebarRowMotion* motion_;
    bool backingUp_ = false;
    bool automaticBackup_ = false;
};

} // namespace vessa
