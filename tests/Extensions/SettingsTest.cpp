/*
 * Exercises the settings store through its untyped setter, its per-kind readers and the JSON it
 * writes. Stores are opened on files in temporary folders; an accepted change goes to memory and
 * at once to the file, and a second store on the same path shows what was kept. Other cases cover
 * bad content, refused values, failed writes, threads and the change signal. The SupportFolder
 * tests point XDG variables at temporary folders before they ask for a directory or the shared
 * store, since these places come from the environment.
 */
#include "Extensions/Settings.h"
#include "Extensions/VessaDirectory.h"
#include "tests/support/ScopedEnv.h"

#include <QDir>
#include <QFile>
#include <QPoint>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <thread>

using Store = vessa::Settings;
using vessa::VessaError;
using vessa::test::ScopedEnv;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

void writeAll(const QString& path, const QByteArray& data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// Bad text gives a discarded value instead of an exception, so a broken file shows as a failed
// comparison.
nlohmann::json readJson(const QString& path) { return nlohmann::json::parse(readAll(path).toStdString(), nullptr, false); }

// The fixture takes the name Settings, which is why the class under test goes by Store here.
class Settings : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("settings.json")); }
};

// A value of every kind, nested ones holding mixed kinds, and the corners of each kind.
QVariantMap everyKind() {
    // Used again inside a list and a map below, so its four kinds are tested at depth too. Among
    // the entries, 9007199254740993 is 2^53 + 1, which would come back as 9007199254740992 if
    // integers passed through a double, and 5e-324 is the smallest positive double. Binary values
    // are given a length because a zero byte would end a C string.
    QVariantMap inner{{"flag", true}, {"count", 3}, {"ratio", 0.5}, {"bytes", QByteArray("\x01\x02", 2)}};
    return {
        {"bool.true", true},
        {"bool.false", false},
        {"int.zero", 0},
        {"int.negative", -42},
        {"int.max", std::numeric_limits<qint64>::max()},
        {"int.min", std::numeric_limits<qint64>::min()},
        {"int.pastDoublePrecision", qint64(9007199254740993)},
        {"double.tenth", 0.1},
        {"double.integral", 2.0},
        {"double.tiny", 5e-324},
        {"string.empty", QString()},
        {"string.text", QStringLiteral("Door \"Slam\" 爆炸 \\ é")},
        {"bytes.binary", QByteArray("a\0b\xff", 4)},
        {"bytes.empty", QByteArray()},
        {"date.ms", QDateTime(QDate(2026, 12, 15), QTime(22, 34, 2, 123), Qt::UTC)},
        {"array.empty", QVariantList()},
        {"array.mixed", QVariantList{1, 1.0, "1", true, QVariantList{QByteArray("x")}, inner}},
        {"dict.empty", QVariantMap()},
        {"dict.nested", QVariantMap{{"inner", inner}, {"list", QVariantList{"a", 2}}}},
    };
}

} // namespace

TEST_F(Settings, KeepsEveryKindAcrossAReopen) {
    const QVariantMap values = everyKind();
    {
        Store settings(path());
        for (auto it = values.begin(); it != values.end(); ++it) ASSERT_TRUE(settings.setValue(it.key(), it.value()));
    }
    Store reopened(path());
    for (auto it = values.begin(); it != values.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QVariant back = reopened.value(it.key());
        // The JSON form compares kinds as well as values: 1 and 1.0 stay apart.
        Store probe(dir.filePath("probe.json"));
        // The original and the value read back go through the same writer into one scratch file.
        // The next round overwrites both names.
        ASSERT_TRUE(probe.setValue("a", it.value()));
        ASSERT_TRUE(probe.setValue("b", back));
        const nlohmann::json file = readJson(probe.filePath())["values"];
        EXPECT_EQ(file["a"], file["b"]);
    }
    EXPECT_EQ(reopened.intValue("int.max"), std::numeric_limits<qint64>::max());
    EXPECT_EQ(reopened.intValue("int.min"), std::numeric_limits<qint64>::min());
    EXPECT_EQ(reopened.intValue("int.pastDoublePrecision"), qint64(9007199254740993));
    EXPECT_EQ(reopened.doubleValue("double.tenth"), 0.1);
    EXPECT_EQ(reopened.doubleValue("double.tiny"), 5e-324);
    EXPECT_EQ(reopened.boolValue("bool.false"), false);
    EXPECT_EQ(reopened.stringValue("string.text"), QStringLiteral("Door \"Slam\" 爆炸 \\ é"));
    EXPECT_EQ(reopened.stringValue("string.empty"), QString());
    EXPECT_EQ(reopened.bytesValue("bytes.binary"), QByteArray("a\0b\xff", 4));
    EXPECT_EQ(reopened.dateValue("date.ms"), QDateTime(QDate(2026, 12, 15), QTime(22, 34, 2, 123), Qt::UTC));
    const QVariantList mixed = *reopened.arrayValue("array.mixed");
    ASSERT_EQ(mixed.size(), 6);
    // The list was built with a plain int; integers come back as 64-bit.
    EXPECT_EQ(mixed[0].metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(mixed[1].metaType().id(), QMetaType::Double);
    EXPECT_EQ(mixed[2].metaType().id(), QMetaType::QString);
    EXPECT_EQ(mixed[3].metaType().id(), QMetaType::Bool);
    EXPECT_EQ(mixed[5].toMap()["bytes"].toByteArray(), QByteArray("\x01\x02", 2));
    EXPECT_EQ(reopened.dictValue("dict.nested")->value("list").toList().value(1).toLongLong(), 2);
}

TEST_F(Settings, FileTagsEachValueWithItsKind) {
    Store settings(path());
    ASSERT_TRUE(settings.setValue("Backup.Frequency", "daily"));
    // Written at once, without closing the store.
    EXPECT_EQ(readJson(path()), nlohmann::json::parse(R"({"values":{"Backup.Frequency":{"string":"daily"}}})"));

    ASSERT_TRUE(settings.setValue("n", 7));
    ASSERT_TRUE(settings.setValue("when", QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC)));
    ASSERT_TRUE(settings.setValue("raw", QByteArray("hi")));
    // Other Qt types fold into the stored kinds: a string list becomes an array whose elements
    // carry tags of their own, a hash becomes a dict, unsigned becomes int and float becomes
    // double.
    ASSERT_TRUE(settings.setValue("list", QStringList{"a"}));
    ASSERT_TRUE(settings.setValue("hash", QVariantHash{{"a", 1u}}));
    ASSERT_TRUE(settings.setValue("small", float(0.5)));
    nlohmann::json values = readJson(path())["values"];
    EXPECT_EQ(values["n"], nlohmann::json::parse(R"({"int":7})"));
    // Milliseconds are padded to three digits, 6 as .006, and Z marks UTC.
    EXPECT_EQ(values["when"], nlohmann::json::parse(R"({"date":"2026-01-02T03:04:05.006Z"})"));
    EXPECT_EQ(values["raw"], nlohmann::json::parse(R"({"bytes":"aGk="})"));
    EXPECT_EQ(values["list"], nlohmann::json::parse(R"({"array":[{"string":"a"}]})"));
    EXPECT_EQ(values["hash"], nlohmann::json::parse(R"({"dict":{"a":{"int":1}}})"));
    EXPECT_EQ(values["small"], nlohmann::json::parse(R"({"double":0.5})"));
}

TEST_F(Settings, ValueOfAnotherKindReadsAsAbsent) {
    // The first four entries are sound, real included, whose 5 has no decimal point but a double
    // tag. The others break a rule: content that doesn't fit the tag, two tags, an unknown one or
    // none. badInside shows that one bad element discards its whole array.
    writeAll(path(), R"({"values":{
        "text": {"string": "5"},
        "number": {"int": 5},
        "real": {"double": 5},
        "flag": {"bool": true},
        "fakeInt": {"int": "5"},
        "fakeBool": {"bool": 1},
        "halfInt": {"int": 2.5},
        "badBytes": {"bytes": "***"},
        "badDate": {"date": "yesterday"},
        "twoTags": {"int": 1, "string": "1"},
        "unknownTag": {"url": "file:///"},
        "untagged": 5,
        "badInside": {"array": [{"int": 1}, {"int": "x"}]}
    }})");
    // Capture starts before the store is built, because the constructor reads the file and prints
    // the warning.
    testing::internal::CaptureStdout();
    Store settings(path());
    const std::string warnings = testing::internal::GetCapturedStdout();
    EXPECT_NE(warnings.find("⚠️"), std::string::npos);

    EXPECT_EQ(settings.stringValue("text"), "5");
    EXPECT_EQ(settings.intValue("text"), std::nullopt);
    EXPECT_EQ(settings.intValue("number"), 5);
    EXPECT_EQ(settings.doubleValue("number"), std::nullopt);
    EXPECT_EQ(settings.boolValue("number"), std::nullopt);
    EXPECT_EQ(settings.doubleValue("real"), 5.0);
    EXPECT_EQ(settings.intValue("real"), std::nullopt);
    EXPECT_EQ(settings.stringValue("flag"), std::nullopt);
    EXPECT_EQ(settings.boolValue("flag"), true);
    // persistentValue() asks for no kind, so an invalid result means that the entry was dropped on
    // reading, not just asked for as the wrong type.
    for (const char* key : {"fakeInt", "fakeBool", "halfInt", "badBytes", "badDate", "twoTags", "unknownTag",
                            "untagged", "badInside"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(settings.persistentValue(key).isValid());
    }

    // A stored value of the wrong kind gives way to a registered default of the asked kind.
    settings.registerDefaults({{"text", 9}, {"flag", "yes"}});
    EXPECT_EQ(settings.intValue("text"), 9);
    EXPECT_EQ(settings.stringValue("text"), "5");
    EXPECT_EQ(settings.stringValue("flag"), "yes");
    // With no kind asked for, the stored true stands; the registered "yes" shows to a reader of
    // strings.
    EXPECT_EQ(settings.value("flag"), QVariant(true));
}

TEST_F(Settings, RegisteredDefaultsStayInMemory) {
    Store settings(path());
    settings.registerDefaults({{"Waveform.AutoplayOnSelection", true}, {"apiServerPort", 8080}});
    settings.registerDefaults({{"apiServerPort", 9090}}); // merges, the later registration wins
    EXPECT_EQ(settings.boolValue("Waveform.AutoplayOnSelection"), true);
    EXPECT_EQ(settings.intValue("apiServerPort"), 9090);
    EXPECT_EQ(settings.value("apiServerPort").metaType().id(), QMetaType::LongLong);
    EXPECT_FALSE(settings.persistentValue("apiServerPort").isValid());
    EXPECT_FALSE(QFile::exists(path()));

    ASSERT_TRUE(settings.setValue("apiServerPort", 7000));
    ASSERT_TRUE(settings.setValue("other", 1));
    EXPECT_EQ(settings.persistentValue("apiServerPort"), QVariant(qint64(7000)));
    nlohmann::json values = readJson(path())["values"];
    EXPECT_FALSE(values.contains("Waveform.AutoplayOnSelection"));

    ASSERT_TRUE(settings.remove("apiServerPort"));
    // Removing the stored 7000 uncovers the later of the two registrations.
    EXPECT_EQ(settings.intValue("apiServerPort"), 9090);
    Store reopened(path());
    // Defaults belong to the store object they were registered with; a new one on the same file
    // knows nothing of them.
    EXPECT_FALSE(reopened.value("Waveform.AutoplayOnSelection").isValid());
    EXPECT_FALSE(reopened.value("apiServerPort").isValid());
}

TEST_F(Settings, CorruptFileIsKeptAsideAndTheStoreStartsEmpty) {
    // In order: text that isn't JSON, an object with its last brace cut off, a list at the top, a
    // "values" that is no object, and an empty file.
    const QByteArray cases[] = {"junk", "{\"values\":{\"a\":{\"int\":1}}", "[1,2,3]", "{\"values\":3}", ""};
    for (const QByteArray& content : cases) {
        SCOPED_TRACE(content.toStdString());
        // A new folder for each case, so that exactly one kept file can be expected below.
        QTemporaryDir local;
        const QString file = local.filePath("settings.json");
        writeAll(file, content);

        testing::internal::CaptureStdout();
        Store settings(file);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.rfind("⚠️ ", 0), 0u) << out;

        const QStringList kept = QDir(local.path()).entryList({"settings.json.corrupt-*"}, QDir::Files);
        ASSERT_EQ(kept.size(), 1);
        EXPECT_TRUE(QRegularExpression("^settings\\.json\\.corrupt-\\d{10,}$").match(kept[0]).hasMatch()) << kept[0].toStdString();
        EXPECT_EQ(readAll(local.filePath(kept[0])), content);
        EXPECT_FALSE(settings.persistentValue("a").isValid());

        // The next change writes a fresh file and leaves the kept one alone.
        ASSERT_TRUE(settings.setValue("a", 2));
        EXPECT_EQ(Store(file).intValue("a"), 2);
        EXPECT_EQ(readAll(local.filePath(kept[0])), content);
    }
}

TEST_F(Settings, RefusesValuesTheFileCannotHold) {
    Store settings(path());
    ASSERT_TRUE(settings.setValue("keep", 1));
    const QByteArray before = readAll(path());
    // Created after the one accepted write, so its count covers the refusals alone.
    QSignalSpy changed(&settings, &Store::valueChanged);
    // NaN and infinity have no JSON number, QPoint has no kind and the date is invalid. The
    // largest qulonglong, 18446744073709551615, lies past the qint64 limit of 9223372036854775807.
    // An unfit element makes the list or map around it unfit as well; an invalid QVariant is
    // refused there, though at the top level it removes the key.
    const QVariant refused[] = {
        std::nan(""),
        std::numeric_limits<double>::infinity(),
        QVariant(QPoint(1, 2)),
        QVariant(QDateTime()),
        QVariant(std::numeric_limits<qulonglong>::max()),
        QVariantList{1, std::nan("")},
        QVariantMap{{"inner", QVariantList{QVariant()}}},
    };
    for (const QVariant& value : refused) {
        SCOPED_TRACE(value.typeName());
        auto result = settings.setValue("keep", value);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().is(VessaError::Kind::invalidArgument));
    }
    // A refusal leaves both memory and file as they were, unlike a failed write, which keeps the
    // new value in memory.
    EXPECT_EQ(settings.intValue("keep"), 1);
    EXPECT_EQ(readAll(path()), before);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(Settings, SignalsEachChangeOnce) {
    Store settings(path());
    QSignalSpy changed(&settings, &Store::valueChanged);
    ASSERT_TRUE(settings.setValue("k", 1));
    ASSERT_TRUE(settings.setValue("k", 1)); // unchanged: no signal
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), "k");

    // Another kind is another value, even where QVariant compares them equal.
    ASSERT_TRUE(settings.setValue("k", 1.0));
    EXPECT_EQ(changed.count(), 2);
    // A fresh store reads the file, which shows that the change of kind was saved and not just
    // signalled.
    EXPECT_EQ(Store(path()).doubleValue("k"), 1.0);
    EXPECT_EQ(Store(path()).intValue("k"), std::nullopt);

    ASSERT_TRUE(settings.setValue("k", QVariant())); // an invalid value removes the key
    EXPECT_EQ(changed.count(), 3);
    ASSERT_TRUE(settings.remove("k"));               // nothing stored: no signal
    EXPECT_EQ(changed.count(), 3);
    EXPECT_FALSE(readJson(path())["values"].contains("k"));
}

TEST_F(Settings, ReportsAFileThatCannotBeWritten) {
    // The settings folder's place is taken by a plain file: neither mkpath nor QSaveFile can work.
    writeAll(dir.filePath("blocker"), "x");
    Store settings(dir.filePath("blocker/settings.json"));
    testing::internal::CaptureStdout();
    auto result = settings.setValue("k", "v");
    // Ends the capture so that later test output is printed again; the text itself isn't checked.
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is(VessaError::Kind::io));
    EXPECT_EQ(settings.stringValue("k"), "v"); // still in effect for this run
    EXPECT_EQ(readAll(dir.filePath("blocker")), "x");
}

TEST_F(Settings, ChangesFromSeveralThreadsAllReachTheFile) {
    Store settings(path());
    std::vector<std::thread> threads;
    // The keys differ by thread, so the 4 × 50 = 200 writes don't compete for one value and the
    // outcome doesn't depend on their order. What this can expose is a save that loses another
    // thread's entry.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                const QString key = QStringLiteral("t%1.k%2").arg(t).arg(i);
                (void)settings.setValue(key, i);
                (void)settings.intValue(key);
            }
        });
    // A std::thread must be joined before it is destroyed, and the file is complete only once all
    // four are done.
    for (auto& thread : threads) thread.join();
    Store reopened(path());
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 50; ++i) EXPECT_EQ(reopened.intValue(QStringLiteral("t%1.k%2").arg(t).arg(i)), i);
}

TEST(SupportFolder, RecreatedAfterDeletion) {
    QTemporaryDir data, cache;
    ScopedEnv dataHome("XDG_DATA_HOME", QFile::encodeName(data.path()));
    ScopedEnv cacheHome("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    const QString support = vessa::VessaDirectory::appSupportDirectory();
    EXPECT_EQ(support, data.filePath("Vessa"));
    EXPECT_TRUE(QFileInfo(support).isDir());
    ASSERT_TRUE(QDir(support).removeRecursively());
    // Takes the parent away too, so the next call has two levels to create, although it already
    // made the folder once in this process.
    ASSERT_TRUE(QDir(data.path()).removeRecursively());
    EXPECT_EQ(vessa::VessaDirectory::appSupportDirectory(), support);
    EXPECT_TRUE(QFileInfo(support).isDir()); // with its missing parents

    const QString caches = vessa::VessaDirectory::cacheDirectory();
    EXPECT_EQ(caches, cache.filePath("Vessa"));
    EXPECT_TRUE(QFileInfo(caches).isDir());
}

TEST(SupportFolder, PersistentUserDefaultIgnoresRegisteredDefaults) {
    // The only test that touches the shared store: it must live in a temporary config folder.
    QTemporaryDir config;
    ScopedEnv configHome("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    Store& shared = Store::shared();
    // Protects the user's own settings: if the shared store lay elsewhere, the test stops here,
    // before it writes.
    ASSERT_EQ(shared.filePath(), config.filePath("Vessa/settings.json"));

    shared.registerDefaults({{"hasSeenWelcome", false}});
    EXPECT_FALSE(vessa::VessaDirectory::persistentUserDefault("hasSeenWelcome").isValid());
    EXPECT_FALSE(vessa::VessaDirectory::persistentUserDefault("neverSet").isValid());
    ASSERT_TRUE(shared.setValue("hasSeenWelcome", true));
    EXPECT_EQ(vessa::VessaDirectory::persistentUserDefault("hasSeenWelcome"), QVariant(true));
    EXPECT_EQ(Store(shared.filePath()).boolValue("hasSeenWelcome"), true);
}
