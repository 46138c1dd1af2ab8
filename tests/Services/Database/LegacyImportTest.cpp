// The import from the store edition's container, built under a fake home folder.
#include <QDateTime>
#include <QFileInfo>

#include "BackupTestSupport.h"
#include "PlistTestSupport.h"
#include "Services/Database/LegacyDatabaseMigration.h"

namespace vessa::test {
namespace {

// Lays out a fake home folder next to the settings, support folder and file operations that
// BackupFixture provides. A test fills the container with the make helpers, calls migrate(), then
// looks at the support folder and the settings.
class LegacyImport : public BackupFixture {
protected:
    void SetUp() override {
        BackupFixture::SetUp();
        home = dir.filePath(QStringLiteral("home"));
        legacy = LegacyDatabaseMigration::legacyAppSupportDirectory(home);
        QDir().mkpath(legacy);
        // Only the folder of the preferences file is created. The file itself stays absent until a
        // test writes one, which is the starting point of NothingToImport.
        QDir().mkpath(QFileInfo(LegacyDatabaseMigration::legacyPreferencesPath(home)).absolutePath());
    }

    // A real library in the container, with companions of recognisable content when asked.
    void makeLegacyDatabase(bool companions) {
        {
            // The inner scope closes the library before the companions are written. SQLite
            // normally removes its own -wal and -shm files when the last connection closes, so the
            // fake ones must come afterwards.
            auto manager = openLibrary(legacy + QStringLiteral("/db.sqlite"));
            ASSERT_TRUE(manager);
        }
        if (companions) {
            writeFile(legacy + QStringLiteral("/db.sqlite-wal"), "wal bytes");
            writeFile(legacy + QStringLiteral("/db.sqlite-shm"), "shm bytes");
        }
    }

    // The values are given as the text of a Python dictionary, hence True, b'...' and plistlib.UID
    // in the tests; the flag picks the binary or the XML form of the file.
    void makePreferences(const QString& pythonDict, bool binary) {
        writePlist(LegacyDatabaseMigration::legacyPreferencesPath(home), pythonDict, binary);
    }

    // The environment is built anew on each call, so it points at the current Settings object even
    // after a test has replaced it. The result is true when something was imported, false when
    // there was nothing to do, and an error when the import failed.
    Result<bool> migrate() {
        LegacyMigrationEnvironment environment;
        environment.home = home;
        environment.settings = settings.get();
        environment.supportFolder = support;
        environment.files = files.get();
        return LegacyDatabaseMigration::migrateFromAppStoreVersion(environment);
    }

    // Hidden entries are listed too, so a leftover working folder cannot go unnoticed whatever its
    // name.
    QStringList supportNames() const {
        return QDir(support).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    bool dateStored() const { return settings->persistentValue(SettingsKeys::legacyDatabaseMigrationDate.name).isValid(); }

    QString home;
    QString legacy;
};

TEST_F(LegacyImport, TwentyKeysAndTheContainerPaths) {
    EXPECT_EQ(LegacyDatabaseMigration::preferenceKeysToMigrate().size(), 20);
    // The set drops duplicates: a key listed twice in place of another would still give a list of
    // 20, but a set of 19.
    EXPECT_EQ(QSet<QString>(LegacyDatabaseMigration::preferenceKeysToMigrate().begin(),
                            LegacyDatabaseMigration::preferenceKeysToMigrate().end()).size(), 20);
    EXPECT_TRUE(LegacyDatabaseMigration::preferenceKeysToMigrate().contains(SettingsKeys::globalShortcutFocusSearch.name));
    EXPECT_EQ(LegacyDatabaseMigration::legacyPreferencesPath(QStringLiteral("/home/u")),
              QStringLiteral("/home/u/Library/Containers/") + SettingsKeys::storeEditionIdentifier +
                  QStringLiteral("/Data/Library/Preferences/") + SettingsKeys::storeEditionIdentifier + QStringLiteral(".plist"));
}

TEST_F(LegacyImport, DatabaseAloneOrWithItsCompanions) {
    for (const bool companions : {false, true}) {
        SCOPED_TRACE(companions);
        // Both folders are emptied before each pass. Otherwise the second pass would find the
        // db.sqlite copied by the first, keep it as an existing database, and copy nothing.
        for (const QString& name : supportNames()) QFile::remove(QDir(support).filePath(name));
        for (const QString& name : LegacyDatabaseMigration::databaseFiles()) QFile::remove(QDir(legacy).filePath(name));
        makeLegacyDatabase(companions);
        auto imported = migrate();
        ASSERT_TRUE(imported) << imported.error().description();
        EXPECT_TRUE(*imported);
        QStringList expected = companions ? LegacyDatabaseMigration::databaseFiles() : QStringList{QStringLiteral("db.sqlite")};
        // supportNames() is ordered by name, so the expected list is sorted to match, whatever
        // order databaseFiles() uses.
        expected.sort();
        EXPECT_EQ(supportNames(), expected) << "no LegacyMigration- folder left";
        for (const QString& name : expected)
            EXPECT_EQ(readFile(QDir(support).filePath(name)), readFile(QDir(legacy).filePath(name)));
        EXPECT_TRUE(QFileInfo::exists(legacy + QStringLiteral("/db.sqlite"))) << "copied, never moved";
        EXPECT_TRUE(dateStored());
        // Cleared so that the date found in the second pass can only come from the second import.
        settings->remove(SettingsKeys::legacyDatabaseMigrationDate.name);
    }
    // Adopted and migrated on open like any library.
    QFile::remove(support + QStringLiteral("/db.sqlite-wal"));
    // The companions left by the second pass hold the text "wal bytes" and "shm bytes", not
    // anything SQLite wrote, so the library is opened from db.sqlite alone.
    QFile::remove(support + QStringLiteral("/db.sqlite-shm"));
    EXPECT_TRUE(openLibrary(support + QStringLiteral("/db.sqlite")));
}

TEST_F(LegacyImport, ExistingDatabaseIsKeptButPreferencesCome) {
    makeLegacyDatabase(false);
    // "mine" is not a database at all: the import has to leave the file alone by its presence,
    // without needing to read it. The true result then comes from the preferences alone.
    writeFile(support + QStringLiteral("/db.sqlite"), "mine");
    makePreferences(QStringLiteral("{'appTheme': 'dark'}"), false);
    auto imported = migrate();
    ASSERT_TRUE(imported);
    EXPECT_TRUE(*imported);
    EXPECT_EQ(readFile(support + QStringLiteral("/db.sqlite")), "mine");
    EXPECT_EQ(settings->stringValue(QStringLiteral("appTheme")), QStringLiteral("dark"));
}

TEST_F(LegacyImport, PreferencesKeepTheirKindsAndNeverOverwrite) {
    // One entry for each kind of value: text, boolean, integer, fraction, bytes and dictionary.
    // The last three entries must be refused: two have a different value already stored, so an
    // overwrite would show, and 'notOurs' is not among the keys to migrate.
    const QString values = QStringLiteral(
        "{'appTheme': 'dark', 'isAPIServerEnabled': True, 'apiServerPort': 8765, 'minSearchScore': 0.35,"
        " 'customClipDirectoryBookmark': b'\\x00bm', 'Layout.sidebarFraction': 0.25,"
        " 'GlobalShortcut.focusSearch': {'carbonKeyCode': 3, 'carbonModifiers': 256},"
        " 'AudioPlayMute': False, 'audioIndexerBatchSize': 16, 'notOurs': 'x'}");
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "xml");
        // Each format gets a settings file of its own. With a shared one, the values imported from
        // XML would count as already stored in the binary pass and nothing would be imported.
        settings = std::make_unique<Settings>(dir.filePath(binary ? QStringLiteral("b.json") : QStringLiteral("x.json")));
        settings->setValue(QStringLiteral("AudioPlayMute"), true);            // stored: kept
        settings->setValue(QStringLiteral("audioIndexerBatchSize"), 32);      // stored: kept
        settings->registerDefaults({{QStringLiteral("appTheme"), QStringLiteral("system")}}); // default only: imported
        makePreferences(values, binary);
        auto imported = migrate();
        ASSERT_TRUE(imported);
        EXPECT_TRUE(*imported);
        EXPECT_EQ(settings->stringValue(QStringLiteral("appTheme")), QStringLiteral("dark"));
        EXPECT_EQ(settings->boolValue(QStringLiteral("isAPIServerEnabled")), true);
        EXPECT_EQ(settings->intValue(QStringLiteral("apiServerPort")), 8765);
        // 0.35 has no exact binary form, so equality holds only if the number comes through both
        // file formats unrounded.
        EXPECT_EQ(settings->doubleValue(QStringLiteral("minSearchScore")), 0.35);
        // The literal is split because a C++ \x escape takes in every hex digit that follows, and
        // "b" is one. The length is given because the constructor would otherwise stop at the
        // leading zero byte.
        EXPECT_EQ(settings->bytesValue(QStringLiteral("customClipDirectoryBookmark")), QByteArray("\x00" "bm", 3));
        EXPECT_EQ(settings->doubleValue(SettingsKeys::layoutSidebarFraction.name), 0.25);
        EXPECT_EQ(settings->dictValue(SettingsKeys::globalShortcutFocusSearch.name)->value("carbonKeyCode"), QVariant(qlonglong(3)));
        EXPECT_EQ(settings->boolValue(QStringLiteral("AudioPlayMute")), true);
        EXPECT_EQ(settings->intValue(QStringLiteral("audioIndexerBatchSize")), 32);
        EXPECT_FALSE(settings->persistentValue(QStringLiteral("notOurs")).isValid());
        EXPECT_TRUE(dateStored());
        EXPECT_TRUE(supportNames().isEmpty()) << "no database in the container: nothing copied";

        // Again: everything is there now.
        settings->remove(SettingsKeys::legacyDatabaseMigrationDate.name);
        auto again = migrate();
        ASSERT_TRUE(again);
        EXPECT_FALSE(*again);
        EXPECT_FALSE(dateStored());
    }
}

TEST_F(LegacyImport, ValueWithoutASettingKindIsSkipped) {
    settings->registerDefaults({{QStringLiteral("appTheme"), QStringLiteral("system")}});
    // A UID exists only in binary property lists, so this case has no XML counterpart. The
    // unusable value must not stop the rest: the port beside it is still imported.
    makePreferences(QStringLiteral("{'appTheme': plistlib.UID(2), 'apiServerPort': 9000}"), true);
    auto imported = migrate();
    ASSERT_TRUE(imported);
    EXPECT_TRUE(*imported);
    // Asks for the stored value, since an ordinary lookup would answer with the registered default
    // "system" and hide whether anything was written.
    EXPECT_FALSE(settings->persistentValue(QStringLiteral("appTheme")).isValid());
    EXPECT_EQ(settings->intValue(QStringLiteral("apiServerPort")), 9000);
}

TEST_F(LegacyImport, FailedMoveIsUndone) {
    makeLegacyDatabase(true);
    makePreferences(QStringLiteral("{'appTheme': 'dark'}"), true);
    files->failMove = [](const QString& from, const QString&) -> std::optional<VessaError> {
        // Only the move of the -shm file fails, so any file moved ahead of it has to be taken out
        // of the support folder again.
        if (from.endsWith(QStringLiteral("db.sqlite-shm"))) return VessaError::io("No space left on device");
        return std::nullopt;
    };
    auto imported = migrate();
    ASSERT_FALSE(imported);
    EXPECT_EQ(imported.error().description(), "No space left on device");
    EXPECT_TRUE(supportNames().isEmpty()) << supportNames().join(' ').toStdString();
    // The theme could have been imported, so its absence shows that a failed database step stops
    // the whole import and not just the copying.
    EXPECT_FALSE(settings->persistentValue(QStringLiteral("appTheme")).isValid()) << "preferences not imported";
    EXPECT_FALSE(dateStored());
    EXPECT_EQ(QDir(legacy).entryList(QDir::Files).size(), 3) << "the container is untouched";
}

TEST_F(LegacyImport, UnreadableLegacyDatabase) {
    // The name is there but cannot be read as a file. That must count as a failure, not as an
    // empty container, so the result is an error and not false.
    QDir().mkpath(legacy + QStringLiteral("/db.sqlite")); // a directory
    auto imported = migrate();
    ASSERT_FALSE(imported);
    EXPECT_TRUE(supportNames().isEmpty());
    EXPECT_FALSE(dateStored());
}

TEST_F(LegacyImport, NothingToImport) {
    auto imported = migrate();
    ASSERT_TRUE(imported);
    EXPECT_FALSE(*imported);
    EXPECT_FALSE(dateStored());
    // Broken or foreign preference files import nothing.
    for (const QByteArray& bytes : {QByteArray("bplist00garbage"), QByteArray("<plist><array/></plist>"), QByteArray()}) {
        // The three contents are a binary header followed by garbage, valid XML whose root is an
        // array instead of a dictionary, and an empty file. Each has to end as "nothing imported"
        // and not as an error.
        writeFile(LegacyDatabaseMigration::legacyPreferencesPath(home), bytes);
        auto again = migrate();
        ASSERT_TRUE(again);
        EXPECT_FALSE(*again);
    }
    EXPECT_FALSE(dateStored());
    EXPECT_TRUE(supportNames().isEmpty());
}

} // namespace
} // namespace vessa::test
