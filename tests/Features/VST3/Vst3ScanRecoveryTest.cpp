// A scan through the real Lumbra over real bundles that crash (SIGSEGV on the factory query,
// abort on load) or hang: every good plug-in after them is found, the bad ones are cached as
// failed with their reason, and a rescan retries only those.
#include "tests/Features/VST3/Vst3AppSupport.h"

#include "Features/VST3/VST3ScanCache.h"
#include "Features/VST3/VST3Signature.h"

#include <QFileInfo>
#include <QSignalSpy>

#include <nlohmann/json.hpp>

#include <cstdlib>

using namespace vessa;
using namespace vst3app;

namespace {

const QString kMixed = fixtures("scan-mixed");

QString bundle(const QString& name) { return kMixed + "/" + name + ".vst3"; }

// The real Lumbra behind a script that notes each run's arguments, one line per run.
QString loggingLumbra(const Scratch& s) {
    return s.script("printf '%s\\n' \"$*\" >> '" + s.path("args").toUtf8() + "'\nexec '" LUMBRA_EXE "' \"$@\"\n");
}

QStringList runArguments(const Scratch& s) {
    QFile file(s.path("args"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

QStringList bundles(const QStringList& names) {
    QStringList paths;
    for (const QString& name : names) paths << bundle(name);
    return paths;
}

QStringList failedPaths(const QList<VST3FailedBundle>& failed) {
    QStringList paths;
    for (const auto& f : failed) paths << f.bundlePath;
    return paths;
}

VST3Manager::Options mixedOptions(Scratch& s) {
    auto options = s.options(loggingLumbra(s));
    options.folders = {kMixed};
    options.idleLimit = std::chrono::milliseconds(500);
    options.totalLimit = std::chrono::milliseconds(10000);
    return options;
}

// The environment variable that makes the Hotel fixture stop crashing, for one scope.
struct FlakyWorks {
    FlakyWorks() { qputenv("MINI_FLAKY_WORKS", "1"); }
    ~FlakyWorks() { qunsetenv("MINI_FLAKY_WORKS"); }
};

const QString kSegv = QStringLiteral("crashed the scanner (SIGSEGV)");
const QString kAbort = QStringLiteral("crashed the scanner (SIGABRT)");
const QString kHang = QStringLiteral("hung the scanner (no answer for 0.5 s)");

} // namespace

TEST(VST3ScanRecovery, BadBundlesAreFailedWithTheirReasonAndEveryGoodOneIsFound) {
    Scratch s;
    VST3Manager manager(mixedOptions(s));
    ASSERT_TRUE(finish(manager.scan()));
    EXPECT_EQ(names(manager.effects()), QStringList({"Alpha.vst3", "Charlie.vst3", "Foxtrot.vst3", "India.vst3"}));
    const QList<VST3FailedBundle> expected{{bundle("Bravo"), kSegv}, {bundle("Delta"), kHang},
                                           {bundle("Golf"), kAbort}, {bundle("Hotel"), kSegv}};
    EXPECT_EQ(manager.failedBundles(), expected);
    // Each new run is given just the bundles the crashed one had not reached.
    EXPECT_EQ(runArguments(s), QStringList({kMixed, bundles({"Charlie", "Delta", "Foxtrot", "Golf", "Hotel", "India"}).join(' '),
                                            bundles({"Foxtrot", "Golf", "Hotel", "India"}).join(' '),
                                            bundles({"Hotel", "India"}).join(' '), bundle("India")}));

    const auto cached = VST3ScanCache(s.cachePath()).read();
    ASSERT_TRUE(cached);
    EXPECT_TRUE(cached->complete);
    EXPECT_EQ(cached->failed, expected);
    EXPECT_EQ(cached->effects.size(), 4);
    EXPECT_EQ(cached->signature, directorySignature({kMixed}));

    // The list is complete: a scan of unchanged bundles starts no scanner and keeps the failures,
    // and so does the next run of the app filling its list from the cache.
    ASSERT_TRUE(finish(manager.scan()));
    EXPECT_EQ(s.runs(), 5);
    EXPECT_EQ(manager.failedBundles(), expected);
    VST3Manager later(mixedOptions(s));
    later.loadCachedEffects();
    EXPECT_EQ(later.failedBundles(), expected);
    EXPECT_EQ(later.effects(), manager.effects());
}

TEST(VST3ScanRecovery, RescanRetriesOnlyTheFailedBundlesAndKeepsTheOthers) {
    Scratch s;
    VST3Manager manager(mixedOptions(s));
    ASSERT_TRUE(finish(manager.scan()));
    ASSERT_EQ(manager.failedBundles().size(), 4);
    const QList<VST3Effect> before = manager.effects();
    QFile::remove(s.path("args"));

    const FlakyWorks fixed;
    QSignalSpy failedChanged(&manager, &VST3Manager::failedBundlesChanged);
    const auto future = manager.rescanFailed();
    EXPECT_TRUE(manager.isScanning());
    EXPECT_TRUE(manager.rescanFailed().isFinished());  // one at a time
    ASSERT_TRUE(finish(future));
    EXPECT_FALSE(manager.isScanning());
    EXPECT_EQ(runArguments(s), QStringList({bundles({"Bravo", "Delta", "Golf", "Hotel"}).join(' '),
                                            bundles({"Delta", "Golf", "Hotel"}).join(' '),
                                            bundles({"Golf", "Hotel"}).join(' '), bundle("Hotel")}));
    EXPECT_EQ(names(manager.effects()),
              QStringList({"Alpha.vst3", "Charlie.vst3", "Foxtrot.vst3", "Hotel.vst3", "India.vst3"}));
    for (const VST3Effect& effect : before) EXPECT_TRUE(manager.effects().contains(effect)) << effect.name.toStdString();
    EXPECT_EQ(failedPaths(manager.failedBundles()), bundles({"Bravo", "Delta", "Golf"}));
    EXPECT_EQ(failedChanged.count(), 1);

    const auto cached = VST3ScanCache(s.cachePath()).read();
    ASSERT_TRUE(cached);
    EXPECT_TRUE(cached->complete);
    EXPECT_EQ(failedPaths(cached->failed), bundles({"Bravo", "Delta", "Golf"}));
    EXPECT_EQ(cached->effects.size(), 5);
}

TEST(VST3ScanRecovery, RescanAfterTheBundlesChangedScansThemAll) {
    Scratch s;
    VST3Manager manager(mixedOptions(s));
    ASSERT_TRUE(finish(manager.scan()));
    ASSERT_EQ(s.runs(), 5);
    // The cache was made for other bundles: the retry is a whole scan.
    const auto cached = VST3ScanCache(s.cachePath()).read();
    ASSERT_TRUE(cached);
    VST3ScanCache(s.cachePath()).write({cached->effects, QStringLiteral("other bundles"), true, cached->failed});
    QFile::remove(s.path("args"));
    ASSERT_TRUE(finish(manager.rescanFailed()));
    ASSERT_FALSE(runArguments(s).isEmpty());
    EXPECT_EQ(runArguments(s).first(), kMixed);
    EXPECT_EQ(manager.failedBundles().size(), 4);
}

TEST(VST3ScanRecovery, TheRunThatEndsOnABundleLosesThatBundlesEffectsAndSaysHowItEnded) {
    struct Row {
        const char* what;
        QByteArray after;
        QString reason;
    };
    const Row rows[] = {
        {"an exit", "exit 3\n", QStringLiteral("ended the scanner (exit status 3)")},
        {"an abort", "kill -ABRT $$\n", kAbort},
        {"silence", "exec sleep 30\n", kHang},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Scratch s;
        const QByteArray output = "{\"event\":\"bundle\",\"bundlePath\":\"/p/Good.vst3\"}\n" + effectLine("Good") +
                                  "{\"event\":\"bundle\",\"bundlePath\":\"/p/Bad.vst3\"}\n" + effectLine("Bad");
        const auto result = VST3Manager::runHelperScan(s.options(s.printing(output, row.after)));
        ASSERT_TRUE(result);
        EXPECT_EQ(names(result->effects), QStringList({"Good"}));
        EXPECT_EQ(result->failed, (QList<VST3FailedBundle>{{"/p/Bad.vst3", row.reason}}));
        // The plug-in folder has no bundle it had not reached, so the scan is complete.
        EXPECT_TRUE(result->complete);
        EXPECT_EQ(s.runs(), 1);
    }
}

TEST(VST3ScanRecovery, TheCacheKeepsFailedBundlesAndReadsOlderFilesWithoutThem) {
    Scratch s;
    const LumbraResult written{{VST3Effect{"/p/A.vst3|AB", "AB", "A", "", "/p/A.vst3", ""}}, "sig", true,
                               {{"/p/B.vst3", kSegv}, {"/p/C.vst3", kHang}}};
    VST3ScanCache(s.cachePath()).write(written);
    EXPECT_EQ(VST3ScanCache(s.cachePath()).read(), written);

    QFile file(s.cachePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    using Json = nlohmann::json;
    const Json whole = Json::parse(file.readAll().toStdString());
    file.close();
    const auto readWith = [&](const std::optional<Json>& failed) {
        Json copy = whole;
        if (failed) copy["failed"] = *failed;
        else copy.erase("failed");
        QFile out(s.cachePath());
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray::fromStdString(copy.dump(4)));
        out.close();
        return VST3ScanCache(s.cachePath()).read();
    };
    const auto old = readWith(std::nullopt);
    ASSERT_TRUE(old);
    EXPECT_TRUE(old->failed.isEmpty());
    EXPECT_EQ(old->effects, written.effects);
    EXPECT_FALSE(readWith(Json("none")));
    EXPECT_FALSE(readWith(Json::array({Json{{"bundlePath", "/p/B.vst3"}}})));
    EXPECT_FALSE(readWith(Json::array({Json{{"bundlePath", 4}, {"reason", "x"}}})));
}

TEST(VST3ScanRecovery, BadBundlesAmongTheRealZamPluginsHideNoneOfThem) {
    const QDir zam("/usr/lib/vst3");
    if (!QFileInfo::exists(zam.filePath("ZamDelay.vst3"))) GTEST_SKIP() << "zam-plugins is not installed";
    Scratch s;
    // The installed bundles, with a crashing, a hanging and an aborting one sorted in between.
    const QStringList installed = zam.entryList({"*.vst3"}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : installed) ASSERT_TRUE(QFile::link(zam.filePath(name), s.pluginFolder() + "/" + name));
    const std::pair<QString, QString> bad[] = {{"ZamComa.vst3", "Bravo"}, {"ZamF.vst3", "Delta"}, {"ZaMb.vst3", "Golf"}};
    for (const auto& [link, target] : bad) ASSERT_TRUE(QFile::link(bundle(target), s.pluginFolder() + "/" + link));
    auto options = s.options(QStringLiteral(LUMBRA_EXE));
    // The real convolution reverb loads its impulse before it answers: on a busy two-core machine
    // that took over 2 s, so the hang limit leaves it room (the planted hang still trips it).
    options.idleLimit = std::chrono::milliseconds(6000);
    options.totalLimit = std::chrono::milliseconds(120000);
    VST3Manager manager(options);
    ASSERT_TRUE(finish(manager.scan(), 120000));
    EXPECT_EQ(manager.effects().size(), installed.size());
    EXPECT_TRUE(names(manager.effects()).contains("ZamDelay"));
    EXPECT_EQ(failedPaths(manager.failedBundles()),
              QStringList({s.pluginFolder() + "/ZaMb.vst3", s.pluginFolder() + "/ZamComa.vst3", s.pluginFolder() + "/ZamF.vst3"}));
}
