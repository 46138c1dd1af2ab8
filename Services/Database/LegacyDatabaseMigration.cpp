/*
 * Brings the store edition's library database and preferences into this edition. The database goes
 * first: its files are copied to a staging folder inside the support folder, then moved to their
 * final names, and a failure ends the import before any preference is touched. Preferences are
 * then taken key by key from the plist, for keys without a stored value. When either half brought
 * something, the import date is stored. The import has to run before the library is first opened,
 * since an existing db.sqlite rules out the database half.
 */
#include "Services/Database/LegacyDatabaseMigration.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUuid>

#include "Extensions/Diagnostics.h"
#include "Extensions/Settings.h"
#include "Extensions/SettingsKeys.h"
#include "Extensions/VessaDirectory.h"
#include "Services/Database/BackupFileOperations.h"
#include "Services/Database/PlistReader.h"

namespace vessa {

namespace {

// The path ends in a slash, which both callers rely on: they append the subfolder directly.
QString containerData(const QString& home) {
    return QDir(home).filePath(QStringLiteral("Library/Containers/") + SettingsKeys::storeEditionIdentifier +
                               QStringLiteral("/Data/Library/"));
}

VessaError createFailed(const QString& path) {
    return VessaError::io("Cannot create the folder \"" + path.toStdString() + "\"");
}

} // namespace

// The copy and the move both follow this order, main file first. The -wal file can hold committed
// transactions that are not yet in db.sqlite, so it has to travel along.
const QStringList& LegacyDatabaseMigration::databaseFiles() {
    static const QStringList names{QStringLiteral("db.sqlite"), QStringLiteral("db.sqlite-wal"),
                                   QStringLiteral("db.sqlite-shm")};
    return names;
}

// An allow list: a plist key that is not named here is not imported. Each name serves both as the
// key in the plist and as the key in this edition's settings.
const QStringList& LegacyDatabaseMigration::preferenceKeysToMigrate() {
    static const QStringList keys{
        SettingsKeys::appTheme.name,
        SettingsKeys::isAPIServerEnabled.name,
        SettingsKeys::apiServerPort.name,
        SettingsKeys::minSearchScore.name,
        SettingsKeys::audioIndexerBatchSize.name,
        SettingsKeys::customClipDirectory.name,
        SettingsKeys::customClipDirectoryBookmark.name,
        SettingsKeys::audioPlayVolume.name,
        SettingsKeys::audioPlayMute.name,
        SettingsKeys::waveformAutoplayOnSelection.name,
        SettingsKeys::focusSearchInAppShortcut.name,
        SettingsKeys::playPauseInAppShortcut.name,
        SettingsKeys::allTagsSortOption.name,
        SettingsKeys::sidebarIsUCSSectionExpanded.name,
        SettingsKeys::sidebarIsCollectionsExpanded.name,
        SettingsKeys::sidebarIsFoldersExpanded.name,
        SettingsKeys::layoutSidebarFraction.name,
        SettingsKeys::layoutListColumnFraction.name,
        SettingsKeys::layoutListRowFraction.name,
        SettingsKeys::globalShortcutFocusSearch.name,
    };
    return keys;
}

// The identifier occurs twice, as the container's name and as the folder inside it:
// Library/Containers/ID/Data/Library/Application Support/ID below the home folder.
QString LegacyDatabaseMigration::legacyAppSupportDirectory(const QString& home) {
    return containerData(home) + QStringLiteral("Application Support/") + SettingsKeys::storeEditionIdentifier;
}

QString LegacyDatabaseMigration::legacyPreferencesPath(const QString& home) {
    return containerData(home) + QStringLiteral("Preferences/") + SettingsKeys::storeEditionIdentifier +
           QStringLiteral(".plist");
}

Result<bool> LegacyDatabaseMigration::migrateFromAppStoreVersion(const QString& home) {
    LegacyMigrationEnvironment environment;
    environment.home = home;
    return migrateFromAppStoreVersion(environment);
}

Result<bool> LegacyDatabaseMigration::migrateFromAppStoreVersion(const LegacyMigrationEnvironment& environment) {
    Settings& settings = environment.settings ? *environment.settings : Settings::shared();
    const QString supportFolder =
        environment.supportFolder.isEmpty() ? VessaDirectory::appSupportDirectory() : environment.supportFolder;
    BackupFileOperations& files = environment.files ? *environment.files : *BackupFileOperations::real();

    auto database = migrateDatabaseIfNeeded(environment.home, supportFolder, files);
    // An error leaves here before any preference is written. A plain false goes on, because
    // preferences can still be imported when there is no database to take.
    if (!database) return database;
    const bool preferences = migratePreferencesIfNeeded(environment.home, settings);
    if (!*database && !preferences) return false;
    settings.set(SettingsKeys::legacyDatabaseMigrationDate, QDateTime::currentDateTimeUtc());
    return true;
}

Result<bool> LegacyDatabaseMigration::migrateDatabaseIfNeeded(const QString& home, const QString& supportFolder,
                                                              BackupFileOperations& files) {
    const QDir current(supportFolder);
    // Both existence checks come before the first mkpath, so a call with no database to import
    // creates no folder. An existing library is not overwritten, even one that holds no assets.
    if (QFileInfo::exists(current.filePath(QStringLiteral("db.sqlite")))) return false;
    const QDir legacy(legacyAppSupportDirectory(home));
    if (!QFileInfo::exists(legacy.filePath(QStringLiteral("db.sqlite")))) return false;

    if (!QDir().mkpath(supportFolder)) return std::unexpected(createFailed(supportFolder));
    // A copy that stops halfway sits in this folder and so never carries the final name db.sqlite
    // in the support folder. The fresh UUID keeps the folder apart from that of another run.
    const QString staging = current.filePath(QStringLiteral("LegacyMigration-") +
                                             QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    if (!QDir().mkpath(staging)) return std::unexpected(createFailed(staging));
    // The destructor deletes the staging folder on every return below, errors included. After a
    // failed move that covers the copies put back there; the originals are still in the container.
    struct RemoveStaging {
        QString path;
        ~RemoveStaging() { QDir(path).removeRecursively(); }
    } removeStaging{staging};

    for (const QString& name : databaseFiles()) {
        const QString source = legacy.filePath(name);
        if (!QFileInfo::exists(source)) continue;
        if (auto copied = files.copyFile(source, QDir(staging).filePath(name)); !copied) return std::unexpected(copied.error());
    }
    // A database without its log would lose committed data: when a move fails, the files moved
    // so far go back to the staging folder, which leaves the support folder as it was.
    QStringList moved;
    for (const QString& name : databaseFiles()) {
        const QString staged = QDir(staging).filePath(name);
        if (!QFileInfo::exists(staged)) continue;
        if (auto done = files.moveFile(staged, current.filePath(name)); !done) {
            // Example: db.sqlite has moved and db.sqlite-wal fails, so db.sqlite goes back to
            // staging and the caller gets the error of the -wal move.
            for (const QString& back : moved) (void)files.moveFile(current.filePath(back), QDir(staging).filePath(back));
            return std::unexpected(done.error());
        }
        moved.append(name);
    }
    diag::success("Database imported from the store edition: " + legacy.filePath(QStringLiteral("db.sqlite")).toStdString());
    return true;
}

bool LegacyDatabaseMigration::migratePreferencesIfNeeded(const QString& home, Settings& settings) {
    const QString path = legacyPreferencesPath(home);
    const auto list = PlistReader::readFile(path);
    // A plist that cannot be read, or whose root is not a dictionary, counts as nothing to import,
    // not as an error.
    if (!list || list->typeId() != QMetaType::QVariantMap) return false;
    const QVariantMap legacy = list->toMap();
    bool imported = false;
    for (const QString& key : preferenceKeysToMigrate()) {
        // A value already stored in this edition wins, so a second run also skips the keys that
        // the first one stored.
        if (settings.persistentValue(key).isValid()) continue;
        const auto found = legacy.constFind(key);
        // An invalid value would remove the key instead of storing it.
        if (found == legacy.constEnd() || !found->isValid()) continue;
        // A value the store cannot hold is left out; the others still come across.
        if (settings.setValue(key, *found)) imported = true;
    }
    if (imported) diag::success("User settings imported from the store edition: " + path.toStdString());
    return imported;
}

} // namespace vessa
