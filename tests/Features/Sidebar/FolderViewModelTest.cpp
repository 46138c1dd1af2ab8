// The folder model on a real migrated library: trees, counts, smart groups, unavailable roots,
// the row lists under expansion, filter and starred mode, the reload's coalescing and its errors.
#include <QSignalSpy>
#include <QThreadPool>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "DataModels/AudioTag.h"
#include "Features/Sidebar/FolderViewModel.h"
#include "Features/Sidebar/RootAvailabilityWatch.h"
#include "Services/Helper/SystemAlert.h"
#include "tests/support/SidebarLibraryFixture.h"

namespace vessa::test {
namespace {

// Keeps the alerts in the order they came, so tests can count and read them. A confirmation is
// answered with 0 at once, so no test blocks on a dialog.
struct RecordingPresenter : AlertPresenter {
    void present(const AlertRequest& request) override { alerts.push_back(request); }
    int confirm(const ConfirmationRequest&) override { return 0; }
    std::vector<AlertRequest> alerts;
};

class FolderViewModelTest : public SidebarLibraryTest {
protected:
    void SetUp() override {
        SidebarLibraryTest::SetUp();
        presenter = std::make_shared<RecordingPresenter>();
        setAlertPresenter(presenter);
    }
    // Takes the recorder out again, so that later alerts do not reach the presenter of a finished
    // test.
    void TearDown() override { setAlertPresenter(nullptr); }

    // Returns a model whose first reload has already ended, so tests can read its trees straight
    // away. An invalid now leaves the clock seam empty; a valid one freezes the time for tests
    // that depend on dates.
    std::unique_ptr<FolderViewModel> makeModel(QDateTime now = {}) {
        FolderViewModelSeams seams;
        seams.resolveBookmark = [this](const QByteArray& bookmark) { return resolveRegularURL(bookmark); };
        if (now.isValid()) seams.now = [now] { return now; };
        auto model = std::make_unique<FolderViewModel>(*hub, seams);
        settle(*model);
        return model;
    }
    // Lets the queued first reload start, then waits until no reload runs or waits.
    static void settle(FolderViewModel& model) {
        QTest::qWait(0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model.isReloading(); }, 10000));
    }
    // Turns rows into short strings that show the nesting: one space per level in front and a plus
    // behind a row with children. Snares at level 1 with a child reads " Snares+".
    static std::vector<QString> names(const std::vector<FlatSidebarFolderItem>& rows) {
        std::vector<QString> out;
        for (const auto& row : rows) out.push_back(QString(row.level, u' ') + row.name + (row.hasChildren ? "+" : ""));
        return out;
    }
    // Searches depth first and returns null when the id is nowhere in the tree. The pointer leads
    // into the given nodes and ends with them, so look the folder up again after a reload.
    static const SidebarFolderItem* find(const std::vector<SidebarFolderItem>& nodes, int64_t id) {
        for (const auto& node : nodes) {
            if (node.id == id) return &node;
            // A leaf has no children vector at all, so the optional must be tested before it is
            // followed.
            if (node.children)
                if (auto* hit = find(*node.children, id)) return hit;
        }
        return nullptr;
    }

    std::shared_ptr<RecordingPresenter> presenter;
};

TEST_F(FolderViewModelTest, BuildsBothTreesWithCountsAndUnavailableRoots) {
    const Ids ids = buildSidebarLibrary();
    auto model = makeModel();

    ASSERT_EQ(model->rawCollectionFolders().size(), 2u);
    const auto& favorites = model->rawCollectionFolders()[0];
    EXPECT_EQ(favorites.name, u"Favorites");
    // {A} with a child {A,B}: an asset linked at two levels counts once.
    EXPECT_EQ(favorites.count, 2);
    ASSERT_TRUE(favorites.children);
    EXPECT_EQ(favorites.children->at(0).count, 2);
    EXPECT_EQ(favorites.children->at(0).parentId, ids.favorites);
    EXPECT_EQ(favorites.children->at(0).type, FolderType::collection);
    EXPECT_FALSE(model->rawCollectionFolders()[1].children) << "a leaf has no children array";
    EXPECT_EQ(model->rawCollectionFolders()[1].count, 0);

    ASSERT_EQ(model->rawLocalFolders().size(), 2u);
    const auto& drums = model->rawLocalFolders()[0];
    EXPECT_FALSE(drums.isUnavailable);
    ASSERT_TRUE(drums.children);
    ASSERT_EQ(drums.children->size(), 2u);
    // Equal sortOrders keep the database's order.
    EXPECT_EQ(drums.children->at(0).name, u"Kicks");
    EXPECT_EQ(drums.children->at(1).name, u"Snares");
    const auto& gone = model->rawLocalFolders()[1];
    // The second root is missing from the disk. Only the root itself carries the mark, as the
    // check of its child below shows.
    EXPECT_TRUE(gone.isUnavailable);
    ASSERT_TRUE(gone.children);
    EXPECT_FALSE(gone.children->at(0).isUnavailable) << "sub-folders are never checked";

    // Searching both trees to their full depth shows that this folder appears in neither of them,
    // at no level.
    EXPECT_EQ(find(model->rawLocalFolders(), ids.orphan), nullptr);
    EXPECT_EQ(find(model->rawCollectionFolders(), ids.orphan), nullptr);
}

TEST_F(FolderViewModelTest, CountsHoldWhenFolderIdsAreFarApart) {
    // Ids this sparse are looked up through a map instead of a table.
    const int64_t a = addAsset(QStringLiteral("a.wav")), b = addAsset(QStringLiteral("b.wav"));
    // The child near has a far smaller id than its parent, so counting cannot rely on parents
    // having lower ids than their children.
    const int64_t far = 9'000'000'000'000, inner = far + 1, near = 3;
    write([&](Connection& db) {
        // Written as plain SQL so the test can choose the ids itself. Type 1 puts the rows among
        // the collections, where they are looked up below.
        db.run("INSERT INTO folder (id, parentId, name, type, sortOrder) VALUES (?, NULL, 'Far', 1, 0)", far);
        db.run("INSERT INTO folder (id, parentId, name, type, sortOrder) VALUES (?, ?, 'Inner', 1, 0)", inner, far);
        db.run("INSERT INTO folder (id, parentId, name, type, sortOrder) VALUES (?, ?, 'Near', 1, 1)", near, far);
    });
    link(far, a);
    link(inner, a);
    link(inner, b);
    link(near, b);
    auto model = makeModel();
    const auto* root = find(model->rawCollectionFolders(), far);
    ASSERT_NE(root, nullptr);
    // The four links under Far name a, a, b and b. Adding up the links would give 4; the union of
    // the assets gives 2.
    EXPECT_EQ(root->count, 2) << "each asset once, however many of its links lie below";
    EXPECT_EQ(find(model->rawCollectionFolders(), inner)->count, 2);
    EXPECT_EQ(find(model->rawCollectionFolders(), near)->count, 1);
}

// The order matters throughout: the read must be inside the resolver before the model goes, the
// model must be gone before the read is released, and the database is closed before the leftover
// events are delivered.
TEST_F(FolderViewModelTest, AModelDestroyedMidReloadNeitherWaitsNorIsTouched) {
    buildSidebarLibrary();
    std::mutex mutex;
    std::condition_variable opened;
    bool release = false;
    std::atomic<int> entered = 0, left = 0;
    FolderViewModelSeams seams;
    // Holds the reload's read inside the database until the test lets it go.
    seams.resolveBookmark = [&](const QByteArray&) -> std::optional<QString> {
        // Counted before blocking, so the test can tell that a read has arrived while it is still
        // held.
        ++entered;
        std::unique_lock lock(mutex);
        opened.wait(lock, [&] { return release; });
        ++left;
        return QStringLiteral("/");
    };
    auto model = std::make_unique<FolderViewModel>(*hub, seams);
    // Without this wait the model could be destroyed before its reload began, and the test would
    // prove nothing about a running read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return entered > 0; }, 10000));
    model.reset();
    // release is still false, so no resolver call can have passed the wait. Had the destructor
    // waited for the read, the line above would never have returned.
    EXPECT_EQ(left, 0) << "the model's end does not wait for its read";
    {
        // The flag changes under the mutex the resolver waits with, so a resolver between its test
        // of the flag and its sleep cannot miss the wake-up.
        std::lock_guard lock(mutex);
        release = true;
    }
    opened.notify_all();
    // Closing the database waits for the reads on its threads, so the read has ended here.
    hub.reset();
    manager.reset();
    // The resolver uses this function's locals by reference. Equal counters show that each call
    // that went in has come out, so none is left to touch them.
    EXPECT_EQ(left, entered);
    EXPECT_EQ(entered, 2) << "both roots were checked";
    // The finished build and its hand-back to the GUI thread find no model and do nothing.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    // Delivers what the worker threads queued for the GUI thread. A hand-back that still reached
    // for the destroyed model would do so here.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(presenter->alerts.empty());
}

// Covers two ways for a root to be unavailable: Bare has no bookmark, and Broken has one whose
// resolver throws. Both roots must stay in the tree with the mark set, and neither may turn into a
// failed reload with an alert.
TEST_F(FolderViewModelTest, RootWithoutBookmarkIsUnavailableAndAThrowingResolverNeverEscapes) {
    const int64_t bare = addFolder(QStringLiteral("Bare"), std::nullopt);
    const int64_t broken = addFolder(QStringLiteral("Broken"), std::nullopt, FolderType::local, QByteArray("junk"));
    FolderViewModelSeams seams;
    seams.resolveBookmark = [](const QByteArray&) -> std::optional<QString> { throw std::runtime_error("corrupt"); };
    FolderViewModel model(*hub, seams);
    settle(model);
    ASSERT_NE(find(model.rawLocalFolders(), bare), nullptr);
    EXPECT_TRUE(find(model.rawLocalFolders(), bare)->isUnavailable);
    EXPECT_TRUE(find(model.rawLocalFolders(), broken)->isUnavailable);
    EXPECT_TRUE(presenter->alerts.empty());
}

// The drive is a real folder moved out of reach (outside where a bookmark looks for a moved
// folder) and back, as an unplug and a plug-in do; nothing asks for a reload in between.
TEST_F(FolderViewModelTest, ARootThatComesBackOrGoesIsNoticedWithoutARescan) {
    const QString drive = pathOf(QStringLiteral("media/user/Drive/Foley"));
    const QString away = pathOf(QStringLiteral("unplugged"));
    const int64_t root = addRoot(drive);
    auto model = makeModel();
    ASSERT_FALSE(find(model->rawLocalFolders(), root)->isUnavailable);
    QSignalSpy databaseTriggers(hub.get(), &LibraryManager::databaseChangedTriggerChanged);
    // Looks the root up afresh on each call, because a reload may replace the tree while the waits
    // below run.
    const auto unavailable = [&] { return find(model->rawLocalFolders(), root)->isUnavailable; };

    // Unplugged while the app runs: the root turns red by itself.
    ASSERT_TRUE(QDir().rename(pathOf(QStringLiteral("media/user/Drive")), away));
    ASSERT_TRUE(QTest::qWaitFor([&] { return unavailable(); }, 10000));
    EXPECT_GE(databaseTriggers.count(), 1) << "the results look for their files again";
    // Watched from the closest folder that is still there.
    EXPECT_TRUE(model->rootWatch().watchedPaths().contains(pathOf(QStringLiteral("media/user"))))
        << model->rootWatch().watchedPaths().join(", ").toStdString();

    // Plugged in again: back to normal, again without a rescan.
    const int before = int(databaseTriggers.count());
    ASSERT_TRUE(QDir().rename(away, pathOf(QStringLiteral("media/user/Drive"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !unavailable(); }, 10000));
    EXPECT_GT(databaseTriggers.count(), before);
}

TEST_F(FolderViewModelTest, AMissingRootIsLookedAtWhileTheAppIsInFrontOnly) {
    // A drive mounted onto an existing folder sends no event to a watched folder, so a periodic
    // look (checkNow on a timer) runs while a root is missing and the app is in front.
    const QString mount = pathOf(QStringLiteral("mnt"));
    const QString drive = mount + QStringLiteral("/Samples");
    const int64_t root = addRoot(drive);
    // Removed before the model exists, so the very first reload already finds the root missing and
    // polling starts from there.
    ASSERT_TRUE(QDir(drive).removeRecursively());
    auto model = makeModel();
    ASSERT_TRUE(find(model->rawLocalFolders(), root)->isUnavailable);
    RootAvailabilityWatch& watch = model->rootWatch();
    EXPECT_TRUE(watch.isPolling());
    watch.setApplicationActive(false);
    EXPECT_FALSE(watch.isPolling()) << "nothing is looked at behind other windows";
    // Being in the background stops only the timer; a direct call still looks. It returns true
    // when a missing root has come back, and here it has not.
    EXPECT_FALSE(watch.checkNow()) << "still missing";
    watch.setApplicationActive(true);
    EXPECT_TRUE(watch.isPolling());

    // The look itself, before any event of the re-created folder is delivered.
    ASSERT_TRUE(QDir().mkpath(drive));
    // No event loop runs between creating the folder and this call, so the result comes from the
    // look itself and not from a watcher event.
    EXPECT_TRUE(watch.checkNow());
    // The return has just been reported and the reload it asked for has not run yet. A second true
    // would ask for the same reload again.
    EXPECT_FALSE(watch.checkNow()) << "once per reload";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !find(model->rawLocalFolders(), root)->isUnavailable; }, 10000));
    // Polling depends on a root being missing, so it ends once the reload has cleared the last
    // mark, though the app is still in front.
    EXPECT_FALSE(watch.isPolling()) << "nothing left to look for";
}

// Fixes the clock and places two assets one millisecond apart around the limit, so the test shows
// on which side the boundary itself falls.
TEST_F(FolderViewModelTest, SmartCountsHonourTheirConditionsAndTheThirtyDayBoundary) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1765000000123, Qt::UTC);
    // Stepping back by days in local time keeps the time of day across a daylight saving change,
    // so the span is not always exactly 30 times 24 hours.
    const QDateTime boundary = now.toLocalTime().addDays(-30);
    // Inserts one asset and returns its id, which the insert fills in on the asset. The date goes
    // in as UTC, which names the same instant as the local boundary.
    auto add = [&](const QString& name, AssetType type, QDateTime added, bool favorite, std::optional<QString> ucs) {
        return write([&](Connection& db) {
            AudioAsset asset = minimalAsset(name);
            asset.assetType = type;
            asset.dateAdded = added.toUTC();
            asset.isFavorite = favorite;
            asset.ucsCatID = ucs;
            AssetTable::insert(db, asset);
            return *asset.id;
        });
    };
    add("exact.wav", AssetType::sfx, boundary, true, std::nullopt);                    // recents, unassigned
    // One millisecond too old for recents. Its category also keeps it out of the unassigned count,
    // although it is an sfx asset.
    add("older.wav", AssetType::sfx, boundary.addMSecs(-1), false, QStringLiteral("DRMKick"));
    const int64_t tagged = add("music.wav", AssetType::music, now, false, std::nullopt); // music never unassigned
    add("unknown.wav", AssetType::unknown, now, false, std::nullopt);
    write([&](Connection& db) {
        AudioTag tag;
        tag.title = QStringLiteral("Boom");
        tag.color = QStringLiteral("#FF0000");
        TagTable::insert(db, tag);
        // The link can be built only after the tag was inserted, since that is when the tag gets
        // its id.
        AudioAssetTag link{tagged, *tag.id};
        AssetTagTable::insert(db, link);
    });

    auto model = makeModel(now);
    // Traced: recents holds exact.wav, music.wav and unknown.wav, so the boundary counts as
    // inside. Three of the four assets are untagged, as only music.wav has a tag. Of the three
    // without a category, only exact.wav is unassigned, because the music and unknown types are
    // left out.
    const SmartGroupCounts expected{.all = 4, .sfx = 2, .music = 1, .recents = 3, .favorites = 1,
                                    .untagged = 3, .unknownType = 1, .unassignedUCS = 1};
    EXPECT_EQ(model->smartCounts(), expected);
}

TEST_F(FolderViewModelTest, EmptyLibraryGivesNothing) {
    auto model = makeModel();
    EXPECT_TRUE(model->rawLocalFolders().empty());
    EXPECT_TRUE(model->rawCollectionFolders().empty());
    EXPECT_TRUE(model->flatLocalFolders().empty());
    EXPECT_EQ(model->smartCounts(), SmartGroupCounts{});
}

TEST_F(FolderViewModelTest, FlattensUnderExpansionFilterAndStarredMode) {
    const Ids ids = buildSidebarLibrary();
    // Gives the tree a third level and a name with a diacritic, so one folder serves both the
    // nested matches and the comparison that ignores marks.
    const int64_t deep = addFolder(QStringLiteral("Kïck Deep"), ids.snares);
    setFavorite(ids.kicks);
    setFavorite(deep);
    setFavorite(ids.favoritesInner);
    auto model = makeModel();

    struct Case {
        const char* label;
        QString filter;
        bool starred;
        std::vector<int64_t> expand;
        std::vector<QString> locals;
    };
    // The plus means children that are still listed, not children in the library. The filter
    // "snares" matches Snares but not Kïck Deep below it, so the row reads " Snares". With "kick",
    // Snares does not match itself but stays as the way to its matching child, and reads "
    // Snares+".
    const std::vector<Case> cases = {
        {"closed", "", false, {}, {"Drums+", "Gone+"}},
        {"expanded", "", false, {ids.drums}, {"Drums+", " Kicks", " Snares+", "Gone+"}},
        // The filter opens every listed folder and hides what does not match below.
        {"kick", "kick", false, {}, {"Drums+", " Kicks", " Snares+", "  Kïck Deep"}},
        {"case and marks", "KICK DEEP", false, {}, {"Drums+", " Snares+", "  Kïck Deep"}},
        {"own name only", "snares", false, {}, {"Drums+", " Snares"}},
        // A left-out subtree before a match is stepped over as a whole.
        {"after a hidden subtree", "takes", false, {}, {"Gone+", " Takes"}},
        {"blank", " \n\t", false, {}, {"Drums+", "Gone+"}},
        {"no match", "zzz", false, {}, {}},
        {"starred", "", true, {}, {"Kicks", "Kïck Deep"}},
        {"starred filtered by own name", "deep", true, {}, {"Kïck Deep"}},
        {"starred ignores descendants", "snares", true, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets its own model, so expansion, filter and starred mode of one case cannot
        // leak into the next. The resolver finds a path for each bookmark it is given, whatever
        // the disk holds.
        FolderViewModel fresh(*hub, {.resolveBookmark = [](const QByteArray&) { return std::optional<QString>("/"); },
                                     .now = {}});
        settle(fresh);
        for (int64_t id : c.expand) fresh.toggleExpansion(id);
        fresh.setFolderNameFilter(c.filter);
        // Rebuilds the rows now; otherwise the new filter would take effect only after its typing
        // pause. The starred switch below needs no such call, as the rows are read right after it.
        fresh.recalculateFlatFolders();
        fresh.setShowStarredOnly(c.starred);
        EXPECT_EQ(names(fresh.flatLocalFolders()), c.locals);
        if (c.starred) {
            // Starred mode gives a flat list: Kïck Deep lies at level 2 in the tree but is listed
            // at level 0 without its parents.
            for (const auto& row : fresh.flatLocalFolders()) EXPECT_TRUE(row.level == 0 && !row.hasChildren && row.isFavorite);
        }
    }
    // Starred mode leaves the collections section as it is.
    model->setShowStarredOnly(true);
    model->toggleExpansion(ids.favorites);
    // Inner is starred and Scratch was not starred here, yet both are listed, and Inner keeps its
    // indent under Favorites.
    EXPECT_EQ(names(model->flatCollectionFolders()), (std::vector<QString>{"Favorites+", " Inner", "Scratch"}));
}

TEST_F(FolderViewModelTest, FilterIsDebouncedAndOnlyATrimmedChangeRebuilds) {
    const Ids ids = buildSidebarLibrary();
    auto model = makeModel();
    // Created after the first reload has settled, so the counts below contain only rebuilds caused
    // by the filter.
    QSignalSpy rebuilt(model.get(), &FolderViewModel::flatFoldersChanged);

    model->setFolderNameFilter(QStringLiteral("kick"));
    EXPECT_EQ(rebuilt.count(), 0) << "typing waits for the pause";
    ASSERT_TRUE(rebuilt.wait(1000));
    // Drums was never expanded; the filter alone opens it to show the match.
    EXPECT_EQ(names(model->flatLocalFolders()), (std::vector<QString>{"Drums+", " Kicks"}));

    model->setFolderNameFilter(QStringLiteral("kick  "));
    // This wait has to outlast the typing pause. If it were shorter, the check below would pass
    // before a rebuild could happen.
    QTest::qWait(350);
    EXPECT_EQ(rebuilt.count(), 1) << "trailing spaces do not rebuild";
    // The text is kept as typed, spaces included; trimming only decides whether the rows must be
    // rebuilt.
    EXPECT_EQ(model->folderNameFilter(), u"kick  ");

    // Clearing the filter restores the expansion it never touched.
    model->setFolderNameFilter(QString());
    ASSERT_TRUE(rebuilt.wait(1000));
    EXPECT_EQ(names(model->flatLocalFolders()), (std::vector<QString>{"Drums+", "Gone+"}));
    // The filter opened Drums in the listed rows only. Had it written into the stored expansion,
    // Drums would still be open now.
    EXPECT_FALSE(model->expandedIds().contains(ids.drums));
}

TEST_F(FolderViewModelTest, ToggleFavoriteWritesAndReloads) {
    const Ids ids = buildSidebarLibrary();
    auto model = makeModel();
    // The future covers the write and settle covers the reload that follows. Both are needed
    // before the tree can show the new value.
    ASSERT_TRUE(waitFor(model->toggleFavorite(ids.snares)));
    settle(*model);
    EXPECT_TRUE(find(model->rawLocalFolders(), ids.snares)->isFavorite);
    // Asks the database directly, so a flag flipped only in the model would not pass.
    EXPECT_EQ(count("SELECT isFavorite FROM folder WHERE id = " + std::to_string(ids.snares)), 1);
    ASSERT_TRUE(waitFor(model->toggleFavorite(ids.snares)));
    settle(*model);
    EXPECT_FALSE(find(model->rawLocalFolders(), ids.snares)->isFavorite);
    EXPECT_TRUE(presenter->alerts.empty());
}

TEST_F(FolderViewModelTest, AFailedReadAlertsAndKeepsTheTrees) {
    buildSidebarLibrary();
    auto model = makeModel();
    // Both snapshots are copies. References to the model's own lists would end up compared with
    // themselves.
    const auto before = model->rawLocalFolders();
    const auto rowsBefore = model->flatLocalFolders();
    // The counts need this table, so the next reload fails while reading.
    write([](Connection& db) { db.execute("DROP TABLE folderAsset"); });
    model->renewFolderChangedTrigger();
    settle(*model);
    ASSERT_EQ(presenter->alerts.size(), 1u);
    EXPECT_EQ(presenter->alerts[0].title, u"Failed to Load Folders");
    EXPECT_EQ(presenter->alerts[0].style, AlertStyle::critical);
    EXPECT_TRUE(presenter->alerts[0].message.startsWith(u"An unexpected error occurred: "));
    // A failed reload must leave the last good state in place, both the tree and the rows made
    // from it, rather than an empty sidebar.
    EXPECT_EQ(model->rawLocalFolders(), before);
    EXPECT_EQ(model->flatLocalFolders(), rowsBefore);
}

TEST_F(FolderViewModelTest, ACyclicLegacyTreeTerminatesAndStaysHidden) {
    const Ids ids = buildSidebarLibrary();
    // X begins as a real child of Drums, and Y as a child of X. The update then hangs X under Y,
    // which cuts the pair off from Drums and closes the loop.
    const int64_t x = addFolder(QStringLiteral("X"), ids.drums);
    const int64_t y = addFolder(QStringLiteral("Y"), x);
    // X and Y point at each other: unreachable from any root.
    write([&](Connection& db) { db.run("UPDATE folder SET parentId = ? WHERE id = ?", y, x); });
    // makeModel waits for the first reload with a time limit, so a walk that went round the loop
    // forever would be reported here.
    auto model = makeModel();
    EXPECT_TRUE(presenter->alerts.empty());
    EXPECT_EQ(find(model->rawLocalFolders(), x), nullptr);
    EXPECT_EQ(find(model->rawLocalFolders(), y), nullptr);
    EXPECT_EQ(model->rawLocalFolders().size(), 2u);
}

TEST_F(FolderViewModelTest, ATriggerBurstReadsAtMostTwiceAndEndsOnTheNewestState) {
    buildSidebarLibrary();
    auto model = makeModel();
    // The first load has been counted already, so only the difference from this value belongs to
    // the burst.
    const int readsBefore = model->reloadReadCount();
    // Added before the burst, so a final read that started too early would miss it and fail the
    // last check.
    const int64_t late = addFolder(QStringLiteral("Late"), std::nullopt, FolderType::collection);
    // The loop never returns to the event loop, so all the notifications pile up before the model
    // can handle a queued reload.
    for (int i = 0; i < 1000; ++i) hub->notifyFolderTreeChanged();
    settle(*model);
    // Two is enough: one read may already be under way when further triggers arrive, and a single
    // one after it covers all of them together.
    EXPECT_LE(model->reloadReadCount() - readsBefore, 2);
    EXPECT_GE(model->reloadReadCount() - readsBefore, 1);
    EXPECT_NE(find(model->rawCollectionFolders(), late), nullptr);
}

} // namespace
} // namespace vessa::test
