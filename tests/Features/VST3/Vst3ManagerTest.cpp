// VST3Manager's scan through fake scanner scripts (written here, at test time), its limits, the
// cache round trip, the in-process fallback on the fixture bundles, and how a new list is applied.
#include "tests/Features/VST3/Vst3AppSupport.h"

#include "Features/VST3/VST3ScanCache.h"
#include "Features/VST3/VST3Signature.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <nlohmann/json.hpp>
#include <QFileInfo>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vessa;
using namespace vst3app;

namespace {

// Runs `fn` with our stderr sent to /dev/null (a flooding child inherits it).
template <class F>
auto withQuietStderr(F fn) {
    // Text still buffered in the stream goes out before the switch, or it would end up in
    // /dev/null.
    fflush(stderr);
    const int saved = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    // The descriptor is replaced, not the stdio stream, because a child process inherits
    // descriptors.
    dup2(null, 2);
    close(null);
    auto result = fn();
    // Flushed again before the restore, so that what `fn` left in the buffer does not appear on
    // the real stderr.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    return result;
}

// A killed child whose new parent never reaps it (a container's init may not) stays a zombie:
// that counts as ended.
bool processAlive(pid_t pid) {
    // Signal 0 delivers nothing; it only asks whether the pid exists. A zombie still passes, which
    // is why its state is read next.
    if (kill(pid, 0) != 0) return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    // The process name stands in parentheses and may itself contain spaces or a ')', so the last
    // one is searched for. The state letter follows one space later: in "12 (a) b) Z 1" that is
    // the Z two places after the last ')'.
    const qsizetype close = line.lastIndexOf(')');
    // A line that cannot be taken apart counts as alive, so a test waiting for the end fails
    // rather than passing by mistake.
    return close < 0 || close + 2 >= line.size() || line.at(close + 2) != 'Z';
}

pid_t readPid(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    // Text that is not a number gives 0, the same as a missing file. Callers must check for a
    // value above 0 first, since kill with pid 0 addresses the caller's own process group.
    return pid_t(f.readAll().trimmed().toInt());
}

} // namespace

TEST(VST3Manager, ThreeEffectsAndDoneAreSortedAppliedAndCachedComplete) {
    Scratch s;
    // The effects are printed out of order and in mixed case. A plain byte order would put "air"
    // last, so the expected order below also shows that case is ignored.
    VST3Manager manager(s.options(s.printing(effectLine("Crush") + effectLine("air") + effectLine("Bass") + kDoneLine)));
    QSignalSpy scanning(&manager, &VST3Manager::isScanningChanged);
    const auto future = manager.scan();
    // The flag is already set when scan returns, before the event loop has run.
    EXPECT_TRUE(manager.isScanning());
    ASSERT_TRUE(finish(future));
    EXPECT_FALSE(manager.isScanning());
    EXPECT_TRUE(manager.hasScannedBefore());
    EXPECT_EQ(names(manager.effects()), QStringList({"air", "Bass", "Crush"}));
    // An id is the bundle path, a '|' and the class id, which keeps several classes in one bundle
    // apart.
    EXPECT_EQ(manager.effects()[0].id, "/p/air.vst3|" + manager.effects()[0].classID);
    EXPECT_EQ(manager.effects()[0].vendor, "V");
    EXPECT_EQ(manager.effects()[0].subCategories, "Fx");
    // One signal for the start and one for the end.
    EXPECT_EQ(scanning.count(), 2);

    const auto cached = VST3ScanCache(s.cachePath()).read();
    ASSERT_TRUE(cached);
    EXPECT_TRUE(cached->complete);
    // The cache stores the signature of the folders that were scanned; a later scan compares it to
    // decide whether the list is still current.
    EXPECT_EQ(cached->signature, directorySignature({s.pluginFolder()}));
    EXPECT_EQ(cached->effects.size(), 3);
}

TEST(VST3Manager, OutputLinesThatDoNotDescribeAnEffectAreIgnored) {
    const QByteArray good = effectLine("Good");
    struct Row {
        const char* what;
        QByteArray output;
        QStringList names;
        bool complete;
    };
    // A name this long is far larger than a pipe's buffer, so the line arrives in many pieces that
    // have to be joined before parsing.
    const QByteArray tenMegabytes = "{\"event\":\"effect\",\"bundlePath\":\"/p/L.vst3\",\"classID\":\"AB\",\"name\":\"" +
                                    QByteArray(10 * 1024 * 1024, 'n') + "\"}\n";
    // In most rows a bad line comes before a good one, to show that it is dropped alone and
    // parsing goes on. A missing name is accepted as empty, but a name of the wrong type drops the
    // line. Invalid UTF-8 becomes U+FFFD in a name, while in a bundle path it drops the effect.
    // The unfinished line after the done line is not taken, and without a done line the effects
    // are kept but the result is incomplete.
    const Row rows[] = {
        {"effect without classID", "{\"event\":\"effect\",\"bundlePath\":\"/p/X.vst3\",\"name\":\"X\"}\n" + good + kDoneLine,
         {"Good"}, true},
        {"effect without bundlePath", "{\"event\":\"effect\",\"classID\":\"AB\",\"name\":\"X\"}\n" + good + kDoneLine, {"Good"}, true},
        {"not JSON", "effect: Bad\n" + good + kDoneLine, {"Good"}, true},
        {"a JSON array", "[\"event\",\"effect\"]\n" + good + kDoneLine, {"Good"}, true},
        {"a number for classID", "{\"event\":\"effect\",\"bundlePath\":\"/p/X.vst3\",\"classID\":7,\"name\":\"X\"}\n" + good + kDoneLine,
         {"Good"}, true},
        {"a number for the name", "{\"event\":\"effect\",\"bundlePath\":\"/p/X.vst3\",\"classID\":\"AB\",\"name\":[1]}\n" + good + kDoneLine,
         {"Good"}, true},
        {"a NUL byte", (QByteArray("{\"event\":\"effect\",\"bundlePath\":\"/p/X.vst3\",\"classID\":\"A") + '\0' + "B\",\"name\":\"X\"}\n") + good + kDoneLine,
         {"Good"}, true},
        {"no final line feed", good + kDoneLine + effectLine("Late").chopped(1), {"Good"}, true},
        {"no done line", good, {"Good"}, false},
        {"missing name and vendor", "{\"event\":\"effect\",\"bundlePath\":\"/p/X.vst3\",\"classID\":\"AB\"}\n" + kDoneLine, {""}, true},
        {"invalid UTF-8 in a name", "{\"event\":\"effect\",\"bundlePath\":\"/p/X.vst3\",\"classID\":\"AB\",\"name\":\"X\xff\"}\n" + kDoneLine,
         {QStringLiteral("X\uFFFD")}, true},
        {"invalid UTF-8 in a bundle path", "{\"event\":\"effect\",\"bundlePath\":\"/p/\xffX.vst3\",\"classID\":\"AB\",\"name\":\"X\"}\n" + good + kDoneLine,
         {"Good"}, true},
        {"a 10 MB line", tenMegabytes + good + kDoneLine, {QString(10 * 1024 * 1024, 'n'), "Good"}, true},
        {"an unknown event", "{\"event\":\"progress\"}\n" + good + kDoneLine, {"Good"}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Scratch s;
        // These rows test parsing, not the limits: a loaded machine may take a while to write 10 MB.
        auto options = s.options(s.printing(row.output));
        options.idleLimit = std::chrono::milliseconds(10000);
        options.totalLimit = std::chrono::milliseconds(60000);
        const auto result = VST3Manager::runHelperScan(options);
        ASSERT_TRUE(result);
        EXPECT_EQ(names(result->effects), row.names);
        EXPECT_EQ(result->complete, row.complete);
        // runHelperScan leaves the signature empty; the entry that scan writes to the cache does
        // carry one.
        EXPECT_TRUE(result->signature.isEmpty());
    }
}

TEST(VST3Manager, ACrashIsCachedIncompleteAndTheNextScanRunsTheScannerAgain) {
    Scratch s;
    // The script kills itself with SIGSEGV after its one effect line and never prints the done
    // line.
    VST3Manager manager(s.options(s.printing(effectLine("Before"), "kill -SEGV $$\n")));
    ASSERT_TRUE(finish(manager.scan()));
    EXPECT_EQ(names(manager.effects()), QStringList({"Before"}));
    const auto cached = VST3ScanCache(s.cachePath()).read();
    ASSERT_TRUE(cached);
    EXPECT_FALSE(cached->complete);
    EXPECT_EQ(cached->effects.size(), 1);
    // The folders have not changed, so a complete cache would have been reused here. The
    // incomplete mark alone makes the scanner run a second time.
    ASSERT_TRUE(finish(manager.scan()));
    EXPECT_EQ(s.runs(), 2);
}

TEST(VST3Manager, ASilentScannerIsKilledAtTheIdleLimit) {
    Scratch s;
    // exec turns the shell into the sleep, so the process that gets killed is the silent one
    // itself.
    const auto options = s.options(s.script("exec sleep 30\n"));
    QElapsedTimer timer;
    timer.start();
    const auto result = VST3Manager::runHelperScan(options);
    const auto elapsed = timer.elapsed();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->complete);
    // The lower bound matters too: a scanner must not be stopped before its 500 ms of silence are
    // over.
    EXPECT_GE(elapsed, 500);
    EXPECT_LT(elapsed, 500 + 250 + 1500);  // the limit, one poll, and room for a loaded machine
}

TEST(VST3Manager, AScannerThatKeepsPrintingIsStoppedByTheTotalLimit) {
    // The script prints a new effect about every 0.3 s and never stops by itself. Each line ends
    // the silence, so the idle limit does not come into play.
    Scratch s;
    auto options = s.options(s.script("i=0\nwhile true; do i=$((i+1)); printf '%s\\n' "
                                            "\"{\\\"event\\\":\\\"effect\\\",\\\"bundlePath\\\":\\\"/p/$i.vst3\\\","
                                            "\\\"classID\\\":\\\"$i\\\",\\\"name\\\":\\\"$i\\\"}\"; sleep 0.3; done\n"));
    // A loaded machine can stretch the 0.3 s gap past the short idle limit, so this run gets a
    // longer one: only the total limit may end it.
    options.idleLimit = std::chrono::milliseconds(2000);
    QElapsedTimer timer;
    timer.start();
    const auto result = VST3Manager::runHelperScan(options);
    const auto elapsed = timer.elapsed();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->complete);
    EXPECT_GE(elapsed, 3000);
    EXPECT_LT(elapsed, 3000 + 2000);
    // Ten lines would fit into 3 s at a 0.3 s gap; asking for five leaves room for a slow machine.
    EXPECT_GE(result->effects.size(), 5);  // the lines before the kill are kept
}

TEST(VST3Manager, TheGroupKillEndsAForkedChildHoldingStdout) {
    Scratch s;
    const QByteArray pidFile = s.path("child.pid").toUtf8();
    // The child inherits stdout and outlives the silence that gets the scanner killed.
    const auto options = s.options(s.script("sleep 30 &\necho $! > '" + pidFile + "'\nprintf '%s' '" +
                                            effectLine("Held").trimmed() + "'\necho\nexec sleep 30\n"));
    QElapsedTimer timer;
    timer.start();
    const auto result = VST3Manager::runHelperScan(options);
    ASSERT_TRUE(result);
    // The child holds the write end of the pipe for 30 s. If only the scanner were killed, a
    // reader waiting for the end of the output would hang until then.
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(names(result->effects), QStringList({"Held"}));
    const pid_t child = readPid(s.path("child.pid"));
    ASSERT_GT(child, 0);
    // Polled for up to 2 s, because a killed process does not have to be gone the moment the scan
    // returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !processAlive(child); }, 2000));
}

TEST(VST3Manager, AScannerThatExitsLeavingAChildOnStdoutEndsAtOnce) {
    Scratch s;
    const QByteArray pidFile = s.path("child.pid").toUtf8();
    // Unlike the test above, the script does not wait: it prints its effect and the done line and
    // exits while the background sleep still holds stdout.
    const auto options = s.options(s.script("sleep 30 &\necho $! > '" + pidFile + "'\nprintf '%s\\n%s\\n' '" +
                                            effectLine("Done").trimmed() + "' '" + kDoneLine.trimmed() + "'\n"));
    QElapsedTimer timer;
    timer.start();
    const auto result = VST3Manager::runHelperScan(options);
    ASSERT_TRUE(result);
    // The scan has to end on the scanner's exit, since the end of the output would come only after
    // 30 s.
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_TRUE(result->complete);
    const pid_t child = readPid(s.path("child.pid"));
    ASSERT_GT(child, 0);
    // The child left behind is ended as well, even though the scan was complete and ran into no
    // limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !processAlive(child); }, 2000));
}

TEST(VST3Manager, AStderrFloodDoesNotStallTheScan) {
    Scratch s;
    // Ten million bytes are far more than a pipe holds. Were stderr a pipe that nobody reads, the
    // script would block on it and the scan would not complete.
    const auto options = s.options(s.printing(effectLine("Loud") + kDoneLine, "head -c 10000000 /dev/zero | tr '\\0' x >&2\n"));
    const auto result = withQuietStderr([&] { return VST3Manager::runHelperScan(options); });
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->complete);
    EXPECT_EQ(names(result->effects), QStringList({"Loud"}));
}

TEST(VST3Manager, ASecondScanWhileOneRunsReturnsAtOnce) {
    Scratch s;
    // The pause keeps the first scan running while the second is requested, yet 0.4 s is shorter
    // than the 500 ms of silence that would get the script killed.
    VST3Manager manager(s.options(s.printing(effectLine("Slow") + kDoneLine, "sleep 0.4\n")));
    const auto first = manager.scan();
    const auto second = manager.scan();
    // The second call hands back a finished future instead of joining the running scan, so a
    // caller cannot use it to wait for the new list.
    EXPECT_TRUE(second.isFinished());
    EXPECT_FALSE(first.isFinished());
    ASSERT_TRUE(finish(first));
    EXPECT_EQ(s.runs(), 1);
}

TEST(VST3Manager, AWarmCompleteCacheStartsNoScannerUntilABundleChanges) {
    Scratch s;
    // The executable has to lie where a bundle keeps its Linux binary, because its modification
    // time is what the last step changes.
    const QString binaries = s.pluginFolder() + "/Echo.vst3/Contents/x86_64-linux";
    QDir().mkpath(binaries);
    QFile so(binaries + "/Echo.so");
    ASSERT_TRUE(so.open(QIODevice::WriteOnly));
    so.write("elf");
    so.close();
    VST3Manager manager(s.options(s.printing(effectLine("Echo") + kDoneLine)));
    ASSERT_TRUE(finish(manager.scan()));
    ASSERT_EQ(s.runs(), 1);

    // A second manager on the same cache file and script stands for the next start of the app. The
    // run count staying at 1 shows that its list came from the cache.
    VST3Manager again(s.options(s.path("scanner.sh")));
    ASSERT_TRUE(finish(again.scan()));
    EXPECT_EQ(s.runs(), 1);
    EXPECT_EQ(names(again.effects()), QStringList({"Echo"}));
    EXPECT_TRUE(again.hasScannedBefore());

    // A new modification time of the executable is a changed bundle.
    const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 250000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(so.fileName()).constData(), times, 0), 0);
    // The stored signature no longer matches, so the cache is passed over although it is marked
    // complete.
    ASSERT_TRUE(finish(again.scan()));
    EXPECT_EQ(s.runs(), 2);
}

TEST(VST3Manager, ACurrentCacheIsAppliedBeforeScanReturnsAndReadAgainOnceReplaced) {
    Scratch s;
    VST3Manager manager(s.options(s.printing(effectLine("Scanned") + kDoneLine)));
    ASSERT_TRUE(finish(manager.scan()));
    ASSERT_EQ(s.runs(), 1);

    QSignalSpy scanning(&manager, &VST3Manager::isScanningChanged);
    // No event loop runs between the call and the checks: with a current cache the work is done
    // before scan returns. The scanning flag still goes on and off, hence the two signals.
    EXPECT_TRUE(manager.scan().isFinished());
    EXPECT_EQ(scanning.count(), 2);
    EXPECT_EQ(names(manager.effects()), QStringList({"Scanned"}));

    // Another instance of the app rewrote the cache: its list is the one applied.
    const QString signature = directorySignature({s.pluginFolder()});
    // The entry carries the current signature and is complete, so it counts as current. The
    // manager must read the file again and not rely on the list it already holds.
    VST3ScanCache(s.cachePath()).write({{VST3Effect{"/p/N.vst3|CD", "CD", "Newer", "", "/p/N.vst3", ""}}, signature, true, {}});
    EXPECT_TRUE(manager.scan().isFinished());
    EXPECT_EQ(names(manager.effects()), QStringList({"Newer"}));

    // Without the file, the scanner runs again.
    ASSERT_TRUE(QFile::remove(s.cachePath()));
    ASSERT_TRUE(finish(manager.scan()));
    EXPECT_EQ(s.runs(), 2);
    // The list from the file gives way to what the scanner prints; "Newer" is not merged in.
    EXPECT_EQ(names(manager.effects()), QStringList({"Scanned"}));
}

TEST(VST3Manager, ACacheOfTheWrongShapeIsIgnoredWhole) {
    Scratch s;
    const QString signature = directorySignature({s.pluginFolder()});
    using Json = nlohmann::json;
    const auto text = [](const Json& json) { return QByteArray::fromStdString(json.dump(4)); };
    Json effect{{"id", "/p/C.vst3|AB"}, {"classID", "AB"}, {"name", "Cached"},
                {"vendor", ""},          {"bundlePath", "/p/C.vst3"}, {"subCategories", ""}};
    // This document has everything a cache needs, and the rows below each spoil it in one way, so
    // a refusal can be traced to that one change.
    const Json whole{{"effects", Json::array({effect})}, {"signature", signature.toStdString()}, {"complete", true}};
    // Copies the whole document and drops one key, leaving the original for the other rows.
    const auto without = [&](const char* key) {
        Json copy = whole;
        copy.erase(key);
        return text(copy);
    };
    Json badEffect = effect;
    // One effect with a field of the wrong type makes the entire file unusable. Scanner output is
    // treated differently: there, only the bad line is lost.
    badEffect["vendor"] = 3;
    Json wrongType = whole;
    wrongType["effects"] = Json::array({badEffect});
    Json completeAsText = whole;
    completeAsText["complete"] = "true";
    struct Row {
        const char* what;
        QByteArray content;
    };
    const Row rows[] = {
        {"garbage", "\x01garbage{"},
        {"empty", ""},
        {"truncated", text(whole).chopped(5)},
        {"an array", "[1,2]"},
        {"no effects", without("effects")},
        {"no signature", without("signature")},
        {"no complete", without("complete")},
        {"an effect's vendor is a number", text(wrongType)},
        {"complete as a string", text(completeAsText)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Scratch fresh;
        // A fresh Scratch has no cache folder yet, and QFile does not create missing folders.
        QDir().mkpath(QFileInfo(fresh.cachePath()).absolutePath());
        QFile cache(fresh.cachePath());
        ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
        cache.write(row.content);
        cache.close();
        // Read directly first, so that a failure shows whether the reader or the manager accepted
        // the bad file.
        EXPECT_FALSE(VST3ScanCache(fresh.cachePath()).read());
        VST3Manager manager(fresh.options(fresh.printing(effectLine("Scanned") + kDoneLine)));
        // Loading a refused cache changes nothing: the list stays empty and the manager does not
        // claim an earlier scan. The scan that follows then has to start the scanner.
        manager.loadCachedEffects();
        EXPECT_TRUE(manager.effects().isEmpty());
        EXPECT_FALSE(manager.hasScannedBefore());
        ASSERT_TRUE(finish(manager.scan()));
        EXPECT_EQ(fresh.runs(), 1);
        EXPECT_EQ(names(manager.effects()), QStringList({"Scanned"}));
    }
    // The well-formed document itself is taken (the signature of the empty plug-in folder).
    Scratch good;
    VST3ScanCache(good.cachePath()).write({{VST3Effect{"/p/C.vst3|AB", "AB", "Cached", "", "/p/C.vst3", ""}},
                                           directorySignature({good.pluginFolder()}), true, {}});
    // The script prints no effect at all. If it ran, the list would be empty, so "Cached" can only
    // have come from the file.
    VST3Manager manager(good.options(good.printing(kDoneLine)));
    ASSERT_TRUE(finish(manager.scan()));
    EXPECT_EQ(good.runs(), 0);
    EXPECT_EQ(names(manager.effects()), QStringList({"Cached"}));
}

TEST(VST3Manager, AnUnwritableCacheFolderIsSilentlySkipped) {
    Scratch s;
    QFile blocker(s.path("cache"));  // a file where the cache folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    VST3Manager manager(s.options(s.printing(effectLine("Kept") + kDoneLine)));
    // With a plain file in its place the folder cannot be created, whatever rights the user has.
    // The scan must still finish and apply its list; only the cache is lost.
    ASSERT_TRUE(finish(manager.scan()));
    EXPECT_EQ(names(manager.effects()), QStringList({"Kept"}));
    EXPECT_FALSE(QFileInfo::exists(s.cachePath()));
}

TEST(VST3Manager, WithoutAScannerFileTheFixtureBundlesAreScannedInProcess) {
    // Both cases lead to the in-process scan: no file at the scanner path, and a file that exists
    // but has no execute permission.
    for (const char* scanner : {"missing", "not-executable"}) {
        SCOPED_TRACE(scanner);
        Scratch s;
        QString path = s.path("Lumbra");
        if (QString(scanner) == "not-executable") {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\necho run >> runs\n");
        }
        auto options = s.options(path);
        // The folder with the real fixture bundles replaces the empty one, since the in-process
        // scan has to load actual plug-ins.
        options.folders = {fixtures("host")};
        VST3Manager manager(options);
        ASSERT_TRUE(finish(manager.scan()));
        // No scanner process was started, so the names below were found inside the test process.
        EXPECT_EQ(s.runs(), 0);
        QStringList found = names(manager.effects());
        EXPECT_TRUE(found.contains("Echo.vst3")) << found.join(", ").toStdString();
        EXPECT_TRUE(found.contains("Gain")) << found.join(", ").toStdString();
        const auto cached = VST3ScanCache(s.cachePath()).read();
        ASSERT_TRUE(cached);
        // An in-process scan that reaches its end is cached as complete, with the signature of the
        // folders it covered, like one from the scanner.
        EXPECT_TRUE(cached->complete);
        EXPECT_EQ(cached->signature, directorySignature({fixtures("host")}));

        // A later run of the app fills its empty list from that cache without scanning.
        VST3Manager later(options);
        later.loadCachedEffects();
        // The lists are compared whole, so both the order and each effect's fields must survive
        // the round trip through the file.
        EXPECT_EQ(later.effects(), manager.effects());
        EXPECT_TRUE(later.hasScannedBefore());
    }
}

TEST(VST3Manager, ApplyingANewListKeepsOrRestoresOrClearsTheSelection) {
    const QString key = "VST3SelectedEffectID";
    // The fields have to match what effectLine prints, vendor and category included, because a
    // selection is kept only if an equal effect is in the new list.
    const auto effect = [](const QString& name) {
        return VST3Effect{"/p/" + name + ".vst3|ID", "ID", name, "V", "/p/" + name + ".vst3", "Fx"};
    };
    // Each scan prints `names` (cache removed first, so every scan runs the script).
    const auto scanList = [](Scratch& s, VST3Manager& manager, const QStringList& list) {
        QByteArray out;
        for (const QString& n : list) out += effectLine(n, "/p/" + n + ".vst3", "ID");
        // This writes the script again at the same path, so a manager created earlier with that
        // path runs the new text at its next scan.
        s.printing(out + kDoneLine);
        QFile::remove(s.cachePath());
        EXPECT_TRUE(finish(manager.scan()));
    };
    {
        SCOPED_TRACE("the saved id selects its effect");
        Scratch s;
        // The id is stored before the manager exists, as it would be after a restart. The
        // selection can only appear once a scan has delivered a matching effect.
        s.settings.setValue(key, effect("Two").id);
        VST3Manager manager(s.options(s.path("scanner.sh")));
        scanList(s, manager, {"One", "Two"});
        ASSERT_TRUE(manager.selectedEffect());
        EXPECT_EQ(manager.selectedEffect()->name, "Two");
        // The same value must be readable through Qt's property system, as an optional and not as
        // a bare effect.
        EXPECT_EQ(manager.property("selectedEffect").value<std::optional<VST3Effect>>(), manager.selectedEffect());
    }
    {
        SCOPED_TRACE("an equal selection is kept whatever the saved id");
        Scratch s;
        VST3Manager manager(s.options(s.path("scanner.sh")));
        scanList(s, manager, {"One", "Two"});
        manager.setSelectedEffect(effect("One"));
        EXPECT_EQ(s.settings.stringValue(key), effect("One").id);
        // The stored id now names the other effect. If the new list were matched against the
        // settings first, the selection would jump to "Two".
        s.settings.setValue(key, effect("Two").id);
        scanList(s, manager, {"Two", "One"});
        ASSERT_TRUE(manager.selectedEffect());
        EXPECT_EQ(manager.selectedEffect()->name, "One");
    }
    {
        SCOPED_TRACE("a vanished selection is cleared and stores an empty id");
        Scratch s;
        VST3Manager manager(s.options(s.path("scanner.sh")));
        scanList(s, manager, {"One", "Two"});
        manager.setSelectedEffect(effect("One"));
        scanList(s, manager, {"Two"});
        EXPECT_FALSE(manager.selectedEffect());
        // Qt treats a null and an empty string as equal, so this holds for a stored empty id and
        // would also hold for a removed key.
        EXPECT_EQ(s.settings.stringValue(key), QString());
    }
    {
        SCOPED_TRACE("with no selection a stored id that matches nothing stays");
        Scratch s;
        // In contrast to the case above, nothing was selected before the scan. There is no
        // selection to clear, so the stored id is not overwritten.
        s.settings.setValue(key, QStringLiteral("/p/Gone.vst3|ID"));
        VST3Manager manager(s.options(s.path("scanner.sh")));
        scanList(s, manager, {"One"});
        EXPECT_FALSE(manager.selectedEffect());
        EXPECT_EQ(s.settings.stringValue(key), QStringLiteral("/p/Gone.vst3|ID"));
    }
    {
        SCOPED_TRACE("a saved id of another kind reads as empty");
        Scratch s;
        // The number is not turned into the text "42"; it is treated as if no id had been saved,
        // and nothing gets selected.
        s.settings.setValue(key, 42);
        VST3Manager manager(s.options(s.path("scanner.sh")));
        scanList(s, manager, {"One"});
        EXPECT_FALSE(manager.selectedEffect());
    }
    {
        SCOPED_TRACE("the sort ignores case and is stable");
        Scratch s;
        VST3Manager manager(s.options(s.path("scanner.sh")));
        // "A" and "a" are equal when case is ignored, so they must keep the order in which they
        // were printed. The second list swaps them and the result swaps too, which a tie-break on
        // case would not do.
        scanList(s, manager, {"b", "A", "a"});
        EXPECT_EQ(names(manager.effects()), QStringList({"A", "a", "b"}));
        scanList(s, manager, {"b", "a", "A"});
        EXPECT_EQ(names(manager.effects()), QStringList({"a", "A", "b"}));
    }
}
