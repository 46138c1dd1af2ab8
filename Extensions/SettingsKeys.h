// Settings keys shared by more than one unit, so that the writer and every reader spell them the
// same way, and the identifier of Vessa's store edition, whose container the import reads.
#pragma once

#include <QString>

namespace vessa::SettingsKeys {

// Backups and restore. The settings page writes the first four; the backup service reads them.
inline const QString backupFrequency = QStringLiteral("Backup.Frequency");
inline const QString backupDirectoryBookmark = QStringLiteral("Backup.DirectoryBookmark");
inline const QString backupDirectoryPath = QStringLiteral("Backup.DirectoryPath");
inline const QString backupKeepCount = QStringLiteral("Backup.KeepCount");
inline const QString backupLastSuccessDate = QStringLiteral("Backup.LastSuccessDate");
inline const QString backupPendingRestorePath = QStringLiteral("Backup.PendingRestorePath");
inline const QString backupRestoreNotice = QStringLiteral("Backup.RestoreNotice");

// The divider positions of the main window's three split panes.
inline const QString layoutSidebarFraction = QStringLiteral("Layout.sidebarFraction");
inline const QString layoutListColumnFraction = QStringLiteral("Layout.listColumnFraction");
inline const QString layoutListRowFraction = QStringLiteral("Layout.listRowFraction");
// The main window's size and position as QWidget::saveGeometry() gives them, written at quit.
inline const QString layoutMainWindowGeometry = QStringLiteral("Layout.mainWindowGeometry");

// Whether the sidebar's Collections and Local Folders sections show their rows (default true).
inline const QString sidebarIsCollectionsExpanded = QStringLiteral("Sidebar.isCollectionsExpanded");
inline const QString sidebarIsFoldersExpanded = QStringLiteral("Sidebar.isFoldersExpanded");

// The global shortcut that focuses the search field.
inline const QString globalShortcutFocusSearch = QStringLiteral("GlobalShortcut.focusSearch");

// Written after every import from the store edition that copied anything.
inline const QString legacyDatabaseMigrationDate = QStringLiteral("legacyDatabaseMigrationDate");

// The store edition's bundle identifier: the name of its sandbox container.
inline const QString storeEditionIdentifier = QStringLiteral("app.vessa.Vessa");

} // namespace vessa::SettingsKeys
