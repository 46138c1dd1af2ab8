// The Backup tab: schedule, folder and keep count of the database backups, the list of backups
// in the folder, a backup on request and the restore of a chosen one (which ends the app).
// All backup work is the backup service's; the tab stores three settings and shows its state.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace vessa {

class BackupManager;
class Settings;

class BackupSettingsTab : public QWidget {
    Q_OBJECT
public:
    using FolderChooser = std::function<std::optional<QString>()>;

    BackupSettingsTab(Settings& settings, BackupManager& manager, QWidget* parent = nullptr);
    void setChooser(FolderChooser chooser) { chooser_ = std::move(chooser); }

    // Frequency raw values in menu order; an unknown stored value is off.
    static bool isOff(const QString& frequencyRaw);

    void chooseBackupFolder();
    void refreshList();
    std::optional<QString> selectedBackupID() const { return selectedBackupID_; }
    // Restore & Quit on the selection, after the confirmation.
    void restoreSelected();

    QComboBox* frequencyPicker() const { return frequency_; }
    QLabel* locationLabel() const { return location_; }
    QSpinBox* keepCount() const { return keep_; }
    QListWidget* backupList() const { return list_; }
    QLabel* emptyLabel() const { return empty_; }
    QPushButton* backUpNowButton() const { return backUpNow_; }
    QPushButton* restoreButton() const { return restore_; }
    QLabel* lastBackupLabel() const { return lastBackup_; }
    QLabel* lastErrorLabel() const { return lastError_; }
    QWidget* locationRow() const { return locationRow_; }
    QWidget* backupsColumn() const { return backupsColumn_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    QString frequencyRaw() const;

    Settings& settings_;
    BackupManager& manager_;
    FolderChooser chooser_;
    std::optional<QString> selectedBackupID_;
    QComboBox* frequency_;
    QWidget* locationRow_;
    QLabel* location_;
    QToolButton* reveal_;
    QSpinBox* keep_;
    QWidget* backupsColumn_;
    QListWidget* list_;
    QLabel* empty_;
    QPushButton* backUpNow_;
    QPushButton* restore_;
    QProgressBar* spinner_;
    QWidget* lastColumn_;
    QLabel* lastBackup_;
    QLabel* lastError_;
};

} // namespace vessa
