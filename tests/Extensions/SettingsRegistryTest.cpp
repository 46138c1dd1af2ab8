/*
 * Checks the table of settings keys against a hand-written list, then the typed access built on
 * that table, then the source tree's use of it. Tests that need a store open it on a settings.json
 * in a temporary folder, work through typed keys, and look at the raw JSON or a second store to
 * see what was kept. A typed read goes from the stored value to a default registered with the
 * store and last to the table's default. The scan tests run a small C++ tokenizer over source text
 * and look up the string literals it finds in the table.
 */
#include "Extensions/Settings.h"
#include "Extensions/SettingsKeys.h"

#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using vessa::Setting;
using vessa::SettingEntry;
using Store = vessa::Settings;
namespace Keys = vessa::SettingsKeys;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// Returns void because ASSERT_TRUE needs that; a failed open leaves just this helper, and the
// calling test goes on.
void writeAll(const QString& path, const QByteArray& data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// Parses with exceptions off, so missing or malformed text gives a discarded value, which is no
// object and ends up as an empty one here. contains() has to come first: operator[] on a const
// json must not be asked for an absent key.
nlohmann::json storedValues(const QString& path) {
    const QByteArray bytes = readAll(path);
    const nlohmann::json document = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    return document.is_object() && document.contains("values") ? document["values"] : nlohmann::json::object();
}

class SettingsRegistry : public ::testing::Test {
protected:
    // Fresh for each test and removed with the fixture. It holds no settings.json until a test or
    // a store writes one, so a store opened on path() starts empty.
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("settings.json")); }
};

// The names, kinds and defaults users' settings files and every reader rely on, written out by
// hand: a rename or a changed default in the table shows here.
struct Pinned {
    const char* name;
    QMetaType::Type type;
    QVariant defaultValue;
    bool registeredAtLaunch;
};
// Integers are wrapped in qint64 so that the variant holds the LongLong named beside it; a bare 3
// would make an Int variant. A key added to the table needs a row here too, or the size check
// below fails.
const Pinned kPinned[] = {
    {"hasSeenWelcome", QMetaType::Bool, false, true},
    {"appTheme", QMetaType::QString, QStringLiteral("Dark"), true},
    {"isAPIServerEnabled", QMetaType::Bool, false, true},
    {"apiServerPort", QMetaType::LongLong, qint64(44100), true},
    {"minSearchScore", QMetaType::Double, 30.0, false},
    {"audioIndexerBatchSize", QMetaType::LongLong, qint64(16), false},
    {"Search.TokenConnection", QMetaType::QString, QString(), false},
    {"Search.LastTarget", QMetaType::QString, QString(), false},
    {"Search.History", QMetaType::QByteArray, QByteArray(), false},
    {"customClipDirectory", QMetaType::QString, QString(), false},
    {"customClipDirectoryBookmark", QMetaType::QByteArray, QByteArray(), false},
    {"AudioPlayVolume", QMetaType::Double, 1.0, false},
    {"AudioPlayMute", QMetaType::Bool, false, false},
    {"Waveform.AutoplayOnSelection", QMetaType::Bool, true, false},
    {"PitchEffectSettings", QMetaType::QByteArray, QByteArray(), false},
    {"SpeedEffectSettings", QMetaType::QByteArray, QByteArray(), false},
    {"VST3SelectedEffectID", QMetaType::QString, QString(), false},
    {"focusSearchInAppShortcut", QMetaType::QString, QString(), false},
    {"playPauseInAppShortcut", QMetaType::QString, QString(), false},
    {"GlobalShortcut.focusSearch", QMetaType::QString, QString(), false},
    {"GlobalShortcut.insertIntoEditor", QMetaType::QString, QString(), false},
    {"allTagsSortOption", QMetaType::QString, QString(), false},
    {"Sidebar.isUCSSectionExpanded", QMetaType::Bool, true, false},
    {"Sidebar.isCollectionsExpanded", QMetaType::Bool, true, false},
    {"Sidebar.isFoldersExpanded", QMetaType::Bool, true, false},
    {"VessaFileTableCustomization", QMetaType::QByteArray, QByteArray(), false},
    {"DebugTableDragHitTest", QMetaType::Bool, false, false},
    {"Layout.sidebarFraction", QMetaType::Double, 0.2, false},
    {"Layout.listColumnFraction", QMetaType::Double, 0.75, false},
    {"Layout.listRowFraction", QMetaType::Double, 0.75, false},
    {"Layout.mainWindowGeometry", QMetaType::QByteArray, QByteArray(), false},
    {"SettingsSelectedTab", QMetaType::QString, QStringLiteral("general"), false},
    {"DAWInsertionEditorID", QMetaType::LongLong, qint64(0), false},
    {"Backup.Frequency", QMetaType::QString, QStringLiteral("off"), false},
    {"Backup.DirectoryBookmark", QMetaType::QByteArray, QByteArray(), false},
    {"Backup.DirectoryPath", QMetaType::QString, QString(), false},
    {"Backup.KeepCount", QMetaType::LongLong, qint64(3), false},
    {"Backup.LastSuccessDate", QMetaType::QDateTime, QDateTime(), false},
    {"Backup.PendingRestorePath", QMetaType::QString, QString(), false},
    {"Backup.RestoreNotice", QMetaType::QString, QString(), false},
    {"Backup.BannerDismissed", QMetaType::Bool, false, false},
    {"legacyDatabaseMigrationDate", QMetaType::QDateTime, QDateTime(), false},
};

} // namespace

TEST_F(SettingsRegistry, EveryKeyKeepsItsStoredNameKindAndDefault) {
    const auto& all = Keys::all();
    QSet<QString> names;
    for (const SettingEntry& entry : all) {
        EXPECT_FALSE(names.contains(entry.name)) << "listed twice: " << entry.name.toStdString();
        names.insert(entry.name);
        // The kind needs its own check because QVariant compares numbers by value: an Int 3 equals
        // a LongLong 3, so comparing the defaults wouldn't notice.
        EXPECT_EQ(entry.defaultValue.metaType(), entry.type) << entry.name.toStdString();
    }
    // Equal counts, no duplicate names and a hit for each pinned row together mean that both lists
    // hold the same keys. A key that is in the table but not pinned shows up as a count
    // difference.
    EXPECT_EQ(all.size(), std::size(kPinned));
    for (const Pinned& pinned : kPinned) {
        SCOPED_TRACE(pinned.name);
        const SettingEntry* entry = Keys::find(QString::fromLatin1(pinned.name));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->type.id(), int(pinned.type));
        EXPECT_EQ(entry->defaultValue, pinned.defaultValue);
        EXPECT_EQ(entry->registeredAtLaunch, pinned.registeredAtLaunch);
    }
    EXPECT_EQ(Keys::find(QStringLiteral("noSuchKey")), nullptr);
}

TEST_F(SettingsRegistry, GetFallsBackToTheTableDefaultOnlyWhenNothingOfTheKindIsThere) {
    Store settings(path());
    // Nothing stored: the table's default; find() tells absence apart.
    EXPECT_EQ(settings.get(Keys::backupKeepCount), 3);
    EXPECT_EQ(settings.find(Keys::backupKeepCount), std::nullopt);
    EXPECT_EQ(settings.get(Keys::waveformAutoplayOnSelection), true);
    EXPECT_EQ(settings.get(Keys::settingsSelectedTab), QStringLiteral("general"));
    EXPECT_EQ(settings.get(Keys::layoutSidebarFraction), 0.2);

    // A value of another kind is no value of the key.
    ASSERT_TRUE(settings.setValue(Keys::backupKeepCount.name, QStringLiteral("7")));
    // The untyped setter doesn't hold a value to the key's kind. Even an integer 1 isn't widened
    // for the double key, so get() falls back to 0.2.
    ASSERT_TRUE(settings.setValue(Keys::layoutSidebarFraction.name, qint64(1)));
    EXPECT_EQ(settings.get(Keys::backupKeepCount), 3);
    EXPECT_EQ(settings.get(Keys::layoutSidebarFraction), 0.2);

    // A stored value wins, also one equal to the type's zero.
    ASSERT_TRUE(settings.set(Keys::backupKeepCount, 0));
    // Both values differ from the table's defaults of 3 and true, so a fallback that tested for
    // zero or false instead of absence would show.
    ASSERT_TRUE(settings.set(Keys::waveformAutoplayOnSelection, false));
    EXPECT_EQ(settings.get(Keys::backupKeepCount), 0);
    EXPECT_EQ(settings.get(Keys::waveformAutoplayOnSelection), false);

    // A default registered with the store comes before the table's.
    settings.registerDefaults({{Keys::settingsSelectedTab.name, QStringLiteral("backup")}});
    EXPECT_EQ(settings.get(Keys::settingsSelectedTab), QStringLiteral("backup"));

    ASSERT_TRUE(settings.remove(Keys::waveformAutoplayOnSelection));
    // persistentValue() sees the stored layer alone. With that empty, get() is back at the table's
    // true, since no default was registered for this key.
    EXPECT_FALSE(settings.persistentValue(Keys::waveformAutoplayOnSelection).isValid());
    EXPECT_EQ(settings.get(Keys::waveformAutoplayOnSelection), true);
}

TEST_F(SettingsRegistry, LaunchDefaultsAreTheMarkedRowsAndNeverWritten) {
    Store settings(path());
    settings.registerDefaults(Store::launchDefaults());
    // Matches the rows of kPinned whose last field is true; marking another key at launch changes
    // this number too.
    EXPECT_EQ(Store::launchDefaults().size(), 4);
    EXPECT_EQ(settings.value(QStringLiteral("apiServerPort")), QVariant(qint64(44100)));
    EXPECT_EQ(settings.value(QStringLiteral("appTheme")), QVariant(QStringLiteral("Dark")));
    EXPECT_EQ(settings.value(QStringLiteral("hasSeenWelcome")), QVariant(false));
    EXPECT_EQ(settings.value(QStringLiteral("isAPIServerEnabled")), QVariant(false));
    // Keys not marked keep an absent untyped value, as readers that test isValid() expect.
    EXPECT_FALSE(settings.value(QStringLiteral("Backup.PendingRestorePath")).isValid());
    // The table has a default of 3 for this key, which get() would return, but value() stops at
    // stored and registered values.
    EXPECT_FALSE(settings.value(QStringLiteral("Backup.KeepCount")).isValid());
    EXPECT_FALSE(settings.persistentValue(Keys::hasSeenWelcome).isValid());
    EXPECT_FALSE(QFile::exists(path()));
}

// Each kind written through the typed setter lands in the file under its kind's tag and reads
// back equal from a fresh store.
TEST_F(SettingsRegistry, TypedValuesRoundTripThroughTheFileWithTheirKind) {
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC);
    // The length is given because the first byte is zero, at which a C string would end: two raw
    // bytes, a space and six letters make 9.
    const QByteArray blob("\x00\xff layout", 9);
    // Made on the spot with names outside the table, because no pinned key holds a list or a map.
    const Setting<QVariantList> list{QStringLiteral("test.list")};
    const Setting<QVariantMap> map{QStringLiteral("test.map")};
    {
        Store settings(path());
        ASSERT_TRUE(settings.set(Keys::debugTableDragHitTest, true));
        ASSERT_TRUE(settings.set(Keys::apiServerPort, 8123));
        ASSERT_TRUE(settings.set(Keys::audioPlayVolume, 0.25));
        ASSERT_TRUE(settings.set(Keys::minSearchScore, 40.0));
        ASSERT_TRUE(settings.set(Keys::appTheme, QStringLiteral("Light")));
        ASSERT_TRUE(settings.set(Keys::fileTableCustomization, blob));
        ASSERT_TRUE(settings.set(Keys::backupLastSuccessDate, when));
        ASSERT_TRUE(settings.set(list, QVariantList{1, QStringLiteral("a")}));
        ASSERT_TRUE(settings.set(map, QVariantMap{{QStringLiteral("k"), true}}));
    }
    const nlohmann::json values = storedValues(path());
    // A stored value is an object with one member whose name is the kind: {"int": 8123} gives
    // "int". A missing or oddly shaped entry gives no tag and fails the comparison. The empty()
    // test matters because begin() of an empty object has no key to ask for.
    const auto tagOf = [&](const QString& key) -> QString {
        const auto entry = values.find(key.toStdString());
        if (entry == values.end() || !entry->is_object() || entry->empty()) return {};
        return QString::fromStdString(entry->begin().key());
    };
    EXPECT_EQ(tagOf(Keys::debugTableDragHitTest.name), "bool");
    EXPECT_EQ(tagOf(Keys::apiServerPort.name), "int");
    EXPECT_EQ(tagOf(Keys::audioPlayVolume.name), "double");
    EXPECT_EQ(tagOf(Keys::minSearchScore.name), "double") << "a whole score still stores as a double";
    EXPECT_EQ(tagOf(Keys::appTheme.name), "string");
    EXPECT_EQ(tagOf(Keys::fileTableCustomization.name), "bytes");
    EXPECT_EQ(tagOf(Keys::backupLastSuccessDate.name), "date");
    EXPECT_EQ(tagOf(list.name), "array");
    EXPECT_EQ(tagOf(map.name), "dict");

    Store reopened(path());
    // Read with find(), not get(), so that a lost value shows as absence instead of being covered
    // by a default.
    EXPECT_EQ(reopened.find(Keys::debugTableDragHitTest), true);
    EXPECT_EQ(reopened.find(Keys::apiServerPort), 8123);
    EXPECT_EQ(reopened.find(Keys::audioPlayVolume), 0.25);
    EXPECT_EQ(reopened.find(Keys::minSearchScore), 40.0);
    EXPECT_EQ(reopened.find(Keys::appTheme), QStringLiteral("Light"));
    EXPECT_EQ(reopened.find(Keys::fileTableCustomization), blob);
    EXPECT_EQ(reopened.find(Keys::backupLastSuccessDate), when);
    EXPECT_EQ(reopened.find(list), (QVariantList{qint64(1), QStringLiteral("a")}));
    EXPECT_EQ(reopened.find(map), (QVariantMap{{QStringLiteral("k"), true}}));
}

// A settings file as the app wrote it before the keys were gathered in one table: every value
// reads the same through the typed accessors, and a later write leaves the other entries as
// they were.
TEST_F(SettingsRegistry, AnExistingSettingsFileReadsTheSame) {
    // Besides known keys, the text holds someoneElsesKey, which isn't in the table, and a
    // minSearchScore of 45 without a decimal point, where the double tag decides the kind. Some
    // keys, such as Sidebar.isCollectionsExpanded, are absent, so defaults are seen next to stored
    // values.
    const QByteArray before = R"({
    "values": {
        "AudioPlayMute": {"bool": true},
        "AudioPlayVolume": {"double": 0.4},
        "Backup.Frequency": {"string": "weekly"},
        "Backup.KeepCount": {"int": 5},
        "Backup.LastSuccessDate": {"date": "2026-11-30T08:15:00.000Z"},
        "DAWInsertionEditorID": {"int": 12},
        "GlobalShortcut.insertIntoEditor": {"string": "null"},
        "Layout.listRowFraction": {"double": 0.6},
        "Layout.mainWindowGeometry": {"bytes": "AdnQywADAAA="},
        "Search.LastTarget": {"string": "name"},
        "Sidebar.isFoldersExpanded": {"bool": false},
        "SettingsSelectedTab": {"string": "advanced"},
        "Waveform.AutoplayOnSelection": {"bool": false},
        "apiServerPort": {"int": 50123},
        "appTheme": {"string": "System"},
        "audioIndexerBatchSize": {"int": 32},
        "focusSearchInAppShortcut": {"string": "{\"carbonKeyCode\":3,\"carbonModifiers\":768}"},
        "hasSeenWelcome": {"bool": true},
        "minSearchScore": {"double": 45},
        "someoneElsesKey": {"string": "kept"}
    }
}
)";
    // Must precede the store, which reads its file on construction.
    writeAll(path(), before);
    const nlohmann::json original = storedValues(path());
    {
        Store settings(path());
        // Shows that stored values win over registered ones: apiServerPort reads 50123 below, not
        // 44100, while isAPIServerEnabled, absent from the file, reads its registered false.
        settings.registerDefaults(Store::launchDefaults());
        EXPECT_EQ(settings.get(Keys::audioPlayMute), true);
        EXPECT_EQ(settings.get(Keys::audioPlayVolume), 0.4);
        EXPECT_EQ(settings.get(Keys::backupFrequency), QStringLiteral("weekly"));
        EXPECT_EQ(settings.get(Keys::backupKeepCount), 5);
        EXPECT_EQ(settings.find(Keys::backupLastSuccessDate), QDateTime(QDate(2026, 11, 30), QTime(8, 15), Qt::UTC));
        EXPECT_EQ(settings.find(Keys::dawInsertionEditorID), 12);
        EXPECT_EQ(settings.get(Keys::globalShortcutInsertIntoEditor), QStringLiteral("null"));
        EXPECT_EQ(settings.get(Keys::globalShortcutFocusSearch), QString());
        EXPECT_EQ(settings.get(Keys::layoutListRowFraction), 0.6);
        EXPECT_EQ(settings.get(Keys::layoutListColumnFraction), 0.75);
        EXPECT_EQ(settings.get(Keys::layoutMainWindowGeometry), QByteArray::fromBase64("AdnQywADAAA="));
        EXPECT_EQ(settings.get(Keys::searchLastTarget), QStringLiteral("name"));
        EXPECT_EQ(settings.get(Keys::sidebarIsFoldersExpanded), false);
        EXPECT_EQ(settings.get(Keys::sidebarIsCollectionsExpanded), true);
        EXPECT_EQ(settings.get(Keys::settingsSelectedTab), QStringLiteral("advanced"));
        EXPECT_EQ(settings.get(Keys::waveformAutoplayOnSelection), false);
        EXPECT_EQ(settings.get(Keys::apiServerPort), 50123);
        EXPECT_EQ(settings.get(Keys::isAPIServerEnabled), false);
        EXPECT_EQ(settings.get(Keys::appTheme), QStringLiteral("System"));
        EXPECT_EQ(settings.get(Keys::audioIndexerBatchSize), 32);
        EXPECT_EQ(settings.get(Keys::focusSearchInAppShortcut),
                  QStringLiteral("{\"carbonKeyCode\":3,\"carbonModifiers\":768}"));
        EXPECT_EQ(settings.get(Keys::hasSeenWelcome), true);
        EXPECT_EQ(settings.get(Keys::minSearchScore), 45.0);

        ASSERT_TRUE(settings.set(Keys::searchTokenConnection, QStringLiteral("or")));
    }
    nlohmann::json after = storedValues(path());
    EXPECT_EQ(after["Search.TokenConnection"], nlohmann::json::parse(R"({"string":"or"})"));
    // With the one new entry taken out, the rest must equal the snapshot, someoneElsesKey
    // included. nlohmann compares numbers by value, so 45 written back as 45.0 still matches.
    after.erase("Search.TokenConnection");
    EXPECT_EQ(after, original) << "a write through the registry rewrote other entries";
}

// --- Every key is spelled in the table only --------------------------------------------------

namespace {

struct Literal {
    QString text;
    int line;
};

// The string literals of a C++ source, comments left out (a comment may quote a key's name).
// Handles escapes, character literals and raw strings; good enough for our own sources.
std::vector<Literal> stringLiterals(const QString& source) {
    std::vector<Literal> found;
    int line = 1;
    const qsizetype n = source.size();
    // The branches move i as well as the loop does: one that consumes a token leaves i on the
    // token's last character, and ++i steps past it.
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = source[i];
        if (c == u'\n') { ++line; continue; }
        if (c == u'/' && i + 1 < n && source[i + 1] == u'/') {
            while (i < n && source[i] != u'\n') ++i;
            // Steps back so that the loop's ++i lands on the newline, which the first branch then
            // counts. If the search stops at index 3, i becomes 2 and the next round sees 3.
            --i;
            continue;
        }
        if (c == u'/' && i + 1 < n && source[i + 1] == u'*') {
            // Skips both opening characters first, so that the opening star can't also serve as
            // the closing one. The search counts newlines itself, because the branch for them
            // doesn't see these characters.
            i += 2;
            while (i + 1 < n && !(source[i] == u'*' && source[i + 1] == u'/')) line += source[i++] == u'\n';
            ++i;
            continue;
        }
        // Comes before the ordinary quote branch, since a raw string may hold quotes and
        // backslashes that have no special meaning there.
        if (c == u'R' && i + 1 < n && source[i + 1] == u'"' && (i == 0 || !source[i - 1].isLetterOrNumber())) {
            const qsizetype open = source.indexOf(u'(', i + 2);
            if (open < 0) break;
            // The delimiter sits between the quote and the bracket. For R"x(Backup.KeepCount)x" it
            // is x, so the close is )x" and a plain )" inside the text wouldn't end it.
            const QString close = u')' + source.mid(i + 2, open - i - 2) + u'"';
            const qsizetype end = source.indexOf(close, open + 1);
            if (end < 0) break;
            const QString text = source.mid(open + 1, end - open - 1);
            found.push_back({text, line});
            // Done after the push, so that the literal keeps its starting line. The jump below
            // passes over these newlines, so they must be counted here.
            line += int(text.count(u'\n'));
            i = end + close.size() - 1;
            continue;
        }
        // Strings and character literals share one path, with c as the closing mark, so '"' is
        // passed over without opening a string. An apostrophe after a digit is a separator, as in
        // 1'000, and opens nothing.
        if (c == u'"' || (c == u'\'' && !(i > 0 && source[i - 1].isDigit()))) {
            QString text;
            qsizetype j = i + 1;
            // A backslash is dropped and the character after it kept as it is, so an escaped quote
            // doesn't end the literal: "say \"hi\"" yields say "hi". Escapes aren't translated; \n
            // yields the letter n.
            for (; j < n && source[j] != c && source[j] != u'\n'; ++j) {
                if (source[j] == u'\\' && j + 1 < n) text += source[++j];
                else text += source[j];
            }
            if (c == u'"') found.push_back({text, line});
            i = j;
        }
    }
    return found;
}

// "file:line: text" for each literal that is a registered key's name.
QStringList keyLiterals(const QString& file, const QString& source) {
    QStringList hits;
    for (const Literal& literal : stringLiterals(source))
        if (Keys::find(literal.text)) hits << file + u':' + QString::number(literal.line) + QStringLiteral(": ") + literal.text;
    return hits;
}

} // namespace

TEST(SettingsKeyScan, FindsKeyLiteralsInCodeButNotInComments) {
    const QString source = QStringLiteral(
        "// reads \"appTheme\" from the store\n"
        "/* and \"Backup.Frequency\"\n   too */\n"
        "auto a = settings.stringValue(QStringLiteral(\"appTheme\"));\n"
        "auto b = R\"x(Backup.KeepCount)x\";\n"
        "auto c = \"say \\\"hi\\\"\"; char q = '\"'; int big = 1'000;\n"
        "auto d = u\"hasSeenWelcome\";\n"
        "auto e = \"appThemes\";\n");
    // The line numbers matter too: if the newline inside the block comment weren't counted,
    // appTheme would be reported at 3.
    EXPECT_EQ(keyLiterals(QStringLiteral("f.cpp"), source),
              (QStringList{QStringLiteral("f.cpp:4: appTheme"), QStringLiteral("f.cpp:5: Backup.KeepCount"),
                           QStringLiteral("f.cpp:7: hasSeenWelcome")}));
}

// A key spelled anywhere but in the table (also in the developer tools and benchmarks) could drift from it (a second spelling, another kind,
// another default); every reader and writer goes through SettingsKeys instead.
TEST(SettingsKeyScan, NoProductSourceSpellsAKeyOutsideTheTable) {
    const QString root = QStringLiteral(VESSA_SOURCE_DIR);
    // Subfolders are searched as well, but a new top-level folder goes unchecked until it is
    // listed. tests isn't listed, so test sources such as this one can spell keys out.
    const QStringList folders{"App",      "DataModels", "DesignSystem", "Extensions", "Features",
                              "Services", "sqliteVec",  "tools",        "bench"};
    QStringList files{root + QStringLiteral("/main.cpp")};
    for (const QString& folder : folders) {
        QDirIterator it(root + u'/' + folder, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) files << it.next();
    }
    // An empty scan would find no stray key and pass, so a wrong root has to be caught here.
    ASSERT_GT(files.size(), 100) << "the scan found no sources under " << root.toStdString();
    QStringList hits;
    for (const QString& file : files) {
        if (file.endsWith(QStringLiteral("/Extensions/SettingsKeys.h"))) continue;
        // Cuts the root and the slash after it: with root /src, /src/App/A.cpp is reported as
        // App/A.cpp.
        hits << keyLiterals(file.mid(root.size() + 1), QString::fromUtf8(readAll(file)));
    }
    EXPECT_TRUE(hits.isEmpty()) << "keys spelled outside Extensions/SettingsKeys.h:\n"
                                << hits.join(u'\n').toStdString();
}
