// The search state model on fakes behind its seams: a page source whose pages complete when the
// test says (or at once with a scripted reply), a debounce timer the test advances by hand, a
// recording alert presenter, and a temporary library of three tagged assets made through the real
// migrator, read by the model through a pool that counts the statements it runs.
#pragma once

#include "DataModels/AudioAsset.h"
#include "DataModels/AudioTag.h"
#include "Extensions/Settings.h"
#include "Features/SearchBar/SearchHistoryManager.h"
#include "Features/SearchBar/SearchViewModel.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Helper/Notifications.h"
#include "Services/Helper/SystemAlert.h"
#include "Services/Library/LibraryManager.h"
#include "tests/Services/Database/TestDatabase.h"

#include <QCoreApplication>
#include <QPromise>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>

namespace vessa::test {

// The promise is held through a shared_ptr because a QPromise can't be copied, while the record is
// copied into `calls`. Both copies then answer the one future that the model was given.
struct PageCall {
    SearchCriteria criteria;
    int64_t offset = 0;
    int64_t limit = 0;
    std::shared_ptr<QPromise<Result<SearchPage>>> promise;
};

// Requests are kept in the order they came, so a test names one by its index and may answer a
// later one first to stage a superseded page.
class FakePageSource : public SearchPageSource {
public:
    // Set: every call is answered at once with its reply. Unset: calls wait for complete()/fail().
    std::function<Result<SearchPage>(const PageCall&)> autoReply;
    // Nothing here trims the list. A test that clears it starts the indexes again at 0.
    std::vector<PageCall> calls;

    QFuture<Result<SearchPage>> fetchSearchResults(const SearchCriteria& criteria, int64_t offset,
                                                   int64_t limit) override {
        PageCall call{criteria, offset, limit, std::make_shared<QPromise<Result<SearchPage>>>()};
        // The promise is started and its future taken before any reply is made, so the caller gets
        // a usable future even when autoReply finishes it inside this call.
        call.promise->start();
        auto future = call.promise->future();
        calls.push_back(call);
        // The call is already recorded at this point, so an autoReply that looks at `calls` finds
        // the current request last.
        if (autoReply) finish(calls.back(), autoReply(call));
        return future;
    }
    // The index must name a request already made, or at() throws. Answer each index once: a
    // finished promise takes no further result.
    void complete(std::size_t index, SearchPage page) { finish(calls.at(index), std::move(page)); }
    // The failure travels as a value inside Result, so the future itself ends normally. A task
    // that throws takes another road and needs a page source of its own.
    void fail(std::size_t index, VessaError error) { finish(calls.at(index), std::unexpected(std::move(error))); }

private:
    // The result goes in before finish(), since a future that finishes empty gives its
    // continuation nothing to read.
    static void finish(PageCall& call, Result<SearchPage> reply) {
        call.promise->addResult(std::move(reply));
        call.promise->finish();
    }
};

// Time moves only when the test says so.
class ManualTimer : public DebounceTimer {
public:
    // The state lives apart from the timer because the model owns the timer, while the test still
    // needs the clock, even after the model is gone.
    struct State {
        int now = 0;
        int deadline = 0;
        // Non-empty means armed. This is the field to ask, because stop() leaves the old deadline
        // standing.
        std::function<void()> fire;
    };
    explicit ManualTimer(std::shared_ptr<State> state) : state_(std::move(state)) {}
    // A second start replaces both the deadline and the callback. Started at 0 for 50 ms and again
    // at 20 for 50 ms, the timer is due once, at 70.
    void start(int milliseconds, std::function<void()> fire) override {
        state_->deadline = state_->now + milliseconds;
        state_->fire = std::move(fire);
    }
    void stop() override { state_->fire = nullptr; }

private:
    std::shared_ptr<State> state_;
};

// Confirmations are answered with 0 and leave no trace; only alerts are kept, in the order they
// were presented.
struct RecordingPresenter : AlertPresenter {
    void present(const AlertRequest& request) override { alerts.push_back(request); }
    int confirm(const ConfirmationRequest&) override { return 0; }
    std::vector<AlertRequest> alerts;
};

// Counts the statements a connection runs whose text contains a marker.
struct StatementCounter {
    // SQLite calls the trace on whichever thread runs the statement, so the append and the count
    // both take this lock.
    std::mutex mutex;
    std::vector<std::string> statements;
    // Counts statements rather than occurrences: a text that holds the marker twice counts once.
    // The match is case-sensitive.
    int count(const std::string& marker) {
        std::lock_guard lock(mutex);
        return static_cast<int>(std::count_if(statements.begin(), statements.end(),
                                              [&](const std::string& s) { return s.find(marker) != std::string::npos; }));
    }
};

// For this trace event the last argument is the SQL text with its placeholders, so a marker has to
// come from the statement's own words and not from a bound value. The text is copied because the
// pointer is only lent for the call.
inline int traceStatement(unsigned, void* context, void*, void* sql) {
    auto* counter = static_cast<StatementCounter*>(context);
    std::lock_guard lock(counter->mutex);
    counter->statements.emplace_back(static_cast<const char*>(sql));
    return 0;
}

inline SearchResultFile resultRow(int64_t id, const QString& name = {}) {
    SearchResultFile row;
    row.id = id;
    row.fileName = name.isEmpty() ? QStringLiteral("file %1.wav").arg(id) : name;
    return row;
}

// `count` rows with ids first, first + 1, ...
inline SearchPage pageOf(int64_t first, int64_t count, bool scored = false) {
    SearchPage page;
    // pageOf(51, 50) holds the ids 51 to 100, and a count of 0 gives an empty page.
    for (int64_t i = 0; i < count; ++i) page.rows.push_back(resultRow(first + i));
    page.hasComputedVector = scored;
    return page;
}

// Both markers must stay in step with the SQL the model runs, since a count of 0 also results from
// wording that no longer matches.
inline constexpr const char* kChangedRowsMarker = "json_each";
inline constexpr const char* kFavouriteMarker = "UPDATE audioAsset SET isFavorite";

// Two pools are open on one database file. Tests write and read back through `library`, while the
// model and the hub work through `pool`; only the latter is traced, so a test's own SQL does not
// disturb the counts.
class SearchModelTest : public LibraryTest {
protected:
    void SetUp() override {
        library = openLibrary(databasePath());
        ASSERT_TRUE(library);
        PoolConfiguration configuration;
        configuration.prepareConnection = [this](Connection& connection) {
            prepareLibraryConnection(connection);
            // The trace is attached after the connection has been prepared, so the statements of
            // that preparation are not recorded.
            sqlite3_trace_v2(connection.handle(), SQLITE_TRACE_STMT, traceStatement, &counter);
        };
        auto opened = ConnectionPool::open(databasePath(), configuration);
        ASSERT_TRUE(opened) << opened.error().description();
        pool = std::move(*opened);
        settings = std::make_unique<Settings>(pathOf(QStringLiteral("settings.json")));
        history = std::make_unique<SearchHistoryManager>(*settings);
        hub = std::make_unique<LibraryManager>([this]() -> ConnectionPool& { return *pool; }, LibraryManagerSeams{});
        presenter = std::make_shared<RecordingPresenter>();
        // The presenter is installed outside the fixture, so TearDown() has to take it away again
        // before another test runs.
        setAlertPresenter(presenter);
        makeAssets();
    }
    void TearDown() override {
        // The model holds plain pointers to the hub, the notifications, the history and the
        // settings, so it goes before the fixture's members do.
        model.reset();
        setAlertPresenter(nullptr);
    }

    template <typename F>
    auto write(F work) {
        return expectValue(library->dbPool().write(work));
    }

    // Three assets; the first carries the tags C, A, B, linked in that order.
    void makeAssets() {
        write([&](Connection& db) {
            for (int i = 0; i < 3; ++i) {
                AudioAsset asset;
                asset.fileName = QStringLiteral("asset %1.wav").arg(i);
                asset.fileHash = QStringLiteral("hash %1").arg(i);
                asset.format = QStringLiteral("wav");
                asset.dateAdded = QDateTime::fromMSecsSinceEpoch(1741356309250, Qt::UTC);
                // Only the middle asset is music and carries a waveform and UCS fields, which
                // makes a row refreshed from the library differ from a plain resultRow().
                asset.assetType = i == 1 ? AssetType::music : AssetType::sfx;
                if (i == 1) {
                    asset.waveformBlob = QByteArray("\1\2\3\4", 4);
                    asset.ucsCatID = QStringLiteral("DOORWood");
                    asset.ucsFxName = QStringLiteral("Slam");
                    asset.ucsCreatorID = QStringLiteral("VSA");
                    asset.ucsSourceID = QStringLiteral("LIB");
                    asset.ucsUserCategory = QStringLiteral("User");
                    asset.ucsVendorCategory = QStringLiteral("Vendor");
                    asset.ucsUserData = QStringLiteral("Data");
                }
                AssetTable::insert(db, asset);
                // The insert fills in the id, so `assetIds` follows the order of creation: [0] has
                // the tags, [1] the extra fields, [2] neither.
                assetIds.push_back(*asset.id);
            }
            // The linking order differs from the order of the titles, so a test can tell which of
            // the two the model follows.
            for (const QString& title : {QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("B")}) {
                AudioTag tag{std::nullopt, title, QStringLiteral("#112233")};
                TagTable::insert(db, tag);
                db.run("INSERT INTO audioAssetTag (audioAssetId, audioTagId) VALUES (?, ?)", assetIds[0], *tag.id);
            }
        });
    }

    // The model on the fakes; `source` replaces the scripted page source.
    void makeModel(std::shared_ptr<SearchPageSource> source = nullptr) {
        SearchViewModelDependencies dependencies;
        // The model keeps the source it is given here. A test that wants a fresh `pages` must
        // therefore assign it before calling makeModel().
        dependencies.pages = source ? std::move(source) : pages;
        dependencies.timer = std::make_unique<ManualTimer>(clock);
        dependencies.pool = [this]() -> ConnectionPool& { return *pool; };
        dependencies.library = hub.get();
        dependencies.notifications = &notifications;
        dependencies.history = history.get();
        dependencies.settings = settings.get();
        model = std::make_unique<SearchViewModel>(std::move(dependencies));
    }

    // Runs what is queued on the GUI thread, including what that queues in turn.
    static void settle() {
        // One round may queue work for the next, hence several. Work still running on another
        // thread is not waited for.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    void advance(int milliseconds) {
        clock->now += milliseconds;
        // A deadline of 50 is not met after advance(49) but is after one more advance(1). A timer
        // started with 0 ms needs only advance(0).
        if (clock->fire && clock->now >= clock->deadline) {
            // The callback is moved out and the slot cleared before it runs, so a callback that
            // starts the timer again leaves it armed. It fires at most once per advance(), however
            // long the step.
            auto fire = std::move(clock->fire);
            clock->fire = nullptr;
            fire();
        }
        settle();
    }
    template <typename T>
    static void await(const QFuture<T>& future) {
        // qWaitFor keeps the event loop turning, so a future whose last step is queued to this
        // thread can finish. A failed assertion leaves only this helper, not the calling test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 10000));
        settle();
    }

    // A model whose first browse has run and returned `firstPage`.
    void makeBrowsedModel(SearchPage firstPage = {}) {
        makeModel();
        settle();
        advance(SearchViewModel::debounceMilliseconds);
        // This expects a page source without earlier calls, so a test that builds several models
        // assigns a new `pages` before each.
        ASSERT_EQ(pages->calls.size(), 1u);
        // The size is read before the page is moved away, as the wait below compares against it.
        const std::size_t rows = firstPage.rows.size();
        pages->complete(0, std::move(firstPage));
        settle();
        // A loaded machine may need more than a few event rounds to apply the page.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isSearching() && model->results().size() == rows; }, 10000));
    }

    std::unique_ptr<DatabaseManager> library;
    std::unique_ptr<ConnectionPool> pool;
    StatementCounter counter;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<SearchHistoryManager> history;
    std::unique_ptr<LibraryManager> hub;
    Notifications notifications;
    std::shared_ptr<RecordingPresenter> presenter;
    std::shared_ptr<FakePageSource> pages = std::make_shared<FakePageSource>();
    // One clock serves all models of a test, so `now` runs on from one model to the next and
    // deadlines count from there.
    std::shared_ptr<ManualTimer::State> clock = std::make_shared<ManualTimer::State>();
    std::unique_ptr<SearchViewModel> model;
    std::vector<int64_t> assetIds;
};

} // namespace vessa::test
