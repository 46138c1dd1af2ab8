// The navigation bar on a real library: folder chains read from the database (with a cycle and a
// removed folder), the crumbs of the other selections and of a filtered search, the newest build
// winning over a slow older read, a failed read, and the inspector toggle.
#include "DataModels/FolderStore.h"
#include "DataModels/SidebarNavigation.h"
#include "DesignSystem/BreadcrumbsView.h"
#include "Features/NavigationBar/NavigationBarView.h"
#include "Features/SearchBar/SearchViewModel.h"
#include "tests/App/ContentTestSupport.h"
#include "tests/DataModels/RecordsFixture.h"
#include "tests/support/ThreadGate.h"

#include <QScopeGuard>
#include <QThreadPool>
#include <QToolButton>

#include <memory>

using namespace vessa;
using namespace vessa::test;

namespace {

// The initializer runs before main starts the tests, which is early enough to register an
// environment. GoogleTest takes ownership of the object, so it is not deleted here.
auto* const home = ::testing::AddGlobalTestEnvironment(new PrivateHomeEnvironment);

// A test adds its folders, builds the bar with make() and then changes the selection or the search
// criteria, which the bar follows. Folder chains are read on pool threads and arrive through the
// event loop, so those checks have to wait for a build; crumbs that need no read can be checked at
// once.
class NavigationBar : public RecordsFixture {
protected:
    void SetUp() override {
        RecordsFixture::SetUp();
        presenter = std::make_shared<RecordingPresenter>();
        setAlertPresenter(presenter);
        SearchViewModelDependencies deps;
        // The scripted pages hold no files, so the criteria can change without a real search
        // behind them.
        deps.pages = std::make_shared<ScriptedPages>(std::vector<SearchResultFile>{});
        search = std::make_unique<SearchViewModel>(std::move(deps));
    }
    void TearDown() override {
        // No read may still run on the test's database when it goes.
        QThreadPool::globalInstance()->waitForDone();
        // The bar refers to the navigation and the search model, so it goes while both still
        // exist.
        bar.reset();
        setAlertPresenter(nullptr);
    }

    // Without an argument the chain is read from the test's database; a test passes its own
    // function to delay or fail the read. A repeated call replaces the bar, and the new one is
    // built before the old one is destroyed.
    void make(std::function<Result<std::vector<Folder>>(int64_t)> readChain = {}) {
        NavigationBarDependencies deps;
        deps.readChain = readChain ? std::move(readChain) : [this](int64_t id) -> Result<std::vector<Folder>> {
            return manager->dbPool().read([id](Connection& db) { return FolderStore::pathFromRoot(db, id); });
        };
        bar = std::make_unique<NavigationBarView>(navigation, *search, std::move(deps));
    }
    // The insert fills in the id, which is returned. A parent of nullopt makes a top-level folder.
    int64_t addFolder(const QString& name, std::optional<int64_t> parent, FolderType type) {
        return write([&](Connection& db) {
            Folder folder;
            folder.name = name;
            folder.parentId = parent;
            folder.type = type;
            FolderTable::insert(db, folder);
            return *folder.id;
        });
    }
    // Selects and waits for the folder build to be handled.
    void select(const SidebarNavigation& target) {
        // The change already makes the bar start a build; the one requested next gives the test a
        // future to wait on.
        navigation.set(target);
        auto build = bar->buildBreadcrumbs();
        // Waiting this way keeps the event loop running, which the result needs to reach the bar.
        // A failed ASSERT leaves this helper but not the calling test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return build.isFinished(); }, 30000));
    }
    QStringList titles() const {
        QStringList out;
        for (const auto& item : bar->breadcrumbs()) out << item.title;
        return out;
    }

    std::shared_ptr<RecordingPresenter> presenter;
    std::unique_ptr<SearchViewModel> search;
    // Declared before the bar, as is the search model, so both outlive it even if TearDown did not
    // reset it.
    SidebarNavigationBinding navigation{SidebarNavigation::all()};
    std::unique_ptr<NavigationBarView> bar;
};

} // namespace

TEST_F(NavigationBar, FolderChainsFromTheTopDown) {
    // The type decides the leading crumb: a collection chain starts with "Collections" and a local
    // one with "Folders".
    const int64_t kits = addFolder("Kits", std::nullopt, FolderType::collection);
    const int64_t drums = addFolder("Drums", kits, FolderType::collection);
    const int64_t field = addFolder("Field", std::nullopt, FolderType::local);
    const int64_t rain = addFolder("Rain", field, FolderType::local);
    make();

    select(SidebarNavigation::folder(drums));
    EXPECT_EQ(titles(), (QStringList{"Collections", "Kits", "Drums"}));
    const auto items = bar->breadcrumbs();
    // The leading crumb is a mere label without a target, so the folders start at index 1.
    EXPECT_FALSE(items[0].navigation);
    EXPECT_EQ(items[1].navigation, SidebarNavigation::folder(kits));
    EXPECT_EQ(items[2].navigation, SidebarNavigation::folder(drums));
    EXPECT_FALSE(bar->breadcrumbsView()->isClickable(0));
    EXPECT_TRUE(bar->breadcrumbsView()->isClickable(1));

    select(SidebarNavigation::folder(rain));
    EXPECT_EQ(titles(), (QStringList{"Folders", "Field", "Rain"}));
    // A click on a higher folder selects it.
    bar->breadcrumbsView()->buttons()[1]->click();
    EXPECT_EQ(navigation.value(), SidebarNavigation::folder(field));
}

TEST_F(NavigationBar, CrumbsThatNeedNoReadAreInPlaceBeforeTheFirstShow) {
    // Built with the bar, they are laid out with the window's panes instead of a pass later; a
    // folder's chain still waits for its read.
    struct Case {
        std::optional<SidebarNavigation> selection;
        bool filtered;
        QStringList expected;
    };
    const int64_t field = addFolder("Field", std::nullopt, FolderType::local);
    // The third case shows that a filter beyond the folder replaces the chain and needs no read.
    // The fourth expects nothing yet, because its chain has to be read first.
    const Case cases[] = {
        {SidebarNavigation::all(), false, {"All Files"}},
        {SidebarNavigation::smartGroup(SmartGroup::favorites), false, {"Favorites"}},
        {SidebarNavigation::folder(field), true, {"All Files"}},
        {SidebarNavigation::folder(field), false, {}},
    };
    for (const Case& c : cases) {
        // Selection and criteria are set before make(), so the crumbs checked below come from the
        // new bar's construction and not from a later change.
        navigation.set(c.selection);
        search->updateCriteria([&](SearchCriteria& criteria) {
            criteria.text = c.filtered ? QStringLiteral("rain") : QString();
            criteria.isLocalSearch = false;
        });
        make();
        ASSERT_FALSE(bar->isVisible());
        // The event loop does not run between make() and this check, so the folder's chain cannot
        // have been delivered.
        EXPECT_EQ(titles(), c.expected) << c.expected.join('/').toStdString();
        EXPECT_EQ(bar->breadcrumbsView()->buttons().size(), c.expected.size());
    }
    // The bar is that of the last case, with the folder selected and no filter, so its chain must
    // appear now.
    bar->show();
    auto build = bar->buildBreadcrumbs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return build.isFinished(); }, 30000));
    EXPECT_EQ(titles(), (QStringList{"Folders", "Field"}));
}

TEST_F(NavigationBar, FixedCrumbsOfTheOtherSelections) {
    make();
    // No selection at all counts as "All Files", just like the explicit one.
    const std::pair<std::optional<SidebarNavigation>, QString> cases[] = {
        {std::nullopt, "All Files"},
        {SidebarNavigation::all(), "All Files"},
        {SidebarNavigation::tagManagement(), "Tags"},
        {SidebarNavigation::ucsManagement(), "UCS Categories"},
        {SidebarNavigation::smartGroup(SmartGroup::sfx), "SFX"},
        {SidebarNavigation::smartGroup(SmartGroup::music), "Music"},
        {SidebarNavigation::smartGroup(SmartGroup::recents), "Recently Added"},
        {SidebarNavigation::smartGroup(SmartGroup::favorites), "Favorites"},
        {SidebarNavigation::smartGroup(SmartGroup::untagged), "Untagged"},
        {SidebarNavigation::smartGroup(SmartGroup::unknownType), "Unknown Type"},
        {SidebarNavigation::smartGroup(SmartGroup::unassignedUCS), "Unassigned UCS"},
    };
    for (const auto& [selection, title] : cases) {
        navigation.set(selection);
        // Checked right after the change, without waiting: these crumbs are replaced within the
        // call to set().
        EXPECT_EQ(titles(), QStringList{title});
        // The "All Files" crumb leads nowhere and is a plain label. The other single crumbs carry
        // their selection as a target.
        const bool labelOnly = !selection || selection->kind() == SidebarNavigation::Kind::all;
        EXPECT_EQ(bar->breadcrumbs()[0].navigation.has_value(), !labelOnly) << title.toStdString();
        // Chevrons stand between crumbs, so a single crumb has none.
        EXPECT_TRUE(bar->breadcrumbsView()->chevrons().isEmpty());
    }
}

TEST_F(NavigationBar, AFilteredSearchOutsideTheFolderShowsAllFiles) {
    const int64_t field = addFolder("Field", std::nullopt, FolderType::local);
    make();
    select(SidebarNavigation::folder(field));
    ASSERT_EQ(titles(), (QStringList{"Folders", "Field"}));

    // Only white space is no filter: the selection's crumbs stay.
    search->updateCriteria([](SearchCriteria& c) {
        c.text = QStringLiteral("   ");
        c.isLocalSearch = false;
    });
    auto spaces = bar->buildBreadcrumbs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return spaces.isFinished(); }, 30000));
    EXPECT_EQ(titles(), (QStringList{"Folders", "Field"}));

    // Sets the text alone. The search still reaches beyond the folder, because isLocalSearch stays
    // false from the update before.
    search->updateCriteria([](SearchCriteria& c) { c.text = QStringLiteral("rain"); });
    // No wait is needed, since this crumb replaces the chain without a read.
    EXPECT_EQ(titles(), QStringList{"All Files"});
    EXPECT_FALSE(bar->breadcrumbs()[0].navigation);

    // Limited to the folder again, with text and a filter: the chain.
    search->updateCriteria([](SearchCriteria& c) {
        c.isLocalSearch = true;
        // A format counts as a filter too, yet neither it nor the text hides the chain while the
        // search is limited to the folder.
        c.selectedFormats = {QStringLiteral("WAV")};
    });
    auto local = bar->buildBreadcrumbs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return local.isFinished(); }, 30000));
    EXPECT_EQ(titles(), (QStringList{"Folders", "Field"}));
}

TEST_F(NavigationBar, ARemovedFolderHasNoCrumbsAndACycleEnds) {
    const int64_t a = addFolder("A", std::nullopt, FolderType::local);
    const int64_t b = addFolder("B", a, FolderType::local);
    const int64_t c = addFolder("C", b, FolderType::local);
    // Closes the ring by making C the parent of A. Going up from C gives C, B, A and then C again,
    // where the walk must stop; turned round, that is A, B, C.
    write([&](Connection& db) { db.run("UPDATE folder SET parentId = ? WHERE id = ?", c, a); });
    make();
    select(SidebarNavigation::folder(c));
    EXPECT_EQ(titles(), (QStringList{"Folders", "A", "B", "C"}));

    // No folder has this id. A folder that is gone gives an empty chain and not an error, so no
    // alert may appear.
    select(SidebarNavigation::folder(99999));
    EXPECT_TRUE(titles().isEmpty());
    EXPECT_TRUE(presenter->seen.empty());
}

TEST_F(NavigationBar, ADeepChainIsReadWhole) {
    std::optional<int64_t> parent;
    int64_t last = 0;
    // All 2000 folders go in with one write. Each takes the one before as its parent, so L0 is the
    // top and L1999 the deepest.
    write([&](Connection& db) {
        for (int i = 0; i < 2000; ++i) {
            Folder folder;
            folder.name = QStringLiteral("L%1").arg(i);
            folder.parentId = parent;
            FolderTable::insert(db, folder);
            parent = folder.id;
            last = *folder.id;
        }
    });
    // Asks the store directly, without a bar. A limit on the depth would show as a shorter chain
    // or a wrong first name.
    const auto chain = read([&](Connection& db) { return FolderStore::pathFromRoot(db, last); });
    ASSERT_EQ(chain.size(), 2000u);
    EXPECT_EQ(chain.front().name, QStringLiteral("L0"));
    EXPECT_EQ(chain.back().name, QStringLiteral("L1999"));
}

TEST_F(NavigationBar, ALateOlderReadIsIgnored) {
    // The held builds of folder 1 (two or more) hold pool threads; folder 2's needs one of its own.
    const vessa::test::PoolThreadsAtLeast threads(4);
    // Every build of folder 1 waits here, however many there are (the one on selection, the one
    // asked for below, any other), and the gate opens on every way out of the test.
    const auto slowGate = std::make_shared<ThreadGate>();
    // A failed ASSERT returns early, and TearDown then waits for the pool. With the gate still
    // closed, the held reads would never end and neither would that wait.
    const auto openOnExit = qScopeGuard([slowGate] { slowGate->open(); });
    make([slowGate](int64_t id) -> Result<std::vector<Folder>> {
        Folder folder;
        folder.id = id;
        folder.name = id == 1 ? QStringLiteral("Slow") : QStringLiteral("Fast");
        // Holds the read of folder 1 on its pool thread, while folder 2 passes straight through.
        if (id == 1) slowGate->wait();
        return std::vector<Folder>{folder};
    });
    navigation.set(SidebarNavigation::folder(1));
    auto slow = bar->buildBreadcrumbs();
    // The older read must really have started and be standing at the gate before the selection
    // moves on, or there would be no late result to ignore.
    ASSERT_TRUE(QTest::qWaitFor([&] { return slowGate->arrivals() > 0; }, 30000));
    navigation.set(SidebarNavigation::folder(2));
    auto fast = bar->buildBreadcrumbs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fast.isFinished(); }, 30000));
    EXPECT_EQ(titles(), (QStringList{"Folders", "Fast"}));
    // Opened after the newer chain is in place, so the older result is certain to come last.
    slowGate->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow.isFinished(); }, 30000));
    // Handles what is still queued for the GUI thread, so a wrong overwrite would have happened
    // before the next check.
    QCoreApplication::processEvents();
    EXPECT_EQ(titles(), (QStringList{"Folders", "Fast"}));
}

TEST_F(NavigationBar, AReadFailureAlertsAndKeepsTheCrumbs) {
    make([](int64_t) -> Result<std::vector<Folder>> { return std::unexpected(VessaError::io("disk I/O error")); });
    // Gives the bar a known crumb first, which the failed read must leave in place.
    navigation.set(SidebarNavigation::smartGroup(SmartGroup::favorites));
    navigation.set(SidebarNavigation::folder(3));
    auto build = bar->buildBreadcrumbs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return build.isFinished(); }, 30000));
    EXPECT_EQ(titles(), QStringList{"Favorites"});
    // Both the change of selection and the call above ask for a build, so more than one alert may
    // come. The checks therefore look at the last one and not at the number.
    ASSERT_FALSE(presenter->seen.empty());
    EXPECT_EQ(presenter->seen.back().title, QStringLiteral("Failed to Resolve Location"));
    // The message puts a general sentence in front of the error's own text, so start and content
    // are checked apart.
    EXPECT_TRUE(presenter->seen.back().message.startsWith(QStringLiteral("An unexpected error occurred: ")));
    EXPECT_TRUE(presenter->seen.back().message.contains(QStringLiteral("disk I/O error")));
}

TEST_F(NavigationBar, ALongNameIsElidedAndKeptAsTheTooltip) {
    // 404 characters, far wider than a crumb may be. The different ending shows whether the name
    // survives whole.
    const QString name = QString(400, u'x') + QStringLiteral("-end");
    const int64_t deep = addFolder(name, std::nullopt, FolderType::local);
    make();
    select(SidebarNavigation::folder(deep));
    ASSERT_EQ(titles().size(), 2);
    // The crumb's data keeps the full name; the shortening concerns the button's text alone.
    EXPECT_EQ(titles()[1], name);
    QToolButton* crumb = bar->breadcrumbsView()->buttons()[1];
    // Measured with the button's own font, so the check does not depend on the font of the
    // machine.
    EXPECT_LE(crumb->fontMetrics().horizontalAdvance(crumb->text()), BreadcrumbsView::kMaxCrumbWidth);
    EXPECT_EQ(crumb->toolTip(), name);
}

TEST_F(NavigationBar, TheToggleFlipsTheInspectorWish) {
    make();
    std::vector<bool> wishes;
    QObject::connect(bar.get(), &NavigationBarView::showInspectorToggled, [&](bool show) { wishes.push_back(show); });
    QToolButton* toggle = bar->inspectorToggle();
    // The inspector counts as shown from the start, so the first click asks to hide it and the
    // second to show it again.
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Hide Inspector"));
    toggle->click();
    toggle->click();
    EXPECT_EQ(wishes, (std::vector<bool>{false, true}));
    // The value from outside moves the button and its tooltip without a signal, so an owner that
    // passes the wish back does not set off another round.
    bar->setShowInspector(false);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Show Inspector"));
    EXPECT_EQ(wishes.size(), 2u) << "setting the value emits nothing";
}
