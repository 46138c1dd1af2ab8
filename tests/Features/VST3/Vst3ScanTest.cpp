// The scan: which bundles are visited in what order, which classes count as insert effects, and
// how loading failures are reported without ending the scan.
#include "Features/VST3/Host/VST3HostInternal.h"
#include "tests/Features/VST3/Vst3TestSupport.h"

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace vst3test;

namespace {

// Owned copies of the callback's texts, in the order the callback passes them, so a result stays
// valid after the scan has returned.
struct Found {
    std::string bundlePath, classID, name, vendor, subCategories;
};

// Runs the C scan and gathers what it reports. The callback is a plain function pointer and can
// capture nothing, so the vector travels through the context argument. The path pointers borrow
// from the folders argument, which outlives the call. The scan's own count is handed out only when
// the caller asks for it.
std::vector<Found> scan(const std::vector<std::string>& folders, int* result = nullptr) {
    std::vector<Found> found;
    std::vector<const char*> paths;
    for (const auto& f : folders) paths.push_back(f.c_str());
    const int count = vst3_scan(paths.data(), static_cast<int>(paths.size()),
                                [](void* ctx, const char* b, const char* c, const char* n, const char* v, const char* s) {
                                    static_cast<std::vector<Found>*>(ctx)->push_back({b, c, n, v, s});
                                },
                                &found);
    if (result) *result = count;
    return found;
}

// A bundle folder whose executable has another name than the bundle (found as the first *.so).
void copyBundle(const std::string& fromBundle, const std::string& fromName, const fs::path& to) {
    fs::create_directories(to / "Contents/x86_64-linux");
    // The copy fails if the target file already exists, so each call needs a fresh bundle path.
    fs::copy_file(fromBundle + "/Contents/x86_64-linux/" + fromName + ".so", to / "Contents/x86_64-linux/Other.so");
}

}  // namespace

TEST(Vst3Scan, NoPathsReturnsZeroWithoutCallingBack) {
    bool called = false;
    // First no array at all, then a valid path with a count of 0: the count decides, and the path
    // must not be looked at.
    EXPECT_EQ(vst3_scan(nullptr, 0, [](void* c, auto...) { *static_cast<bool*>(c) = true; }, &called), 0);
    const char* path = VST3_FIXTURES "/host";
    EXPECT_EQ(vst3_scan(&path, 0, [](void* c, auto...) { *static_cast<bool*>(c) = true; }, &called), 0);
    EXPECT_FALSE(called);
    // A null entry is skipped; the folders after it are still scanned.
    const char* withNull[] = {nullptr, VST3_FIXTURES "/lumbra-escape"};
    // The callback is null as well, so effects are counted even when nobody is told about them.
    // The one effect comes from the second folder.
    EXPECT_EQ(vst3_scan(withNull, 2, nullptr, nullptr), 1);
}

TEST(Vst3Scan, VisitsBundlesInCaseInsensitiveOrderAndIgnoresOtherEntries) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    // In plain byte order "B.vst3" would come before "a.VST3", because capitals sort first; the
    // expected list has them the other way round. The extension is matched without regard to case
    // too, but it must be the whole extension, so "x.vst3x" is left out.
    for (const char* name : {"c.vst3", "a.VST3", "B.vst3", "x.vst3x"}) copyBundle(hostBundle("Plain"), "Plain", root / name);
    std::ofstream(root / "notes.txt") << "not a plug-in";
    fs::create_directories(root / "Plain folder");
    fs::create_symlink(root / "missing", root / "Dangling.vst3");
    // The byte FF cannot occur in UTF-8. The bundle behind the name is a good copy, so only its
    // name can be the reason it is missing from the results.
    const std::string bad = std::string("bad\xFF") + ".vst3";
    copyBundle(hostBundle("Plain"), "Plain", root / bad);

    // A file and a folder that does not exist are passed along with the real one; they add nothing
    // and do not end the scan.
    const auto found = scan({root.string(), (root / "notes.txt").string(), (root / "nowhere").string()});
    std::vector<std::string> names;
    for (const auto& f : found) names.push_back(fs::path(f.bundlePath).filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"a.VST3", "B.vst3", "c.vst3"}));
    // A plain getClassInfo factory: name and category only.
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].name, "Mini Effect");
    EXPECT_EQ(found[0].vendor, "");
    EXPECT_EQ(found[0].subCategories, "");
    EXPECT_EQ(found[0].classID, "4D494E4942554E444C45000000000001");
    fs::remove_all(root / bad);  // QTemporaryDir cannot remove a name that is not UTF-8
}

TEST(Vst3Scan, ReportsInsertEffectsBySubCategory) {
    const auto found = scan({fixtures("host")});
    // Only classes of the one bundle go in, keyed by class ID, so effects from the other fixtures
    // cannot stand in for a missing one.
    std::map<std::string, Found> byClass;
    for (const auto& f : found)
        if (f.bundlePath == hostTestFx()) byClass[f.classID] = f;
    struct Case {
        int index;
        bool reported;
    };
    // An effect without sub-categories is still reported, as the plain factory's is. The other
    // four must stay out of the list although they sit in the same factory as the gain class.
    for (const Case c : {Case{hosttest::kGain, true}, Case{hosttest::kEmptySubCategories, true},
                         Case{hosttest::kSynth, false}, Case{hosttest::kFxBlank, false}, Case{hosttest::kFxLower, false},
                         Case{hosttest::kControllerClass, false}}) {
        // Looks up with count() because operator[] would insert the missing class and so make it
        // appear reported.
        EXPECT_EQ(byClass.count(hosttest::classIdText(c.index)), c.reported ? 1u : 0u) << "class " << c.index;
    }
    const Found& gain = byClass[hosttest::classIdText(hosttest::kGain)];
    EXPECT_EQ(gain.name, "Gain");
    EXPECT_EQ(gain.vendor, "Vessa Tests");
    EXPECT_EQ(gain.subCategories, "Fx|Delay");
}

TEST(Vst3Scan, EmptyNameBecomesTheBundleFileName) {
    const auto found = scan({fixtures("host")});
    // Found by its path, since the name is what is being tested.
    const auto echo = std::find_if(found.begin(), found.end(), [](const Found& f) { return f.bundlePath == hostBundle("Echo"); });
    ASSERT_NE(echo, found.end());
    // The fallback keeps the extension, and only the name is replaced: the vendor stays as the
    // plug-in gave it.
    EXPECT_EQ(echo->name, "Echo.vst3");
    EXPECT_EQ(echo->vendor, "Echo Works");
}

TEST(Vst3Scan, LogsEachLoadFailureAndGoesOn) {
    testing::internal::CaptureStderr();
    int count = 0;
    const auto found = scan({fixtures("host")}, &count);
    const std::string log = testing::internal::GetCapturedStderr();
    // The return value counts reported effects, not visited bundles, so the bundles that fail add
    // nothing to it.
    EXPECT_EQ(count, static_cast<int>(found.size()));
    // The first four fail while being loaded and are logged as skipped. The last one loads and
    // throws later, while its classes are read, which has a wording of its own.
    for (const char* line : {"[VST3] skip Empty.vst3: no executable found in bundle",
                             "[VST3] skip NoFactory.vst3: GetPluginFactory symbol not found",
                             "[VST3] skip NullFactory.vst3: GetPluginFactory returned null",
                             "[VST3] skip BadEntry.vst3: ModuleEntry failed",
                             "[VST3] exception while scanning Throw.vst3: class info exploded"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // Bundles after the failures (by name) were still scanned.
    EXPECT_TRUE(std::any_of(found.begin(), found.end(), [](const Found& f) { return f.bundlePath == hostBundle("Plain"); }));
    // A false ModuleEntry means the factory was never asked for.
    auto calls = loadedSymbol<int (*)()>(hostBundle("BadEntry"), "BadEntry", "miniFactoryCalls");
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(calls(), 0);
}

TEST(Vst3Scan, ReloadReusesTheLoadedModule) {
    scan({fixtures("host")});
    scan({fixtures("host")});
    std::string error;
    auto renderer = makeRenderer(hosttest::kGain, 2, 48000, &error);
    ASSERT_TRUE(renderer) << error;
    // Two scans and a renderer all use this bundle, yet its entry function ran once. The loaded
    // module is kept between them, so code in a plug-in that expects a single start is not run
    // again.
    EXPECT_EQ(stats().moduleEntryCalls, 1);
    std::string e1, e2;
    // Both calls must give the same factory pointer. Each has its own error string because the
    // order in which the two arguments are evaluated is not fixed.
    EXPECT_EQ(vessa::vst3::factoryForBundle(hostTestFx(), e1), vessa::vst3::factoryForBundle(hostTestFx(), e2));
}

TEST(Vst3Scan, Utf16NamesStopAtZeroOrTheArrayEndAndMendLoneSurrogates) {
    using vessa::vst3::utf16ToUtf8;
    const char16_t full[4] = {u'a', u'b', u'c', u'd'};  // no terminator
    // The second argument is the size of the array in 16-bit units. It is the only thing that
    // stops the read here, as no zero follows the 'd'.
    EXPECT_EQ(utf16ToUtf8(full, 4), "abcd");
    const char16_t zero[4] = {u'a', 0, u'c', u'd'};
    EXPECT_EQ(utf16ToUtf8(zero, 4), "a");
    // A high surrogate with no partner becomes U+FFFD, the bytes EF BF BD. Only that one unit is
    // replaced: the 'y' after it is kept and not swallowed as the missing half.
    const char16_t lone[3] = {u'x', char16_t(0xD800), u'y'};
    EXPECT_EQ(utf16ToUtf8(lone, 3), "x\xEF\xBF\xBDy");
    // A proper pair is joined into one code point: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which
    // takes four bytes in UTF-8. Converting each half alone would give two broken characters.
    const char16_t pair[3] = {char16_t(0xD83D), char16_t(0xDE00), 0};
    EXPECT_EQ(utf16ToUtf8(pair, 3), "\xF0\x9F\x98\x80");
    const char16_t e[2] = {u'\u00E9', 0};
    EXPECT_EQ(utf16ToUtf8(e, 2), "\xC3\xA9");
}

TEST(Vst3Scan, AbsurdCountsAndUnterminatedTextsFromAPlugin) {
    const auto found = scan({fixtures("host")});
    const auto absurd = std::find_if(found.begin(), found.end(), [](const Found& f) { return f.bundlePath == hostBundle("Absurd"); });
    ASSERT_NE(absurd, found.end());
    // Class 0 is read; the other two billion claimed classes fail or are never asked for.
    EXPECT_EQ(std::count_if(found.begin(), found.end(), [](const Found& f) { return f.bundlePath == hostBundle("Absurd"); }), 1);
    // The plug-in fills its text fields to the last byte with no terminator, so each must be read
    // by its array size: 64 for name and vendor, and 128 for the sub-categories, which is "Fx|"
    // plus 125 letters.
    EXPECT_EQ(absurd->name, std::string(64, 'N'));
    EXPECT_EQ(absurd->vendor, std::string(64, 'V'));
    EXPECT_EQ(absurd->subCategories, "Fx|" + std::string(125, 'S'));
}

TEST(Vst3Scan, ABundlePathIsScannedAsThatBundleAndListedInScanOrder) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    for (const char* name : {"b.vst3", "A.vst3"}) copyBundle(hostBundle("Plain"), "Plain", root / name);
    // A folder named just ".vst3" (the user's plug-in folder) is a folder, not a bundle.
    copyBundle(hostBundle("Plain"), "Plain", root / ".vst3" / "Inner.vst3");
    const std::string echo = hostBundle("Echo");
    struct Row {
        const char* what;
        std::vector<std::string> paths;
        std::vector<std::string> bundles;
    };
    // Paths keep the order in which they were given and only the contents of a folder are sorted,
    // so the bundle Echo stays last after A and b. The trailing slash is dropped from the reported
    // path; otherwise one bundle could appear under two names.
    const Row rows[] = {
        {"a bundle", {echo}, {echo}},
        {"a bundle with a trailing slash", {echo + "/"}, {echo}},
        {"a folder, then a bundle", {root.string(), echo}, {(root / "A.vst3").string(), (root / "b.vst3").string(), echo}},
        {"a folder named .vst3", {(root / ".vst3").string()}, {(root / ".vst3" / "Inner.vst3").string()}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<const char*> paths;
        for (const auto& p : row.paths) paths.push_back(p.c_str());
        std::vector<std::string> listed;
        const int count = vst3_list_bundles(paths.data(), static_cast<int>(paths.size()),
                                            [](void* ctx, const char* b) { static_cast<std::vector<std::string>*>(ctx)->push_back(b); },
                                            &listed);
        EXPECT_EQ(listed, row.bundles);
        EXPECT_EQ(count, static_cast<int>(row.bundles.size()));
        // The scan begins the same bundles in the same order, and finds each one's effect.
        struct Seen {
            std::vector<std::string> begun, found;
        } seen;
        vst3_scan_reporting(paths.data(), static_cast<int>(paths.size()),
                            [](void* ctx, const char* b) { static_cast<Seen*>(ctx)->begun.push_back(b); },
                            [](void* ctx, const char* b, auto...) { static_cast<Seen*>(ctx)->found.push_back(b); }, &seen);
        // A caller that works out which bundles remain from the list and the last one begun relies
        // on this match; a different order would make it repeat some bundles and lose others.
        EXPECT_EQ(seen.begun, row.bundles);
        EXPECT_EQ(seen.found, row.bundles);
        // The scan without start reports must agree as well, so both ways in treat a bundle path
        // alike.
        std::vector<std::string> plain;
        for (const auto& f : scan(row.paths)) plain.push_back(f.bundlePath);
        EXPECT_EQ(plain, row.bundles);
    }
}
