/*
 * Checks the mapping between folder rows and directories on disk in both directions: from a folder
 * or asset id to its path, and from a path back to a folder id. Tests set up the directories and
 * the rows in separate steps, so the two can be made to disagree through renames, removed
 * directories, bad names or cycles. A local root is found through its bookmark, while the folders
 * below it contribute just their names. The path lookups run with HOME pointing into the test's
 * own folder, so that "~" can be expanded without touching the real home.
 */
#include <QSignalSpy>

#include "tests/Services/Library/HubFixture.h"

namespace vessa::test {
namespace {

class PhysicalPaths : public HubTest {
protected:
    std::optional<PhysicalURL> physical(int64_t folder) {
        return read([&](Connection& db) { return hub->resolvePhysicalURL(folder, db); });
    }
    std::vector<AssetURL> located(const QSet<qint64>& ids) { return expectValue(hub->resolveAssetURLs(ids)); }
};

// With no folder names to append, the folder's own path and the root's path are the same.
TEST_F(PhysicalPaths, ARootGivesItsDirectoryTwice) {
    const QString root = pathOf(QStringLiteral("R"));
    const int64_t r = addRoot(root);
    const auto url = physical(r);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->url, root);
    EXPECT_EQ(url->rootURL, root);
}

TEST_F(PhysicalPaths, NamesBelowTheRootAreAppendedAndFollowARenamedRoot) {
    const QString root = pathOf(QStringLiteral("R"));
    QDir().mkpath(root + "/A/B/C");
    const int64_t r = addRoot(root);
    const int64_t a = addFolder(QStringLiteral("A"), r);
    const int64_t b = addFolder(QStringLiteral("B"), a);
    // Resolving C has to climb through B and A to the root and then append the names in the
    // opposite order, giving R/A/B/C.
    const int64_t c = addFolder(QStringLiteral("C"), b);
    const int64_t asset = addAsset(QStringLiteral("hit.wav"), {c});
    auto url = physical(c);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->url, root + "/A/B/C");
    EXPECT_EQ(url->rootURL, root);
    EXPECT_EQ(located({asset}), (std::vector<AssetURL>{{asset, root + "/A/B/C/hit.wav"}}));

    // The root is renamed on disk: its bookmark still finds it, and R's own name is never used.
    const QString renamed = pathOf(QStringLiteral("Renamed R"));
    ASSERT_TRUE(QDir().rename(root, renamed));
    // The test has changed no row since the first lookup, so the new path can come only from
    // resolving the bookmark again.
    url = physical(c);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->url, renamed + "/A/B/C");
    EXPECT_EQ(url->rootURL, renamed);
    EXPECT_EQ(located({asset}), (std::vector<AssetURL>{{asset, renamed + "/A/B/C/hit.wav"}}));
}

TEST_F(PhysicalPaths, CollectionsMissingFoldersAndLostRootsGiveNone) {
    const int64_t collection = addFolder(QStringLiteral("Faves"), std::nullopt, FolderType::collection);
    const int64_t sub = addFolder(QStringLiteral("Sub"), collection, FolderType::collection);
    // Deep in our own folder: the resolver looks for a lost directory's inode up to two levels
    // below its grandparent, and /tmp's other users may reuse a freed inode meanwhile.
    const QString gone = pathOf(QStringLiteral("deep/er/Gone"));
    const int64_t lost = addRoot(gone);
    const int64_t below = addFolder(QStringLiteral("X"), lost);
    ASSERT_TRUE(QDir(gone).removeRecursively());
    const int64_t unbookmarked = addFolder(QStringLiteral("Plain"), std::nullopt);
    const int64_t garbage = addFolder(QStringLiteral("Junk"), std::nullopt, FolderType::local, QByteArray("not a bookmark"));
    // In order: a collection and its child, which have no directory; an id without a row; a root
    // whose directory was removed and a folder below it; a parentless local folder without a
    // bookmark; and one whose bookmark bytes cannot be read.
    for (int64_t id : {collection, sub, int64_t(4242), lost, below, unbookmarked, garbage}) EXPECT_FALSE(physical(id)) << id;
}

TEST_F(PhysicalPaths, AssetsAreLocatedThroughTheirLowestLocalFolderInAscendingId) {
    const QString root = pathOf(QStringLiteral("Lib"));
    QDir().mkpath(root + "/One");
    QDir().mkpath(root + "/Two");
    const int64_t r = addRoot(root);
    const int64_t one = addFolder(QStringLiteral("One"), r);
    const int64_t two = addFolder(QStringLiteral("Two"), r);
    const int64_t collection = addFolder(QStringLiteral("C"), std::nullopt, FolderType::collection);
    // The links are given as collection, Two, One, so taking the first link would give the wrong
    // answer. One was added before Two and has the lower id, so the expected path goes through
    // One.
    const int64_t both = addAsset(QStringLiteral("both.wav"), {collection, two, one});
    const int64_t onlyCollection = addAsset(QStringLiteral("virtual.wav"), {collection});
    const int64_t nowhere = addAsset(QStringLiteral("nowhere.wav"));
    const int64_t plain = addAsset(QStringLiteral("plain.wav"), {two});
    // Ids that cannot be located, including 999 which has no row, are left out without failing the
    // call. The result is sorted by asset id although the set passed in has no order.
    EXPECT_EQ(located({plain, both, onlyCollection, nowhere, 999}),
              (std::vector<AssetURL>{{both, root + "/One/both.wav"}, {plain, root + "/Two/plain.wav"}}));
    EXPECT_TRUE(located({}).empty());
}

TEST_F(PhysicalPaths, NamesThatCannotBePartOfAPathAreNeverJoined) {
    const QString root = pathOf(QStringLiteral("Safe"));
    const int64_t r = addRoot(root);
    // An empty name or "." would stand for the parent itself, ".." and "../../etc" would climb out
    // of the root, "a/b" would add a level, and an embedded NUL would end the path early in C
    // calls.
    const std::vector<QString> badNames = {QString(), QStringLiteral("."), QStringLiteral(".."),
                                           QStringLiteral("../../etc"), QStringLiteral("a/b"),
                                           QStringLiteral("nul") + QChar(0) + QStringLiteral("x")};
    // googletest allows one stdout capture at a time, so this one spans the whole loop and is
    // collected once after it.
    testing::internal::CaptureStdout();
    for (const QString& name : badNames) {
        SCOPED_TRACE(name.toStdString());
        const int64_t folder = addFolder(name, r);
        EXPECT_FALSE(physical(folder));
        // The child's own name is fine, but one bad name anywhere on the way to the root makes the
        // whole path unusable.
        const int64_t child = addFolder(QStringLiteral("child"), folder);
        EXPECT_FALSE(physical(child));
        const int64_t inFolder = addAsset(QStringLiteral("in.wav"), {folder});
        EXPECT_TRUE(located({inFolder}).empty());
        // A bad file name in a good folder is left out as well; a trash then moves nothing.
        const int64_t badFile = addAsset(name, {r});
        EXPECT_TRUE(located({badFile}).empty());
        const auto trashed = hub->moveFilesToTrashAndDeleteFromDatabase({badFile});
        ASSERT_TRUE(waitFor(trashed));
        ASSERT_FALSE(trashed.result());
        EXPECT_TRUE(trashed.result().error().is(VessaError::Kind::filesUnreachable));
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("⚠️"), std::string::npos);
    EXPECT_TRUE(trash->calls.isEmpty());
    // Each name added two assets, one in the bad folder and one with the bad file name, so six
    // names leave 12 rows. Their presence shows that the refused trash calls deleted nothing.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), int64_t(2 * badNames.size()));
}

TEST_F(PhysicalPaths, ACycleOrAnEndlessChainGivesNone) {
    const QString root = pathOf(QStringLiteral("Loop"));
    addRoot(root);
    const int64_t a = addFolder(QStringLiteral("A"), std::nullopt);
    const int64_t b = addFolder(QStringLiteral("B"), a);
    // B needs A's id when it is inserted, so the cycle can be closed only afterwards, by making B
    // the parent of A.
    write([&](Connection& db) { db.run("UPDATE folder SET parentId = ? WHERE id = ?", b, a); });
    const int64_t inCycle = addAsset(QStringLiteral("c.wav"), {b});
    testing::internal::CaptureStdout();
    EXPECT_FALSE(physical(b));
    EXPECT_TRUE(located({inCycle}).empty());
    const std::string out = testing::internal::GetCapturedStdout();
    // Both lookups must come to an end by themselves and report it with a message that contains
    // 2048.
    EXPECT_NE(out.find("2048"), std::string::npos);
}

// SQLite accepts 32766 bound parameters in a statement by default, so this many ids do not fit
// into one list with a parameter for each.
TEST_F(PhysicalPaths, FortyThousandIdsInOneCall) {
    const QString root = pathOf(QStringLiteral("Big"));
    const int64_t r = addRoot(root);
    QSet<qint64> ids;
    write([&](Connection& db) {
        for (int i = 0; i < 40000; ++i) {
            AudioAsset a = asset(QStringLiteral("f%1.wav").arg(i));
            AssetTable::insert(db, a);
            db.run("INSERT INTO folderAsset (folderId, audioAssetId) VALUES (?, ?)", r, *a.id);
            ids.insert(*a.id);
        }
    });
    // The counter is compared before and after, so that resolutions made during the setup do not
    // count.
    const int before = bookmarkResolutions;
    const auto urls = located(ids);
    ASSERT_EQ(urls.size(), 40000u);
    EXPECT_TRUE(std::is_sorted(urls.begin(), urls.end(), [](const AssetURL& x, const AssetURL& y) { return x.id < y.id; }));
    // The rows were inserted in the order of their numbers, so f0.wav has the lowest id and comes
    // first.
    EXPECT_EQ(urls.front().url, root + "/f0.wav");
    EXPECT_EQ(bookmarkResolutions - before, 1); // each root resolved once per call
}

// HOME belongs to the whole process, so its old value is kept in `savedHome` and put back in
// TearDown for the tests that follow.
class FolderByPath : public HubTest {
protected:
    void SetUp() override {
        HubTest::SetUp();
        savedHome = qgetenv("HOME");
        home = pathOf(QStringLiteral("home"));
        QDir().mkpath(home);
        qputenv("HOME", QFile::encodeName(home));
    }
    void TearDown() override { qputenv("HOME", savedHome); }
    std::optional<int64_t> lookup(const QString& path) {
        return read([&](Connection& db) { return hub->folderId(path, db); });
    }
    QByteArray savedHome;
    QString home;
};

TEST_F(FolderByPath, FindsTheFolderOfAPath) {
    const QString sounds = home + "/Sounds";
    QDir().mkpath(sounds + "/Impacts/Never Scanned");
    QDir().mkpath(sounds + QStringLiteral("/Caf\u00e9"));
    // Foo and foo have to be two directories here, which needs a file system that tells letter
    // case apart.
    QDir().mkpath(home + "/x/Foo");
    QDir().mkpath(home + "/x/foo");
    QDir().mkpath(home + "/Lost/Sub");
    ASSERT_TRUE(QFile::link(sounds, home + "/link"));

    // This collection is added before the local folder of the same name, so a lookup by name alone
    // would meet the wrong row first.
    addFolder(QStringLiteral("Impacts"), std::nullopt, FolderType::collection); // never a path
    const int64_t root = addRoot(sounds);
    const int64_t impacts = addFolder(QStringLiteral("Impacts"), root);
    const int64_t cafe = addFolder(QStringLiteral("Caf\u00e9"), root);
    const int64_t x = addRoot(home + "/x");
    // Foo gets a lower id than foo. That order decides the x/FOO case below, where both rows match
    // only without regard to case.
    const int64_t upper = addFolder(QStringLiteral("Foo"), x);
    const int64_t lower = addFolder(QStringLiteral("foo"), x);
    const int64_t lost = addRoot(home + "/Lost");
    addFolder(QStringLiteral("Sub"), lost);
    // The directory goes but both rows stay, so the lookup of Lost/Sub must fail because of the
    // root and not for want of a row.
    ASSERT_TRUE(QDir(home + "/Lost").removeRecursively());

    // 5001 characters, more than the 4096 bytes that Linux allows for a path.
    const QString tooLong = "/" + QString(5000, u'a');
    // Each path is paired with the folder id it must give, or with none. No directory called Never
    // exists under Sounds, so "~/Sounds/./Never/../Impacts" works only if the dots are removed
    // from the text before the disk is asked.
    const struct {
        QString path;
        std::optional<int64_t> expected;
    } cases[] = {
        {"~/Sounds/Impacts", impacts},
        {home + "/Sounds/Impacts", impacts},
        {"~/Sounds", root},
        {"~/sounds/IMPACTS", impacts},                   // letter case
        {"~/Sounds/Impacts/", impacts},                  // trailing separator
        {"~/Sounds/./Never/../Impacts", impacts},        // dots, lexically
        {"~/link/Impacts", impacts},                     // through a symbolic link
        {QStringLiteral("~/Sounds/Cafe\u0301"), cafe},   // NFD against the stored NFC
        {home + "/x/foo", lower},                        // exact beats an earlier case-insensitive row
        {home + "/x/Foo", upper},
        {home + "/x/FOO", upper},                        // only then the first case-insensitive one
        {"~/Sounds/Impacts/Never Scanned", std::nullopt}, // a directory that is no folder row
        {"~/Lost/Sub", std::nullopt},                    // its root no longer resolves
        {"Sounds/Impacts", std::nullopt},                // relative
        {"~nobody/Sounds", std::nullopt},
        {"", std::nullopt},
        {"~/Sounds" + QString(QChar(0)) + "/Impacts", std::nullopt},
        {tooLong, std::nullopt},
        {QString::fromUtf8(QByteArray("/\xff\xfe")), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(lookup(c.path), c.expected) << c.path.toStdString();
}

TEST_F(FolderByPath, ARenamedSubfolderIsLostButAMovedRootIsFoundAndRepaired) {
    QDir().mkpath(home + "/Root/Old");
    const int64_t root = addRoot(home + "/Root");
    const int64_t sub = addFolder(QStringLiteral("Old"), root);
    ASSERT_TRUE(QDir().rename(home + "/Root/Old", home + "/Root/New"));
    // A subfolder is known by its name alone: its row still says Old, so New matches nothing. The
    // next line restores the old name, so that the second half starts with rows and disk in
    // agreement.
    EXPECT_EQ(lookup("~/Root/New"), std::nullopt);
    ASSERT_TRUE(QDir().rename(home + "/Root/New", home + "/Root/Old"));

    // The hook has to be in place before the first lookup that meets the moved root, since that
    // lookup sets off the repair.
    hub->installFolderRepairHook();
    QSignalSpy trigger(hub.get(), &LibraryManager::databaseChangedTriggerChanged);
    ASSERT_TRUE(QDir().rename(home + "/Root", home + "/Moved"));
    // The answer is right at once; it does not wait for the row to be repaired.
    EXPECT_EQ(lookup("~/Moved/Old"), sub);
    EXPECT_EQ(lookup(home + "/Moved"), root);
    // The stale row is repaired in the background, and the trigger renewed after each write.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return read([&](Connection& db) { return db.column("SELECT name FROM folder WHERE id = ?", root); }) ==
               std::vector<QString>{"Moved"};
    }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return trigger.count() >= 1; }, 10000));
    // Gives further signals of the same repair time to arrive, so that `afterRepair` is a settled
    // number for the comparison below.
    QTest::qWait(100);
    const int afterRepair = trigger.count();
    EXPECT_GE(afterRepair, 1);
    EXPECT_EQ(lookup("~/Moved/Old"), sub); // fresh now: no further repair
    QTest::qWait(200);
    EXPECT_EQ(trigger.count(), afterRepair);
    // Empties the hook that was installed through this test's hub, so that it does not stay behind
    // for later tests.
    setFolderRepairHook({});
}

// The directory exists, but a collection has no path that could match it.
TEST_F(FolderByPath, NoLocalFoldersGiveNone) {
    addFolder(QStringLiteral("Coll"), std::nullopt, FolderType::collection);
    EXPECT_EQ(lookup(home), std::nullopt);
}

} // namespace
} // namespace vessa::test
