// Import from Vessa's store edition: its library database (when this edition has none yet) and
// the preferences this edition has not stored, both read from the store edition's sandbox
// container below the user's home folder. The container is only read, never changed. Started
// from the welcome pages; the imported database is adopted and migrated on its first open.
#pragma once

#include <memory>

#include <QDir>
#include <QString>
#include <QStringList>

#include "Extensions/VessaError.h"

namespace vessa {

class BackupFileOperations;
class Settings;

struct LegacyMigrationEnvironment {
    QString home = QDir::homePath();
    Settings* settings = nullptr;        // Settings::shared() when unset
    QString supportFolder;               // VessaDirectory::appSupportDirectory() when empty
    BackupFileOperations* files = nullptr; // the real operations when unset
};

class LegacyDatabaseMigration {
public:
    LegacyDatabaseMigration() = delete;

    static const QStringList& databaseFiles();
    static const QStringList& preferenceKeysToMigrate();

    static QString legacyAppSupportDirectory(const QString& home = QDir::homePath());
    static QString legacyPreferencesPath(const QString& home = QDir::homePath());

    // true when the database, at least one preference, or both were imported; false when there
    // was nothing to import; the file error when creating, copying or moving failed (the
    // support folder is then as it was and no preference is imported).
    static Result<bool> migrateFromAppStoreVersion(const QString& home = QDir::homePath());
    static Result<bool> migrateFromAppStoreVersion(const LegacyMigrationEnvironment& environment);

private:
    static Result<bool> migrateDatabaseIfNeeded(const QString& home, const QString& supportFolder,
                                                BackupFileOperations& files);
    static bool migratePreferencesIfNeeded(const QString& home, Settings& settings);
};

} // namespace vessa
