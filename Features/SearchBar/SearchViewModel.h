// SearchViewModel: the search state of one main window. It holds the criteria being edited, the
// rows of the pages fetched so far and the busy flags, turns every relevant write of the criteria
// into a search 50 ms later (cancelling the one before), fetches pages of 50 from the search
// engine on a worker, records searches in the history, re-runs the search when the library
// changes, patches rows in place when the indexer reports changed assets, and owns the two row
// actions that write through to the database (favourite, tag re-read).
//
// One instance per main window, on the GUI thread; not a singleton. Its collaborators sit behind
// seams (SearchViewModelDependencies) so tests can script the engine and drive the 50 ms wait.
#pragma once

#include "Extensions/VessaError.h"
#include "Services/Search/SearchCriteria.h"
#include "Services/Search/SearchEngine.h"
#include "Services/Search/SearchResultFile.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vessa {

class ConnectionPool;
class LibraryManager;
class Notifications;
class SearchHistoryManager;
class Settings;

// Where pages come from. The call returns at once; the future finishes with the page or the
// engine's error. It may run on any thread and overlapping calls may finish in any order.
class SearchPageSource {
public:
    virtual ~SearchPageSource() = default;
    virtual QFuture<Result<SearchPage>> fetchSearchResults(const SearchCriteria& criteria, int64_t offset,
                                                           int64_t limit) = 0;
};

// The real source: a synchronous, thread-safe SearchEngine run on the global thread pool.
class EngineSearchPageSource : public SearchPageSource {
public:
    using EngineProvider = std::function<const SearchEngine&()>;
    // Empty provider: SearchEngine::shared(), asked for on the worker (first use opens the model).
    explicit EngineSearchPageSource(EngineProvider engine = {});
    QFuture<Result<SearchPage>> fetchSearchResults(const SearchCriteria& criteria, int64_t offset,
                                                   int64_t limit) override;

private:
    EngineProvider engine_;
};

// The debounce wait. start() replaces whatever was pending; `fire` runs on the GUI thread.
class DebounceTimer {
public:
    virtual ~DebounceTimer() = default;
    virtual void start(int milliseconds, std::function<void()> fire) = 0;
    virtual void stop() = 0;
};

// A single-shot QTimer.
std::unique_ptr<DebounceTimer> makeQtDebounceTimer();

struct SearchViewModelDependencies {
    // Empty members take the process's shared objects.
    std::shared_ptr<SearchPageSource> pages;      // EngineSearchPageSource on SearchEngine::shared()
    std::unique_ptr<DebounceTimer> timer;         // makeQtDebounceTimer()
    std::function<ConnectionPool&()> pool;        // DatabaseManager::shared().dbPool()
    LibraryManager* library = nullptr;            // LibraryManager::shared()
    Notifications* notifications = nullptr;       // Notifications::shared()
    SearchHistoryManager* history = nullptr;      // SearchHistoryManager::shared()
    Settings* settings = nullptr;                 // Settings::shared()
};

class SearchViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(vessa::SearchCriteria criteria READ criteria WRITE setCriteria NOTIFY criteriaChanged)
    Q_PROPERTY(std::vector<vessa::SearchResultFile> results READ results NOTIFY resultsChanged)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY isSearchingChanged)
    Q_PROPERTY(bool isPaginating READ isPaginating NOTIFY isPaginatingChanged)
    Q_PROPERTY(bool canLoadMore READ canLoadMore NOTIFY canLoadMoreChanged)
    Q_PROPERTY(bool isShowingScoredResults READ isShowingScoredResults NOTIFY isShowingScoredResultsChanged)

public:
    static constexpr int64_t pageSize = 50;
    static constexpr int debounceMilliseconds = 50;

    // Restores the two persisted settings into the default criteria, connects to the library's
    // change trigger and "audioAssetsUpdated", and queues the initial criteria through the
    // pipeline, so the first browse starts on the next turns of the event loop: without the
    // 50 ms wait when no write followed it in the meantime, else 50 ms after the last one.
    explicit SearchViewModel(SearchViewModelDependencies dependencies = {}, QObject* parent = nullptr);
    ~SearchViewModel() override;

    // --- criteria: every call is one write ---
    const SearchCriteria& criteria() const { return criteria_; }
    void setCriteria(const SearchCriteria& criteria);
    // Edits a copy of the current criteria and writes it back as one write.
    void updateCriteria(const std::function<void(SearchCriteria&)>& change);

    // --- results and flags ---
    // The rows of every page fetched for the current search, in engine order; read in place.
    const std::vector<SearchResultFile>& results() const { return results_; }
    bool isSearching() const { return isSearching_; }
    bool isPaginating() const { return isPaginating_; }
    bool canLoadMore() const { return canLoadMore_; }
    bool isShowingScoredResults() const { return isShowingScoredResults_; }

    // --- operations ---
    // Starts the first browse now, in this turn, instead of on the next turns of the event loop:
    // a window being built can overlap the engine's work with its own. Only while nothing has
    // been written since the model was made; otherwise (and on a second call) it does nothing and
    // returns false, and the first browse keeps its ordinary road.
    bool startFirstBrowseNow();
    // Takes the running first page now when it has already arrived, instead of on the turn its
    // continuation runs; returns whether it did. A caller about to show the results calls it so
    // the first frame shows rows rather than the busy state.
    bool deliverArrivedPage();
    // Fetches the next page unless a page is loading or the last page was not full.
    void loadMoreIfNeeded();
    // Starts the fetch of one page (a first page, or the next one) and returns at once.
    void performSearch(const SearchCriteria& criteria, bool isAppend);
    // Re-reads the tags of one asset into its row (in linking order) and asks the sidebar to
    // refetch its counts. The future finishes when the row has been updated.
    QFuture<void> refreshTagsForFile(int64_t id);
    // The same for several assets: their tags in one read, replaced on the shown rows in
    // ascending id order, then one request to the sidebar.
    QFuture<void> refreshTagsForFiles(std::vector<int64_t> ids);
    // Flips the favourite star of a shown row at once and writes it; on failure the star goes
    // back and an alert is shown. The future finishes when the write has been handled.
    QFuture<void> toggleFavorite(int64_t id);
    // What "audioAssetsUpdated" runs: patches the shown rows among `updatedIds` in place (asset
    // type, row waveform, UCS fields) with one read; ids not shown run no query.
    void refreshUpdatedAssets(const QList<qint64>& updatedIds);

signals:
    // After every write of the criteria, before any search it causes.
    void criteriaChanged();
    // After every change of results(), following the more precise signal below.
    void resultsChanged();
    // results() now holds another search's first page.
    void resultsReplaced();
    // `count` rows were added at the end, starting at index `first`.
    void resultsAppended(int first, int count);
    // The rows at these indices (ascending) changed in place; no row moved.
    void rowsChanged(const QList<int>& indices);
    void isSearchingChanged();
    void isPaginatingChanged();
    void canLoadMoreChanged();
    void isShowingScoredResultsChanged();

private:
    void writeCriteria(SearchCriteria value);
    void persistChangedSettings(const SearchCriteria& before, const SearchCriteria& after);
    void enterPipeline(const SearchCriteria& value, bool initial = false);
    // `now`: search at once, without the timer.
    void sink(const SearchCriteria& value, bool initial, bool now = false);
    void dispatchSearch(const SearchCriteria& value, int wait = debounceMilliseconds);
    void pageArrived(uint64_t generation, bool isAppend, Result<SearchPage> page);
    void refreshSpecificAssets(const std::vector<qint64>& ids);
    // The index of the first row with that id, through rowIndex_.
    std::optional<std::size_t> indexOf(int64_t id) const;
    void indexRows(std::size_t first);
    void setIsSearching(bool value);
    void setIsPaginating(bool value);
    void setCanLoadMore(bool value);
    void setIsShowingScoredResults(bool value);
    void emitRowChanged(std::size_t index);

    std::shared_ptr<SearchPageSource> pages_;
    std::unique_ptr<DebounceTimer> timer_;
    std::function<ConnectionPool&()> pool_;
    LibraryManager* library_;
    SearchHistoryManager* history_;
    Settings* settings_;

    SearchCriteria criteria_;
    std::vector<SearchResultFile> results_;
    // Id to the index of its first row, kept with results_: a refresh of a few ids among
    // thousands of rows costs a few look-ups, not a walk of the list.
    QHash<qint64, std::size_t> rowIndex_;
    bool isSearching_ = false;
    bool isPaginating_ = false;
    bool canLoadMore_ = true;
    bool isShowingScoredResults_ = false;

    int64_t currentOffset_ = 0;
    // Stands for the page task: a page whose generation is no longer current was cancelled.
    uint64_t generation_ = 0;
    // The last value that passed the filter (the duplicate test's reference).
    std::optional<SearchCriteria> lastFiltered_;
    // The last value that reached the end of the pipeline (the browse-state test's reference).
    std::optional<SearchCriteria> lastSunkCriteria_;
    // The value the pending debounce will search for.
    std::optional<SearchCriteria> pendingDispatch_;
    // Values queued on their way to sink().
    int queuedValues_ = 0;
    // Writes since construction, and whether the initial value still waits in the queue (false
    // once startFirstBrowseNow() took it, so its queued turn does nothing).
    int writes_ = 0;
    bool initialQueued_ = false;
    // The running first page's future and generation, for deliverArrivedPage(); the generation
    // of a page it delivered, whose continuation then does nothing.
    std::optional<QFuture<Result<SearchPage>>> firstPage_;
    uint64_t firstPageGeneration_ = 0;
    uint64_t deliveredGeneration_ = 0;
};

} // namespace vessa

Q_DECLARE_METATYPE(vessa::SearchCriteria)
Q_DECLARE_METATYPE(vessa::SearchResultFile)
Q_DECLARE_METATYPE(std::vector<vessa::SearchResultFile>)
