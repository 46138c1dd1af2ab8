// The search state model: which writes of the criteria reach the engine (and the history), the
// paging and its flags, superseded pages, the in-place refresh of changed rows, the favourite and
// tag actions on a real library, and the two persisted settings.
#include "SearchModelFixture.h"

#include "Services/Preprocess/AppModelFiles.h"
#include "tests/Services/Metadata/UcsFixture.h"

#include <QtConcurrent/QtConcurrentRun>

#include <thread>

namespace vessa::test {

namespace {

using Edit = std::function<void(SearchCriteria&)>;

// One step of a write sequence: a write of the criteria, a wait, or a change of the library.
struct Step {
    // The kind decides which field is read: `edit` for a write, `milliseconds` for a wait, neither
    // for a library change.
    enum Kind { write, wait, libraryChange } kind = write;
    Edit edit;
    int milliseconds = 0;
};

Step edit(Edit change) { return {Step::write, std::move(change), 0}; }
Step typed(const QString& text) {
    // The text is captured by value because the edit runs later, when the case is played.
    return edit([text](SearchCriteria& c) { c.text = text; });
}
Step enter() {
    // A fresh id makes each Enter a change of the criteria even when the text is the same as
    // before.
    return edit([](SearchCriteria& c) { c.searchTrigger = QUuid::createUuid(); });
}
Step wait(int milliseconds) { return {Step::wait, {}, milliseconds}; }
Step libraryChanged() { return {Step::libraryChange, {}, 0}; }

struct PipelineCase {
    const char* name;
    std::vector<Step> steps;
    // Each engine call as "text/target".
    std::vector<std::string> searches;
    // Entries in the history after the last step. They can outnumber the searches, because the
    // history is written without waiting for the debounce.
    int historyEntries;
};

// Gives "dog/all" for text with the default target and "/sfx" for empty text with the target sfx.
std::string describe(const SearchCriteria& c) { return (c.text + u'/' + rawValue(c.target)).toStdString(); }

// Finishes a page on a worker, as the engine does: its continuation is then queued to the GUI
// thread instead of running inside the call.
void onWorker(const std::function<void()>& finish) { std::thread(finish).join(); }

} // namespace

using Model = vessa::SearchViewModel;
// The suite's name; it hides the model's class name inside this namespace.
class SearchViewModel : public SearchModelTest {};

// Each case plays on its own model after the first browse has been answered and dropped, so the
// expected searches are those its steps caused.
TEST_F(SearchViewModel, pipelineTurnsWritesIntoSearchesAndHistory) {
    AudioTag tag{7, QStringLiteral("Wood"), QStringLiteral("#AA0000")};
    // The waits sit around the 50 ms debounce. In the first case the pauses of 60 start nothing,
    // because text alone does not search, and the final 49 stops 1 ms short of the search that
    // Enter asked for, though the history already has its entry. In "two writes 20 ms apart" Enter
    // sets the deadline to 50, the target change at 20 moves it to 70, and the wait of 50 reaches
    // exactly that: one search, with the later target, but two history entries.
    const std::vector<PipelineCase> cases = {
        {"typing letter by letter, then Enter",
         {typed("d"), wait(60), typed("do"), wait(60), typed("dog"), wait(60), enter(), wait(49)},
         {},
         1},
        {"Enter searches 50 ms later", {typed("dog"), enter(), wait(50)}, {"dog/all"}, 1},
        {"slash text holds everything back",
         {typed("/"), typed("/fi"), enter(), edit([](SearchCriteria& c) {
              // Blanks before the slash do not release the text, and a new sort option in the same
              // write does not start a search either.
              c.text = QStringLiteral(" \t/fi");
              c.sortOption = SortOption::name;
          }),
          wait(60)},
         {},
         0},
        {"picking a tag, then back to normal with the tag",
         {edit([](SearchCriteria& c) { c.inputMode = SearchInputMode::selectingTag; }), typed("wo"),
          edit([tag](SearchCriteria& c) { c.selectedTags.insert(tag); }), enter(), wait(60),
          edit([](SearchCriteria& c) {
              // The picked tag is what makes this a search: the text is empty, yet the criteria
              // now differ from the last ones searched.
              c.inputMode = SearchInputMode::normal;
              c.text.clear();
          }),
          wait(50)},
         {"/all"},
         1},
        {"picking a category and back with only the text changed",
         {edit([](SearchCriteria& c) { c.inputMode = SearchInputMode::selectingUCS; }), typed("door"),
          edit([](SearchCriteria& c) { c.scope = SearchScope::folder(3); }), edit([](SearchCriteria& c) {
              // The scope is back at its old value before the normal mode returns. Only the text
              // is left as a difference, and text without Enter starts nothing.
              c.scope = SearchScope::all();
              c.inputMode = SearchInputMode::normal;
              c.text = QStringLiteral("door");
          }),
          wait(60)},
         {},
         0},
        {"empty text, all to fileName",
         {edit([](SearchCriteria& c) { c.target = SearchTarget::fileName; }), wait(60)},
         {},
         0},
        {"empty text, all to sfx and back to all",
         {edit([](SearchCriteria& c) { c.target = SearchTarget::sfx; }), wait(60),
          edit([](SearchCriteria& c) { c.target = SearchTarget::all; }), wait(60)},
         {"/sfx", "/all"},
         0},
        {"blank text with a new trigger", {typed(" \t "), enter(), wait(50)}, {" \t /all"}, 0},
        {"a scope change with text",
         {typed("dog"), enter(), wait(50), edit([](SearchCriteria& c) { c.scope = SearchScope::folder(4); }),
          wait(50)},
         {"dog/all", "dog/all"},
         2},
        {"two writes 20 ms apart",
         {typed("rain"), enter(), wait(20), edit([](SearchCriteria& c) { c.target = SearchTarget::sfx; }),
          wait(50)},
         {"rain/sfx"},
         2},
        {"a library change while picking a tag",
         {edit([](SearchCriteria& c) { c.inputMode = SearchInputMode::selectingTag; }), libraryChanged(), wait(50)},
         {"/all"},
         0},
    };
    for (const PipelineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // History and settings outlive the model. A case that ends on sfx has stored that target,
        // and the next model would start from it.
        history->clear();
        ASSERT_TRUE(settings->remove(SettingsKeys::searchLastTarget.name)) << "each case starts from the default target";
        pages = std::make_shared<FakePageSource>();
        // Replies come at once, so no page is still out when the next step runs.
        pages->autoReply = [](const PageCall&) { return Result<SearchPage>(SearchPage{}); };
        makeModel();
        settle();
        advance(Model::debounceMilliseconds);
        ASSERT_EQ(pages->calls.size(), 1u) << "the first browse";
        // The browse is dropped here so that it does not count among the case's searches.
        pages->calls.clear();

        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::write: model->updateCriteria(step.edit); break;
            case Step::wait: advance(step.milliseconds); break;
            case Step::libraryChange: hub->renewDatabaseChangedTrigger(); break;
            }
            // The model passes a write on through the event queue. Settling after each step
            // delivers it alone; otherwise writes made in one turn would reach the pipeline as
            // one.
            settle();
        }
        std::vector<std::string> searched;
        for (const PageCall& call : pages->calls) {
            searched.push_back(describe(call.criteria));
            EXPECT_EQ(call.offset, 0);
            EXPECT_EQ(call.limit, 50);
        }
        EXPECT_EQ(searched, c.searches);
        EXPECT_EQ(history->entries().size(), c.historyEntries);
        // makeModel() builds the new model before it releases the old one. Resetting here keeps
        // two models from sharing the clock and the hub.
        model.reset();
    }
}

// Three writes in one turn give three signals but one history entry and one search, both for the
// last value.
TEST_F(SearchViewModel, everyWriteIsSeenAndReturnsBeforeThePipeline) {
    makeModel();
    QSignalSpy changed(model.get(), &Model::criteriaChanged);
    std::vector<QString> seen;
    // The listener runs inside the write, so it reads the value just set. Collecting the texts
    // shows that no intermediate value is skipped.
    QObject::connect(model.get(), &Model::criteriaChanged, [&] { seen.push_back(model->criteria().text); });
    model->updateCriteria([](SearchCriteria& c) { c.text = QStringLiteral("a"); });
    model->updateCriteria([](SearchCriteria& c) { c.text = QStringLiteral("ab"); });
    SearchCriteria whole;
    whole.text = QStringLiteral("whole");
    model->setCriteria(whole);
    EXPECT_EQ(seen, (std::vector<QString>{"a", "ab", "whole"}));
    EXPECT_EQ(model->criteria(), whole);
    // Nothing has reached the history yet: delivery is queued.
    EXPECT_TRUE(history->entries().isEmpty());
    settle();
    ASSERT_EQ(history->entries().size(), 1);
    EXPECT_EQ(history->entries().front().criteria.text, "whole");
    // Settling armed the timer for 50 ms, so 49 must not start the search and the next millisecond
    // must. The single call also shows that the first browse was folded into the writes.
    advance(49);
    EXPECT_TRUE(pages->calls.empty());
    advance(1);
    ASSERT_EQ(pages->calls.size(), 1u);
    EXPECT_EQ(pages->calls[0].criteria.text, "whole");
}

TEST_F(SearchViewModel, firstBrowseSkipsTheWaitUnlessAWriteFollowsIt) {
    makeModel();
    settle();
    ASSERT_TRUE(clock->fire) << "the first browse is dispatched";
    EXPECT_EQ(clock->deadline, clock->now) << "without the typing wait";
    // The deadline equals the present time, so moving the clock by nothing is enough to fire.
    advance(0);
    ASSERT_EQ(pages->calls.size(), 1u);
    model.reset();

    // A write in the same turn as the creation is folded in: one search, for the written value.
    pages = std::make_shared<FakePageSource>();
    makeModel();
    // Nothing has been delivered since the model was made, so this write takes the place of the
    // queued initial value and brings the full typing wait with it.
    model->updateCriteria([](SearchCriteria& c) { c.scope = SearchScope::folder(4); });
    settle();
    advance(49);
    EXPECT_TRUE(pages->calls.empty());
    advance(1);
    ASSERT_EQ(pages->calls.size(), 1u);
    EXPECT_EQ(pages->calls[0].criteria.scope, SearchScope::folder(4));
}

// Startup can skip the event loop at both ends: the request leaves inside startFirstBrowseNow(),
// and deliverArrivedPage() applies a finished page without waiting for its queued continuation.
TEST_F(SearchViewModel, aFirstBrowseStartedNowRunsOnceAndItsPageCanBeTakenAtOnce) {
    makeModel();
    ASSERT_TRUE(model->startFirstBrowseNow());
    ASSERT_EQ(pages->calls.size(), 1u) << "started in this turn, without the timer";
    EXPECT_EQ(pages->calls[0].offset, 0);
    EXPECT_TRUE(model->isSearching());
    EXPECT_FALSE(model->startFirstBrowseNow()) << "only once";
    EXPECT_FALSE(model->deliverArrivedPage()) << "nothing has arrived yet";

    QSignalSpy replaced(model.get(), &Model::resultsReplaced);
    // Finished on the test's own thread, the page could be applied inside complete(), and there
    // would be nothing left to take by hand.
    onWorker([&] { pages->complete(0, pageOf(1, 50)); });
    // Taken in this turn: no event has run since the page finished.
    ASSERT_TRUE(model->deliverArrivedPage());
    EXPECT_EQ(model->results().size(), 50u);
    EXPECT_FALSE(model->isSearching());
    EXPECT_TRUE(model->canLoadMore());
    EXPECT_EQ(replaced.count(), 1);
    // The page has been taken, so a second call finds nothing and says so.
    EXPECT_FALSE(model->deliverArrivedPage());

    // Neither the queued initial value nor the page's own continuation runs it a second time.
    settle();
    advance(Model::debounceMilliseconds);
    EXPECT_EQ(pages->calls.size(), 1u);
    EXPECT_EQ(replaced.count(), 1);
    // An unarmed timer shows that the queued initial value did not even schedule a second browse.
    EXPECT_FALSE(clock->fire);

    // The paging and the ordinary road go on from there.
    model->loadMoreIfNeeded();
    ASSERT_EQ(pages->calls.size(), 2u);
    EXPECT_EQ(pages->calls[1].offset, 50);
    // The append from the line above is still out. A new search does not wait for it.
    model->updateCriteria([](SearchCriteria& c) { c.scope = SearchScope::folder(2); });
    settle();
    advance(Model::debounceMilliseconds);
    ASSERT_EQ(pages->calls.size(), 3u);
    EXPECT_EQ(pages->calls[2].criteria.scope, SearchScope::folder(2));
}

// Three stories on one fixture: a write before the early start, a write after it, and an early
// page that fails.
TEST_F(SearchViewModel, aFirstBrowseStartedNowYieldsToWritesAndNewerSearches) {
    // A write before the call: the ordinary road, one search for the written value.
    makeModel();
    model->updateCriteria([](SearchCriteria& c) { c.scope = SearchScope::folder(4); });
    // The refusal costs nothing, since the pending write leads to a search by itself once the
    // debounce has run.
    EXPECT_FALSE(model->startFirstBrowseNow());
    EXPECT_TRUE(pages->calls.empty());
    settle();
    advance(Model::debounceMilliseconds);
    ASSERT_EQ(pages->calls.size(), 1u);
    EXPECT_EQ(pages->calls[0].criteria.scope, SearchScope::folder(4));
    model.reset();

    // A write after the call: its search replaces the early one, whose page is then never taken.
    pages = std::make_shared<FakePageSource>();
    makeModel();
    ASSERT_TRUE(model->startFirstBrowseNow());
    model->updateCriteria([](SearchCriteria& c) { c.scope = SearchScope::folder(5); });
    settle();
    advance(Model::debounceMilliseconds);
    ASSERT_EQ(pages->calls.size(), 2u);
    EXPECT_EQ(pages->calls[1].criteria.scope, SearchScope::folder(5));
    // The first request finishes although its search has been replaced. Its 50 rows must not
    // appear, and the searching flag stays up for the second request.
    onWorker([&] { pages->complete(0, pageOf(1, 50)); });
    EXPECT_FALSE(model->deliverArrivedPage());
    settle();
    EXPECT_TRUE(model->results().empty());
    EXPECT_TRUE(model->isSearching());
    onWorker([&] { pages->complete(1, pageOf(100, 3)); });
    ASSERT_TRUE(model->deliverArrivedPage());
    ASSERT_EQ(model->results().size(), 3u);
    EXPECT_EQ(model->results().front().id, 100);
    // Three rows are fewer than the page size of 50, so this page is also the last.
    EXPECT_FALSE(model->canLoadMore());

    // A failed early page ends like any failed first page: the alert, the flags down.
    pages = std::make_shared<FakePageSource>();
    makeModel();
    ASSERT_TRUE(model->startFirstBrowseNow());
    onWorker([&] { pages->fail(0, VessaError::database("disk I/O error")); });
    // True means that an arrived reply was dealt with, not that it succeeded: a failure is taken
    // in the same way.
    ASSERT_TRUE(model->deliverArrivedPage());
    EXPECT_FALSE(model->isSearching());
    EXPECT_EQ(presenter->alerts.size(), 1u);
    settle();
    EXPECT_EQ(presenter->alerts.size(), 1u) << "the continuation does not alert again";
}

TEST_F(SearchViewModel, firstPageReplacesResultsAndSetsTheFlags) {
    makeModel();
    settle();
    advance(50);
    ASSERT_EQ(pages->calls.size(), 1u);
    EXPECT_TRUE(model->isSearching());
    EXPECT_FALSE(model->isPaginating());
    // The spies start after the request has left, so they count only what the page itself causes.
    QSignalSpy replaced(model.get(), &Model::resultsReplaced);
    QSignalSpy changed(model.get(), &Model::resultsChanged);
    // 49 rows are one short of a full page, the nearest case that must end the paging.
    pages->complete(0, pageOf(1, 49, true));
    settle();
    EXPECT_EQ(model->results().size(), 49u);
    EXPECT_EQ(replaced.count(), 1);
    // Replacing the rows emits the general signal as well as the specific one, once each.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(model->isShowingScoredResults());
    EXPECT_FALSE(model->isSearching());
    EXPECT_FALSE(model->canLoadMore());
    model->loadMoreIfNeeded();
    EXPECT_EQ(pages->calls.size(), 1u) << "a short page is the last one";
}

TEST_F(SearchViewModel, fullPageThenEmptyPage) {
    makeBrowsedModel(pageOf(1, 50));
    // A full page cannot tell whether more rows exist, so the model has to ask again and learn the
    // end from an empty page.
    EXPECT_TRUE(model->canLoadMore());
    QSignalSpy appended(model.get(), &Model::resultsAppended);
    model->loadMoreIfNeeded();
    ASSERT_EQ(pages->calls.size(), 2u);
    EXPECT_EQ(pages->calls[1].offset, 50);
    // The two flags tell the kinds of request apart: an append raises isPaginating and leaves
    // isSearching down.
    EXPECT_TRUE(model->isPaginating());
    EXPECT_FALSE(model->isSearching());
    pages->complete(1, SearchPage{});
    settle();
    EXPECT_EQ(model->results().size(), 50u);
    // An empty append ends the paging without announcing rows, so a view is not told to insert
    // none.
    EXPECT_EQ(appended.count(), 0);
    EXPECT_FALSE(model->canLoadMore());
    EXPECT_FALSE(model->isPaginating());
    model->loadMoreIfNeeded();
    EXPECT_EQ(pages->calls.size(), 2u);
}

TEST_F(SearchViewModel, loadMoreIsInertWhileAPageLoads) {
    makeModel();
    settle();
    advance(50);
    // Rows can only be appended to a first page that has arrived, so this call makes no request
    // and is not remembered either.
    model->loadMoreIfNeeded(); // the first page is still out
    EXPECT_EQ(pages->calls.size(), 1u);
    pages->complete(0, pageOf(1, 50));
    settle();
    // Two calls in one turn fetch one page.
    model->loadMoreIfNeeded();
    // The first call has already marked the append as running, before any event is delivered. A
    // guard raised later would let this one fetch the same 50 rows twice.
    model->loadMoreIfNeeded();
    ASSERT_EQ(pages->calls.size(), 2u);
    settle();
    model->loadMoreIfNeeded();
    EXPECT_EQ(pages->calls.size(), 2u) << "the append is still out";
    QSignalSpy appended(model.get(), &Model::resultsAppended);
    pages->complete(1, pageOf(51, 50));
    settle();
    ASSERT_EQ(appended.count(), 1);
    // Both arguments are 50 here: 50 rows stood in the list before, and 50 came with the page.
    EXPECT_EQ(appended[0][0].toInt(), 50);
    EXPECT_EQ(appended[0][1].toInt(), 50);
    model->loadMoreIfNeeded();
    ASSERT_EQ(pages->calls.size(), 3u);
    EXPECT_EQ(pages->calls[2].offset, 100);
}

TEST_F(SearchViewModel, libraryChangeAfterThreePagesShowsTheFirstPageAgain) {
    makeBrowsedModel(pageOf(1, 50));
    for (int page = 1; page < 3; ++page) {
        model->loadMoreIfNeeded();
        // The first browse was call 0, so the page number is also the call's index. Page 1 brings
        // the ids 51 to 100, page 2 the ids 101 to 150.
        pages->complete(static_cast<std::size_t>(page), pageOf(1 + 50 * page, 50));
        settle();
    }
    ASSERT_EQ(model->results().size(), 150u);
    hub->renewDatabaseChangedTrigger();
    settle();
    // A library change goes through the same debounce as a write, so nothing is fetched before the
    // 50 ms are over.
    advance(50);
    ASSERT_EQ(pages->calls.size(), 4u);
    // The refresh asks for one page from the start and does not fetch all 150 rows again.
    EXPECT_EQ(pages->calls[3].offset, 0);
    EXPECT_TRUE(model->canLoadMore());
    pages->complete(3, pageOf(1, 50));
    settle();
    ASSERT_EQ(model->results().size(), 50u);
    EXPECT_EQ(model->results().front().id, 1);
    model->loadMoreIfNeeded();
    // The offset follows the 50 rows now shown, not the 150 of before.
    EXPECT_EQ(pages->calls[4].offset, 50);
}

TEST_F(SearchViewModel, anOlderPageReturningLateChangesNothing) {
    makeBrowsedModel(pageOf(1, 50));
    model->updateCriteria([](SearchCriteria& c) { c.scope = SearchScope::folder(1); });
    settle();
    advance(50);
    model->updateCriteria([](SearchCriteria& c) { c.scope = SearchScope::folder(2); });
    settle();
    advance(50);
    ASSERT_EQ(pages->calls.size(), 3u);
    // The newer request is answered first. Its page is short and scored, the opposite of the late
    // one on both counts, so each flag would show if the late page were applied.
    pages->complete(2, pageOf(200, 10, true));
    settle();
    EXPECT_FALSE(model->isSearching());
    QSignalSpy changed(model.get(), &Model::resultsChanged);
    QSignalSpy searching(model.get(), &Model::isSearchingChanged);
    pages->complete(1, pageOf(100, 50, false));
    settle();
    EXPECT_EQ(changed.count(), 0);
    // The late page must not touch the searching flag either, since it belongs to a request that
    // no longer counts.
    EXPECT_EQ(searching.count(), 0);
    ASSERT_EQ(model->results().size(), 10u);
    EXPECT_EQ(model->results().front().id, 200);
    EXPECT_TRUE(model->isShowingScoredResults());
    EXPECT_FALSE(model->canLoadMore());

    // An old failure is silent too.
    model->updateCriteria([](SearchCriteria& c) { c.scope = SearchScope::folder(3); });
    settle();
    advance(50);
    model->updateCriteria([](SearchCriteria& c) { c.scope = SearchScope::folder(4); });
    settle();
    advance(50);
    // Call 3 is the search in folder 3, already replaced by the one in folder 4. Its failure
    // raises no alert, and the flag stays up for call 4.
    pages->fail(3, VessaError::database("disk I/O error"));
    settle();
    EXPECT_TRUE(presenter->alerts.empty());
    EXPECT_TRUE(model->isSearching());
}

TEST_F(SearchViewModel, aFailedAppendKeepsTheRowsAndIsAskedForAgain) {
    makeBrowsedModel(pageOf(1, 50));
    model->loadMoreIfNeeded();
    pages->complete(1, pageOf(51, 50));
    settle();
    model->loadMoreIfNeeded();
    ASSERT_EQ(pages->calls.size(), 3u);
    EXPECT_EQ(pages->calls[2].offset, 100);
    pages->fail(2, VessaError::database("database is locked"));
    settle();
    ASSERT_EQ(presenter->alerts.size(), 1u);
    EXPECT_EQ(presenter->alerts[0].title, "Search Failed");
    EXPECT_EQ(presenter->alerts[0].message, "An unexpected error occurred: database is locked");
    EXPECT_EQ(presenter->alerts[0].style, AlertStyle::critical);
    EXPECT_EQ(model->results().size(), 100u);
    EXPECT_FALSE(model->isPaginating());
    // Because the failure leaves canLoadMore up and the rows in place, the next request asks for
    // the same page again, at offset 100.
    EXPECT_TRUE(model->canLoadMore());
    model->loadMoreIfNeeded();
    ASSERT_EQ(pages->calls.size(), 4u);
    EXPECT_EQ(pages->calls[3].offset, 100);
}

TEST_F(SearchViewModel, aFailedFirstPageKeepsResultsAndFlags) {
    struct Case {
        VessaError error;
        // A cancelled request is no news to the user, so it ends without an alert; otherwise both
        // failures leave the same state.
        bool alert;
    };
    for (const Case& c : {Case{VessaError::invalidArgument("Invalid query vector."), true},
                          Case{VessaError::cancelled(), false}}) {
        SCOPED_TRACE(c.error.description());
        presenter->alerts.clear();
        pages = std::make_shared<FakePageSource>();
        makeBrowsedModel(pageOf(1, 30, true));
        // The fake never looks at the vector. What matters is that changing it starts a search,
        // whose reply is then made to fail.
        model->updateCriteria([](SearchCriteria& c) { c.queryVectors = std::vector<QByteArray>{QByteArray(3, 'x')}; });
        settle();
        advance(50);
        // The 30 rows had ended the paging. The new request raises the flag again when it starts,
        // before anything is known about its result.
        EXPECT_TRUE(model->canLoadMore());
        pages->fail(1, c.error);
        settle();
        EXPECT_EQ(presenter->alerts.size(), c.alert ? 1u : 0u);
        if (c.alert) { EXPECT_EQ(presenter->alerts[0].title, "Search Failed"); }
        EXPECT_FALSE(model->isSearching());
        EXPECT_FALSE(model->isPaginating());
        EXPECT_EQ(model->results().size(), 30u);
        EXPECT_TRUE(model->isShowingScoredResults());
        EXPECT_TRUE(model->canLoadMore()) << "set when the request started, kept by the failure";
        model.reset();
    }
}

TEST_F(SearchViewModel, aPageTaskThatThrowsEndsInTheAlert) {
    // The exception is stored in the future and comes out where the result is read, so the model
    // must catch it there and still lower its searching flag.
    struct Refusing : SearchPageSource {
        QFuture<Result<SearchPage>> fetchSearchResults(const SearchCriteria&, int64_t, int64_t) override {
            return QtConcurrent::run([]() -> Result<SearchPage> {
                throw VessaException(VessaError::database("worker threw"));
            });
        }
    };
    makeModel(std::make_shared<Refusing>());
    settle();
    advance(50);
    // A real worker thread runs here, which the manual clock does not control, so the test waits
    // for the flag with a limit of ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isSearching(); }, 10000));
    ASSERT_EQ(presenter->alerts.size(), 1u);
    EXPECT_EQ(presenter->alerts[0].message, "An unexpected error occurred: worker threw");
}

// The real engine replaces the fake source, so this covers the whole way from a write of the
// criteria to rows of the library, and how two different refusals are told to the user.
TEST_F(SearchViewModel, theEngineSourceBrowsesTheLibraryAndReportsARefusedVector) {
    vessa::testing::CatalogueFolder ucs;
    auto catalogue = ucs.manager();
    // An embedder that refuses each request. The first browse needs none and must still work.
    struct NoModel : TextEmbedder {
        Result<Embeddings> computeTextEmbeds(const std::vector<std::string>&, bool, std::optional<AudioIntent>) override {
            return std::unexpected(VessaError::modelNotInstalled());
        }
    } embedder;
    SearchEngine engine(*library, *catalogue, embedder, [] { return std::optional<double>(); });
    makeModel(std::make_shared<EngineSearchPageSource>([&engine]() -> const SearchEngine& { return engine; }));
    settle();
    advance(50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isSearching(); }, 10000));
    std::vector<int64_t> ids;
    for (const SearchResultFile& row : model->results()) ids.push_back(row.id);
    // Sorted because the test asks which rows came, not in what order. The ids in `assetIds`
    // already ascend.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, assetIds);
    EXPECT_FALSE(model->isShowingScoredResults());
    EXPECT_FALSE(model->canLoadMore());

    // The engine refuses a vector of 3 bytes. The rows of the browse stay in place.
    model->updateCriteria([](SearchCriteria& c) { c.queryVectors = std::vector<QByteArray>{QByteArray(3, 'x')}; });
    settle();
    advance(50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isSearching(); }, 10000));
    ASSERT_EQ(presenter->alerts.size(), 1u);
    EXPECT_EQ(presenter->alerts[0].title, "Search Failed");
    EXPECT_TRUE(presenter->alerts[0].message.startsWith("An unexpected error occurred: "));
    // Only the fixed beginning is compared, plus the fact that something follows it, so the engine
    // may word its reason freely.
    EXPECT_GT(presenter->alerts[0].message.size(), QStringLiteral("An unexpected error occurred: ").size());
    EXPECT_EQ(model->results().size(), 3u);
    EXPECT_FALSE(model->isShowingScoredResults());

    // A description-only search meets the missing model: it says so, not "Search Failed".
    presenter->alerts.clear();
    model->updateCriteria([](SearchCriteria& c) {
        // The vector has to be cleared, or this search would still carry the one that was refused.
        c.queryVectors.reset();
        c.text = QStringLiteral("door slam");
        c.target = SearchTarget::semantic;
    });
    settle();
    advance(50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isSearching(); }, 10000));
    ASSERT_EQ(presenter->alerts.size(), 1u);
    EXPECT_EQ(presenter->alerts[0].title, "Sound Model Not Installed");
    EXPECT_EQ(presenter->alerts[0].message, vessa::soundModelNotInstalledMessage());
    EXPECT_TRUE(presenter->alerts[0].message.contains(vessa::soundModelFolder()));
    EXPECT_EQ(model->results().size(), 3u);
    EXPECT_FALSE(model->isShowingScoredResults());
}

TEST_F(SearchViewModel, changedRowsPatchOnlyShownRowsInPlace) {
    SearchPage page;
    // The name differs from the one in the library on purpose: it shows below that the refresh
    // leaves file names as they are.
    for (int64_t id : assetIds) page.rows.push_back(resultRow(id, QStringLiteral("stale name.wav")));
    page.rows[1].tags = {AudioTag{1, QStringLiteral("kept"), QStringLiteral("#000000")}};
    page.rows[1].duration = 9.5;
    makeBrowsedModel(page);
    const auto before = model->results();
    QSignalSpy rows(model.get(), &Model::rowsChanged);
    QSignalSpy replaced(model.get(), &Model::resultsReplaced);

    // Ids not shown, or none: no statement at all.
    for (const QList<qint64>& ids : {QList<qint64>{}, QList<qint64>{9999, 12345}}) {
        // The ids are first compared with the rows shown, and a list that leaves none over ends
        // there, without a read.
        notifications.postAudioAssetsUpdated(ids);
        settle();
    }
    EXPECT_EQ(counter.count(kChangedRowsMarker), 0);
    EXPECT_EQ(rows.count(), 0);

    notifications.postAudioAssetsUpdated({9999, assetIds[1]});
    settle();
    EXPECT_EQ(counter.count(kChangedRowsMarker), 1);
    ASSERT_EQ(rows.count(), 1);
    // The signal carries positions in the list, not asset ids: the unknown 9999 is dropped and the
    // other id is found at row 1.
    EXPECT_EQ(rows[0][0].value<QList<int>>(), QList<int>{1});
    EXPECT_EQ(replaced.count(), 0);

    // Starting from the old row states the rule: what is not listed here must survive, namely the
    // stale name, the tag "kept" and the duration of 9.5.
    SearchResultFile expected = before[1];
    expected.assetType = AssetType::music;
    expected.waveformBlob = QByteArray("\1\2\3\4", 4);
    expected.ucsCatID = QStringLiteral("DOORWood");
    expected.ucsFxName = QStringLiteral("Slam");
    expected.ucsCreatorID = QStringLiteral("VSA");
    expected.ucsSourceID = QStringLiteral("LIB");
    expected.ucsUserCategory = QStringLiteral("User");
    expected.ucsVendorCategory = QStringLiteral("Vendor");
    expected.ucsUserData = QStringLiteral("Data");
    ASSERT_EQ(model->results().size(), 3u);
    EXPECT_EQ(model->results()[0], before[0]);
    EXPECT_EQ(model->results()[1], expected);
    EXPECT_EQ(model->results()[2], before[2]);
}

TEST_F(SearchViewModel, aHundredThousandIdsRunOneStatement) {
    SearchPage page;
    for (int64_t id : assetIds) page.rows.push_back(resultRow(id));
    makeBrowsedModel(page);
    QList<qint64> ids;
    // The range takes in the three assets shown along with many ids that are not. One statement
    // must serve them all, whatever the number of ids.
    for (qint64 id = 1; id <= 100000; ++id) ids.push_back(id);
    QSignalSpy rows(model.get(), &Model::rowsChanged);
    model->refreshUpdatedAssets(ids);
    // The refresh is called directly and has done its work on return, so no settling is needed
    // before these checks.
    EXPECT_EQ(counter.count(kChangedRowsMarker), 1);
    ASSERT_EQ(rows.count(), 1);
    EXPECT_EQ(rows[0][0].value<QList<int>>(), (QList<int>{0, 1, 2}));
    EXPECT_EQ(model->results()[0].assetType, AssetType::sfx);
}

TEST_F(SearchViewModel, aFailingRefreshReadChangesNoRow) {
    SearchPage page;
    for (int64_t id : assetIds) page.rows.push_back(resultRow(id));
    makeBrowsedModel(page);
    // With the column renamed, a read that names ucsFxName fails, while the rows already shown are
    // untouched. The rename goes through the library's own pool.
    write([](Connection& db) { db.execute("ALTER TABLE audioAsset RENAME COLUMN ucsFxName TO ucsFxNameGone"); });
    const auto before = model->results();
    QSignalSpy rows(model.get(), &Model::rowsChanged);
    ::testing::internal::CaptureStdout();
    model->refreshUpdatedAssets({assetIds[1]});
    const std::string out = ::testing::internal::GetCapturedStdout();
    // A failed refresh is reported in the log and not as an alert, so the test catches the output
    // and looks for the error mark.
    EXPECT_NE(out.find("❌"), std::string::npos) << out;
    EXPECT_EQ(rows.count(), 0);
    EXPECT_EQ(model->results(), before);
}

TEST_F(SearchViewModel, favouriteOfAnAbsentIdWritesNothing) {
    makeBrowsedModel(pageOf(5000, 3));
    QSignalSpy folders(hub.get(), &LibraryManager::folderTreeChangeRequested);
    // The asset exists in the library but is not among the rows shown, which is what decides here.
    // The future must finish all the same, or the wait would run out.
    auto done = model->toggleFavorite(assetIds[0]);
    await(done);
    EXPECT_EQ(counter.count(kFavouriteMarker), 0);
    EXPECT_EQ(folders.count(), 0);
}

TEST_F(SearchViewModel, favouriteWriteStoresTheFlagAndBumpsTheSidebar) {
    SearchPage page;
    for (int64_t id : assetIds) page.rows.push_back(resultRow(id));
    makeBrowsedModel(page);
    QSignalSpy folders(hub.get(), &LibraryManager::folderTreeChangeRequested);
    QSignalSpy rows(model.get(), &Model::rowsChanged);
    auto done = model->toggleFavorite(assetIds[2]);
    // Read before the wait: the star changes within the call, ahead of the write.
    EXPECT_TRUE(model->results()[2].isFavorite) << "shown at once";
    ASSERT_EQ(rows.count(), 1);
    EXPECT_EQ(rows[0][0].value<QList<int>>(), QList<int>{2});
    await(done);
    // The sidebar is told once the write has succeeded; the failing case further down expects no
    // such signal.
    EXPECT_EQ(folders.count(), 1);
    EXPECT_TRUE(model->results()[2].isFavorite);
    // Read back through the library's pool, not the model's, so the value must really have been
    // committed.
    const auto stored = expectValue(library->dbPool().read(
        [&](Connection& db) { return db.scalarInt("SELECT isFavorite FROM audioAsset WHERE id = ?", assetIds[2]); }));
    EXPECT_EQ(stored, 1);
}

TEST_F(SearchViewModel, aFailingFavouriteWriteRestoresTheStar) {
    // The trigger refuses changes of this one column, so inserting assets and other updates still
    // work.
    write([](Connection& db) {
        db.execute("CREATE TRIGGER refuseFavourite BEFORE UPDATE OF isFavorite ON audioAsset "
                   "BEGIN SELECT RAISE(ABORT, 'favourite refused'); END");
    });
    // Both directions are tried, since going back to the old star is not the same as simply
    // clearing it.
    for (bool wasFavourite : {false, true}) {
        SCOPED_TRACE(wasFavourite);
        presenter->alerts.clear();
        pages = std::make_shared<FakePageSource>();
        SearchPage page;
        for (int64_t id : assetIds) page.rows.push_back(resultRow(id));
        page.rows[0].isFavorite = wasFavourite;
        makeBrowsedModel(page);
        QSignalSpy folders(hub.get(), &LibraryManager::folderTreeChangeRequested);
        // The star as each row change shows it: on a busy machine the write can fail and the star
        // come back before the toggle returns, so the flip is watched rather than read after it.
        std::vector<bool> shown;
        // The connection ends with this object, so each round listens only to its own model and
        // list.
        QObject listener;
        QObject::connect(model.get(), &vessa::SearchViewModel::rowsChanged, &listener, [&] {
            const bool star = model->results()[0].isFavorite;
            // Only changes of the star are noted, so repeated signals with the same value do not
            // matter. From an unset star the list becomes true, false.
            if (shown.empty() || shown.back() != star) shown.push_back(star);
        });
        auto done = model->toggleFavorite(assetIds[0]);
        await(done);
        EXPECT_EQ(shown, (std::vector<bool>{!wasFavourite, wasFavourite}));
        EXPECT_EQ(model->results()[0].isFavorite, wasFavourite);
        ASSERT_EQ(presenter->alerts.size(), 1u);
        // The title is the same whether the star was being set or removed.
        EXPECT_EQ(presenter->alerts[0].title, "Failed to Add File to Favorites");
        EXPECT_TRUE(presenter->alerts[0].message.startsWith("An unexpected error occurred: "));
        EXPECT_TRUE(presenter->alerts[0].message.contains("favourite refused"));
        EXPECT_EQ(folders.count(), 0);
        model.reset();
    }
}

TEST_F(SearchViewModel, tagsComeInLinkingOrder) {
    SearchPage page;
    for (int64_t id : assetIds) page.rows.push_back(resultRow(id));
    makeBrowsedModel(page);
    QSignalSpy folders(hub.get(), &LibraryManager::folderTreeChangeRequested);
    QSignalSpy rows(model.get(), &Model::rowsChanged);
    // The row starts without tags, so all three titles must come from the library.
    await(model->refreshTagsForFile(assetIds[0]));
    QStringList titles;
    for (const AudioTag& tag : model->results()[0].tags) titles.push_back(tag.title);
    EXPECT_EQ(titles, (QStringList{"C", "A", "B"}));
    EXPECT_EQ(folders.count(), 1);
    ASSERT_EQ(rows.count(), 1);
    // Only the row whose tags were read is announced, by its position.
    EXPECT_EQ(rows[0][0].value<QList<int>>(), QList<int>{0});
}

TEST_F(SearchViewModel, aDeletedAssetGetsEmptyTagsAndStillBumpsTheSidebar) {
    SearchPage page;
    for (int64_t id : assetIds) page.rows.push_back(resultRow(id));
    page.rows[0].tags = {AudioTag{1, QStringLiteral("old"), QStringLiteral("#000000")}};
    makeBrowsedModel(page);
    write([&](Connection& db) {
        // The links go before the asset they point to, so no foreign key can stand in the way of
        // the second delete.
        db.run("DELETE FROM audioAssetTag WHERE audioAssetId = ?", assetIds[0]);
        db.run("DELETE FROM audioAsset WHERE id = ?", assetIds[0]);
    });
    QSignalSpy folders(hub.get(), &LibraryManager::folderTreeChangeRequested);
    await(model->refreshTagsForFile(assetIds[0]));
    // Finding no tags is a successful read with an empty answer. It clears the old tag and still
    // tells the sidebar, unlike a read that fails.
    EXPECT_TRUE(model->results()[0].tags.empty());
    EXPECT_EQ(folders.count(), 1);
}

TEST_F(SearchViewModel, aFailingTagReadChangesNothing) {
    SearchPage page;
    for (int64_t id : assetIds) page.rows.push_back(resultRow(id));
    makeBrowsedModel(page);
    // Renaming the column makes the tag read fail although the links themselves are intact.
    write([](Connection& db) { db.execute("ALTER TABLE audioTag RENAME COLUMN title TO titleGone"); });
    QSignalSpy folders(hub.get(), &LibraryManager::folderTreeChangeRequested);
    ::testing::internal::CaptureStdout();
    await(model->refreshTagsForFile(assetIds[0]));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("❌"), std::string::npos) << out;
    EXPECT_TRUE(model->results()[0].tags.empty());
    // The row had no tags to begin with, so the silent sidebar is what separates this failure from
    // an empty answer.
    EXPECT_EQ(folders.count(), 0);
}

TEST_F(SearchViewModel, restoresThePersistedSettings) {
    struct Case {
        QVariant connection;
        QVariant target;
        SearchTokenConnection expectedConnection;
        SearchTarget expectedTarget;
    };
    // Stored values must match exactly. "AND" is accepted while "and" falls back to the OR
    // connection, and an unknown word or a number gives the default target. The two settings are
    // independent: a missing connection does not spoil a valid "fileName".
    const std::vector<Case> cases = {
        {QStringLiteral("AND"), QStringLiteral("semantic"), SearchTokenConnection::andConnection, SearchTarget::semantic},
        {QStringLiteral("and"), QStringLiteral("bogus"), SearchTokenConnection::orConnection, SearchTarget::all},
        {qlonglong(1), qlonglong(2), SearchTokenConnection::orConnection, SearchTarget::all},
        {QVariant(), QStringLiteral("fileName"), SearchTokenConnection::orConnection, SearchTarget::fileName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.toString().toStdString());
        ASSERT_TRUE(settings->setValue(SettingsKeys::searchTokenConnection.name, c.connection));
        ASSERT_TRUE(settings->setValue(SettingsKeys::searchLastTarget.name, c.target));
        pages = std::make_shared<FakePageSource>();
        makeModel();
        // Checked before any event has run, so the settings must be read while the model is being
        // built.
        EXPECT_EQ(model->criteria().searchTokenConnection, c.expectedConnection);
        EXPECT_EQ(model->criteria().target, c.expectedTarget);
        settle();
        advance(50);
        ASSERT_EQ(pages->calls.size(), 1u);
        EXPECT_EQ(pages->calls[0].criteria.target, c.expectedTarget) << "the first browse";
        // Restoring is not a write: nothing is stored back.
        EXPECT_EQ(settings->persistentValue(SettingsKeys::searchLastTarget.name), c.target);
        model.reset();
    }
}

TEST_F(SearchViewModel, storesChangedSettingsAtOnce) {
    makeModel();
    model->updateCriteria([](SearchCriteria& c) { c.searchTokenConnection = SearchTokenConnection::andConnection; });
    // No settling comes first: the setting is stored inside the write and does not wait for the
    // pipeline.
    EXPECT_EQ(settings->stringValue(SettingsKeys::searchTokenConnection.name), "AND");
    // Only the setting that changed is stored, so the target still has no value of its own.
    EXPECT_FALSE(settings->persistentValue(SettingsKeys::searchLastTarget.name).isValid());
    model->updateCriteria([](SearchCriteria& c) { c.searchTokenConnection = SearchTokenConnection::orConnection; });
    EXPECT_EQ(settings->stringValue(SettingsKeys::searchTokenConnection.name), "OR");
    model->updateCriteria([](SearchCriteria& c) { c.target = SearchTarget::ucsFxName; });
    EXPECT_EQ(settings->stringValue(SettingsKeys::searchLastTarget.name), "ucsFxName");
    // Someone else changes the store; writing the same target again must not overwrite it.
    ASSERT_TRUE(settings->setValue(SettingsKeys::searchLastTarget.name, QStringLiteral("music")));
    // The model compares the target with its own previous value, not with the store. ucsFxName is
    // unchanged there, so "music" survives even though the text in the same write is new.
    model->updateCriteria([](SearchCriteria& c) {
        c.target = SearchTarget::ucsFxName;
        c.text = QStringLiteral("slam");
    });
    EXPECT_EQ(settings->stringValue(SettingsKeys::searchLastTarget.name), "music");
}

TEST_F(SearchViewModel, destructionDropsPendingWork) {
    makeBrowsedModel(pageOf(1, 50));
    model->loadMoreIfNeeded();
    // Two kinds of work are now open: an append whose page has not come, and a new search waiting
    // for its debounce.
    model->updateCriteria([](SearchCriteria& c) { c.scope = SearchScope::folder(9); });
    settle();
    ASSERT_TRUE(clock->fire) << "a dispatch is pending";
    model.reset();
    // The clock belongs to the fixture, so it can still be asked after the model and its timer are
    // gone.
    EXPECT_FALSE(clock->fire) << "the debounce stopped";
    pages->complete(1, pageOf(51, 50));
    settle(); // the late page finds no model and must not crash
    SUCCEED();
}

} // namespace vessa::test
