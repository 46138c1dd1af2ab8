// Every key of the app's settings store, with its kind and default, in one table. Core and views
// read and write them through Settings' typed accessors (get/find/set), which take only these
// entries, so a key is spelled once and a reader cannot ask for it as another kind. The stored
// names are what users' settings files hold: never rename one.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <vector>

namespace vessa {

// One stored key of kind T (bool, qint64, double, QString, QByteArray, QDateTime, QVariantList or
// QVariantMap). `defaultValue` is what get() gives when nothing of the kind is stored.
// `registeredAtLaunch`: the app also registers the default with the store at start, so that the
// untyped value() of the key sees it too.
template <typename T>
struct Setting {
    QString name;
    T defaultValue{};
    bool registeredAtLaunch = false;
};

// A row of the table, for code that walks every key (the launch defaults, the import, tests).
struct SettingEntry {
    QString name;
    QMetaType type;        // the kind readers ask for
    QVariant defaultValue; // of that kind
    bool registeredAtLaunch = false;
};

// X(identifier, type, stored name, default, registered at launch)
#define VESSA_SETTINGS_TABLE(X)                                                                                      \
    /* The first-launch flow and the look. */                                                                        \
    X(hasSeenWelcome, bool, "hasSeenWelcome", false, true)                                                         \
    X(appTheme, QString, "appTheme", QStringLiteral("Dark"), true)                                                 \
    /* The local HTTP API. */                                                                                        \
    X(isAPIServerEnabled, bool, "isAPIServerEnabled", false, true)                                                 \
    X(apiServerPort, qint64, "apiServerPort", 44100, true)                                                         \
    /* Search and indexing. A score of the store edition may be stored as an integer. */                            \
    X(minSearchScore, double, "minSearchScore", 30.0, false)                                                       \
    X(audioIndexerBatchSize, qint64, "audioIndexerBatchSize", 16, false)                                           \
    X(searchTokenConnection, QString, "Search.TokenConnection", QString(), false)                                   \
    X(searchLastTarget, QString, "Search.LastTarget", QString(), false)                                             \
    X(searchHistory, QByteArray, "Search.History", QByteArray(), false)                                            \
    /* Where exported clips go: the chosen folder's path and its bookmark. */                                       \
    X(customClipDirectory, QString, "customClipDirectory", QString(), false)                                       \
    X(customClipDirectoryBookmark, QByteArray, "customClipDirectoryBookmark", QByteArray(), false)                 \
    /* The preview pane. */                                                                                          \
    X(audioPlayVolume, double, "AudioPlayVolume", 1.0, false)                                                      \
    X(audioPlayMute, bool, "AudioPlayMute", false, false)                                                          \
    X(waveformAutoplayOnSelection, bool, "Waveform.AutoplayOnSelection", true, false)                              \
    X(pitchEffectSettings, QByteArray, "PitchEffectSettings", QByteArray(), false)                                 \
    X(speedEffectSettings, QByteArray, "SpeedEffectSettings", QByteArray(), false)                                 \
    X(vst3SelectedEffectID, QString, "VST3SelectedEffectID", QString(), false)                                     \
    /* The in-app shortcuts, in ShortcutValue's stored text ("" is the default, "null" none). */                    \
    X(focusSearchInAppShortcut, QString, "focusSearchInAppShortcut", QString(), false)                             \
    X(playPauseInAppShortcut, QString, "playPauseInAppShortcut", QString(), false)                                 \
    /* The global shortcuts, in the same text form. */                                                              \
    X(globalShortcutFocusSearch, QString, "GlobalShortcut.focusSearch", QString(), false)                          \
    X(globalShortcutInsertIntoEditor, QString, "GlobalShortcut.insertIntoEditor", QString(), false)                \
    /* The tags list, the sidebar's sections and the file table's columns. */                                       \
    X(allTagsSortOption, QString, "allTagsSortOption", QString(), false)                                           \
    X(sidebarIsUCSSectionExpanded, bool, "Sidebar.isUCSSectionExpanded", true, false)                              \
    X(sidebarIsCollectionsExpanded, bool, "Sidebar.isCollectionsExpanded", true, false)                            \
    X(sidebarIsFoldersExpanded, bool, "Sidebar.isFoldersExpanded", true, false)                                    \
    X(fileTableCustomization, QByteArray, "VessaFileTableCustomization", QByteArray(), false)                      \
    X(debugTableDragHitTest, bool, "DebugTableDragHitTest", false, false)                                          \
    /* The divider positions of the main window's three split panes, and the window's geometry as */                \
    /* QWidget::saveGeometry() gives it, written at quit. */                                                        \
    X(layoutSidebarFraction, double, "Layout.sidebarFraction", 0.2, false)                                         \
    X(layoutListColumnFraction, double, "Layout.listColumnFraction", 0.75, false)                                  \
    X(layoutListRowFraction, double, "Layout.listRowFraction", 0.75, false)                                        \
    X(layoutMainWindowGeometry, QByteArray, "Layout.mainWindowGeometry", QByteArray(), false)                      \
    /* The settings window's open tab, and the external editor that receives insertions. */                         \
    X(settingsSelectedTab, QString, "SettingsSelectedTab", QStringLiteral("general"), false)                       \
    X(dawInsertionEditorID, qint64, "DAWInsertionEditorID", 0, false)                                              \
    /* Backups and restore. The settings page writes the first four; the backup service reads them. */              \
    X(backupFrequency, QString, "Backup.Frequency", QStringLiteral("off"), false)                                  \
    X(backupDirectoryBookmark, QByteArray, "Backup.DirectoryBookmark", QByteArray(), false)                        \
    X(backupDirectoryPath, QString, "Backup.DirectoryPath", QString(), false)                                      \
    X(backupKeepCount, qint64, "Backup.KeepCount", 3, false)                                                       \
    X(backupLastSuccessDate, QDateTime, "Backup.LastSuccessDate", QDateTime(), false)                              \
    X(backupPendingRestorePath, QString, "Backup.PendingRestorePath", QString(), false)                            \
    X(backupRestoreNotice, QString, "Backup.RestoreNotice", QString(), false)                                      \
    X(backupBannerDismissed, bool, "Backup.BannerDismissed", false, false)                                         \
    /* Written after every import from the store edition that copied anything. */                                   \
    X(legacyDatabaseMigrationDate, QDateTime, "legacyDatabaseMigrationDate", QDateTime(), false)

namespace SettingsKeys {

#define VESSA_SETTING_DECLARE(id, type, storedName, fallback, registered) \
    inline const Setting<type> id{QStringLiteral(storedName), fallback, registered};
VESSA_SETTINGS_TABLE(VESSA_SETTING_DECLARE)
#undef VESSA_SETTING_DECLARE

// Every key above, in table order.
inline const std::vector<SettingEntry>& all() {
#define VESSA_SETTING_ENTRY(id, type, storedName, fallback, registered) \
    SettingEntry{id.name, QMetaType::fromType<type>(), QVariant::fromValue<type>(id.defaultValue), id.registeredAtLaunch},
    static const std::vector<SettingEntry> entries{VESSA_SETTINGS_TABLE(VESSA_SETTING_ENTRY)};
#undef VESSA_SETTING_ENTRY
    return entries;
}

// The entry stored under `name`, or null when no key has that name.
inline const SettingEntry* find(const QString& name) {
    for (const SettingEntry& entry : all())
        if (entry.name == name) return &entry;
    return nullptr;
}

// The store edition's bundle identifier: the name of its sandbox container (not a key).
inline const QString storeEditionIdentifier = QStringLiteral("app.vessa.Vessa");

} // namespace SettingsKeys

} // namespace vessa
