/*
 * Turns writes of the search criteria into numbered page requests and merges the pages that come
 * back into one list of rows. A write passes through writeCriteria(), enterPipeline(), a queued
 * turn, sink() and dispatchSearch() with its timer before performSearch() asks for a page; a
 * library change joins at dispatchSearch(). Pages return through pageArrived(), where generation_
 * decides whether a page still counts. results_ and rowIndex_ must change together, and
 * asynchronous row updates look their row up by id again on return, because another page may have
 * replaced the list while they waited.
 */
#include "Features/SearchBar/SearchViewModel.h"

#include "DataModels/AssetStore.h"
#include "DataModels/AudioAsset.h"
#include "DataModels/AudioTag.h"
#include "DataModels/IdList.h"
#include "DataModels/TagStore.h"
#include "Extensions/Diagnostics.h"
#include "Extensions/Settings.h"
#include "Features/SearchBar/SearchHistoryManager.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Helper/Notifications.h"
#include "Services/Helper/SystemAlert.h"
#include "Services/Library/LibraryManager.h"
#include "Services/Preprocess/AppModelFiles.h"

#include <QHash>
#include <QMetaObject>
#include <QTimer>
#include <QUnhandledException>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <map>
#include <string>

namespace vessa {

namespace {

class QtDebounceTimer : public DebounceTimer {
public:
    QtDebounceTimer() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // The callback leaves the member before it runs, so it may call start() or stop()
            // itself: a newly set fire_ is neither overwritten afterwards nor destroyed while it
            // executes.
            auto fire = std::move(fire_);
            fire_ = nullptr;
            if (fire) fire();
        });
    }
    void start(int milliseconds, std::function<void()> fire) override {
        // Restarting a running QTimer discards its remaining time, so after several calls only the
        // last callback fires, a full wait after the last call.
        fire_ = std::move(fire);
        timer_.start(milliseconds);
    }
    void stop() override {
        timer_.stop();
        fire_ = nullptr;
    }

private:
    QTimer timer_;
    std::function<void()> fire_;
};

// The search field's slash commands and picking modes hold the criteria back from the engine.
bool passesFilter(const SearchCriteria& value) {
    // While a picking mode is active the criteria still change and are still saved, but no search
    // or history entry comes of them.
    if (value.inputMode != SearchInputMode::normal) return false;
    // Spaces and tabs only: a line break before "/" is not a command.
    const QString& text = value.text;
    // " /tag" stops at index 1 on the slash and is held back; "rain /x" stops at "r" and passes;
    // an empty or blank text runs to the end and passes.
    qsizetype start = 0;
    while (start < text.size() && (text[start] == u' ' || text[start] == u'\t')) ++start;
    return start >= text.size() || text[start] != u'/';
}

// Equal but for the text: typing alone is not a new search.
bool differsOnlyInText(const SearchCriteria& earlier, const SearchCriteria& later) {
    // The later text goes into a copy, so whatever else SearchCriteria compares still counts.
    // Going from "ra" to "rain" with the rest equal gives true, and so do two identical values.
    SearchCriteria withLaterText = earlier;
    withLaterText.text = later.text;
    return withLaterText == later;
}

// The page, or what stopped it: an exception thrown by the source's task becomes an error.
Result<SearchPage> takePage(QFuture<Result<SearchPage>>& future) {
    // The first block only captures the exception; the second rethrows it to sort it by type. A
    // QUnhandledException may carry no inner exception, in which case failure stays null and the
    // general message at the end is returned.
    std::exception_ptr failure;
    try {
        future.waitForFinished();
        // A finished future can be without a result, and result() must not be called on it then.
        // Such a future counts as cancelled, which pageArrived() handles without an alert.
        if (future.resultCount() > 0) return future.result();
        return std::unexpected(VessaError::cancelled());
    } catch (const QUnhandledException& unhandled) {
        failure = unhandled.exception();
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const VessaError& error) {
        return std::unexpected(error);
    } catch (const std::exception& error) {
        return std::unexpected(VessaError(VessaError::Kind::generic, error.what()));
    } catch (...) {
    }
    return std::unexpected(VessaError(VessaError::Kind::generic, "The search stopped unexpectedly."));
}

QString failureMessage(const VessaError& error) {
    return QObject::tr("An unexpected error occurred: ") + QString::fromStdString(error.description());
}

using ChangedRow = AssetStore::DisplayedFields;

} // namespace

EngineSearchPageSource::EngineSearchPageSource(EngineProvider engine) : engine_(std::move(engine)) {
    if (!engine_) engine_ = []() -> const SearchEngine& { return SearchEngine::shared(); };
}

QFuture<Result<SearchPage>> EngineSearchPageSource::fetchSearchResults(const SearchCriteria& criteria, int64_t offset,
                                                                       int64_t limit) {
    // The provider and the criteria are captured by value, so the task does not depend on this
    // source or on the caller's criteria staying alive or unchanged.
    return QtConcurrent::run([engine = engine_, criteria, offset, limit]() -> Result<SearchPage> {
        return engine().fetchSearchResults(criteria, offset, limit);
    });
}

std::unique_ptr<DebounceTimer> makeQtDebounceTimer() { return std::make_unique<QtDebounceTimer>(); }

SearchViewModel::SearchViewModel(SearchViewModelDependencies dependencies, QObject* parent)
    : QObject(parent), pages_(std::move(dependencies.pages)), timer_(std::move(dependencies.timer)),
      pool_(std::move(dependencies.pool)), library_(dependencies.library), history_(dependencies.history),
      settings_(dependencies.settings) {
    if (!pages_) pages_ = std::make_shared<EngineSearchPageSource>();
    if (!timer_) timer_ = makeQtDebounceTimer();
    if (!pool_) pool_ = []() -> ConnectionPool& { return DatabaseManager::shared().dbPool(); };
    if (!library_) library_ = &LibraryManager::shared();
    if (!history_) history_ = &SearchHistoryManager::shared();
    if (!settings_) settings_ = &Settings::shared();
    Notifications* notifications = dependencies.notifications ? dependencies.notifications : &Notifications::shared();

    // The stored values go straight into criteria_ instead of through writeCriteria(): they are
    // not saved again, emit nothing and leave writes_ at 0, which startFirstBrowseNow() relies on.
    // A value that does not parse leaves the default in place.
    if (auto stored = settings_->find(SettingsKeys::searchTokenConnection))
        if (auto connection = tokenConnectionFromRawValue(*stored)) criteria_.searchTokenConnection = *connection;
    if (auto stored = settings_->find(SettingsKeys::searchLastTarget))
        if (auto target = searchTargetFromRawValue(*stored)) criteria_.target = *target;

    // This goes past enterPipeline(), which would drop unchanged criteria as a duplicate although
    // the library's contents are new. criteria_ is read when the queued call runs, and the timer
    // folds a series of changes into one search.
    connect(library_, &LibraryManager::databaseChangedTriggerChanged, this, [this] { dispatchSearch(criteria_); },
            Qt::QueuedConnection);
    connect(notifications, &Notifications::audioAssetsUpdated, this, &SearchViewModel::refreshUpdatedAssets,
            Qt::QueuedConnection);
    // The initial criteria take the same road as every write: the first browse.
    enterPipeline(criteria_, true);
}

SearchViewModel::~SearchViewModel() {
    // Outstanding pages die with their continuations' context; the pending dispatch dies here.
    timer_->stop();
}

void SearchViewModel::setCriteria(const SearchCriteria& criteria) { writeCriteria(criteria); }

void SearchViewModel::updateCriteria(const std::function<void(SearchCriteria&)>& change) {
    SearchCriteria value = criteria_;
    change(value);
    writeCriteria(std::move(value));
}

void SearchViewModel::writeCriteria(SearchCriteria value) {
    // Counts every write, even one that changes nothing or is held back by the filter, so any
    // write rules out startFirstBrowseNow().
    ++writes_;
    const SearchCriteria before = std::exchange(criteria_, std::move(value));
    persistChangedSettings(before, criteria_);
    emit criteriaChanged();
    // A slot of criteriaChanged may write again, and that inner write enters the pipeline first.
    // criteria_ then already holds the inner value, so this call passes the newest value and is
    // dropped as a duplicate.
    enterPipeline(criteria_);
}

void SearchViewModel::persistChangedSettings(const SearchCriteria& before, const SearchCriteria& after) {
    // Saved only on a real change, so typing does not touch the settings store. The result of
    // set() is discarded and the criteria in memory stand either way.
    if (before.searchTokenConnection != after.searchTokenConnection)
        (void)settings_->set(SettingsKeys::searchTokenConnection, rawValue(after.searchTokenConnection));
    if (before.target != after.target) (void)settings_->set(SettingsKeys::searchLastTarget, rawValue(after.target));
}

void SearchViewModel::enterPipeline(const SearchCriteria& value, bool initial) {
    if (!passesFilter(value)) return;
    // The first value has nothing to compare with and always goes on. After that, a change of text
    // alone is remembered but queues nothing; the typed text reaches the engine with the next
    // change of another field. A value stopped by the filter does not become the reference.
    const bool duplicate = lastFiltered_ && differsOnlyInText(*lastFiltered_, value);
    lastFiltered_ = value;
    if (duplicate) return;
    // Queued: the write returns first, and the writes of one turn arrive in order.
    ++queuedValues_;
    if (initial) initialQueued_ = true;
    QMetaObject::invokeMethod(this, [this, value, initial] {
        // startFirstBrowseNow() has already lowered queuedValues_ for this value, so returning
        // before the decrement keeps the count right.
        if (initial && !initialQueued_) return; // taken by startFirstBrowseNow()
        if (initial) initialQueued_ = false;
        // Lowered before sink(), which reads the count as the number of values still waiting
        // behind this one.
        --queuedValues_;
        sink(value, initial);
    }, Qt::QueuedConnection);
}

bool SearchViewModel::startFirstBrowseNow() {
    // queuedValues_ must be exactly 1, the initial value itself. Clearing initialQueued_ below
    // makes the queued turn a no-op and a second call return false.
    if (!initialQueued_ || writes_ != 0 || queuedValues_ != 1) return false;
    initialQueued_ = false;
    --queuedValues_;
    sink(criteria_, true, true);
    return true;
}

bool SearchViewModel::deliverArrivedPage() {
    // Only a finished first page of the current generation qualifies; an append is never taken
    // here, because performSearch() empties firstPage_ for it.
    if (!firstPage_ || firstPageGeneration_ != generation_ || !firstPage_->isFinished()) return false;
    QFuture<Result<SearchPage>> future = *std::exchange(firstPage_, std::nullopt);
    // Both the emptied firstPage_ and this mark are in place before pageArrived() emits signals.
    // If generation 7 is delivered here, its continuation later sees 7 and returns, so the rows
    // are not replaced twice.
    deliveredGeneration_ = generation_;
    pageArrived(generation_, false, takePage(future));
    return true;
}

void SearchViewModel::sink(const SearchCriteria& value, bool initial, bool now) {
    const bool hasContent = value.hasSearchContent();
    // Recorded before the wait, so a search that a later write replaces within the 50 ms is still
    // added to the history.
    if (value.inputMode == SearchInputMode::normal && hasContent) history_->add(value);
    // Without search content, a value with an unchanged browse state would list the same rows
    // again, so it starts nothing. A value with content always goes on.
    if (!hasContent && lastSunkCriteria_ && value.sameBrowseState(*lastSunkCriteria_)) {
        lastSunkCriteria_ = value;
        return;
    }
    lastSunkCriteria_ = value;
    // The wait folds a burst of writes into one search; nobody typed the first browse, so with
    // no write queued behind it there is nothing to fold and it goes on the next turn.
    if (now) {
        // A library change may already have armed the timer; stopping it keeps the same browse
        // from running a second time right after this one.
        timer_->stop();
        pendingDispatch_.reset();
        performSearch(value, false);
        return;
    }
    // The initial value alone finds queuedValues_ at 0 and waits 0 ms. With one write queued
    // behind it the count is 1, so it waits 50 ms, and that write then restarts the timer with its
    // own value.
    dispatchSearch(value, initial && queuedValues_ == 0 ? 0 : debounceMilliseconds);
}

void SearchViewModel::dispatchSearch(const SearchCriteria& value, int wait) {
    // There is one slot for the pending value, so a later call replaces both the value and the
    // wait of an earlier one.
    pendingDispatch_ = value;
    timer_->start(wait, [this] {
        if (!pendingDispatch_) return;
        SearchCriteria value = std::move(*pendingDispatch_);
        pendingDispatch_.reset();
        performSearch(value, false);
    });
}

void SearchViewModel::loadMoreIfNeeded() {
    // Both flags are set inside performSearch() before it returns, so repeated calls while
    // scrolling ask for one page, not several.
    if (isSearching_ || isPaginating_ || !canLoadMore_) return;
    performSearch(criteria_, true);
}

void SearchViewModel::performSearch(const SearchCriteria& criteria, bool isAppend) {
    if (isAppend) {
        // Offsets run 0, 50, 100. The step is taken before the page is known to arrive, and
        // pageArrived() takes it back if the append fails.
        currentOffset_ += pageSize;
    } else {
        currentOffset_ = 0;
        // The last page of the previous search may have left this false, which would block loading
        // more for the new one.
        setCanLoadMore(true);
    }
    // Raising the number is what cancels: an older request keeps running, but its page no longer
    // matches and is ignored. Numbers start at 1, so the initial 0 of deliveredGeneration_ matches
    // no request.
    const uint64_t generation = ++generation_;
    // Set now, not when the worker starts: a second loadMoreIfNeeded() in this turn must see it.
    if (isAppend) setIsPaginating(true);
    else setIsSearching(true);
    QFuture<Result<SearchPage>> page = pages_->fetchSearchResults(criteria, currentOffset_, pageSize);
    if (isAppend) {
        firstPage_.reset();
    } else {
        // Stored before the continuation is attached, because that continuation clears it.
        firstPage_ = page;
        firstPageGeneration_ = generation;
    }
    // Taking the future instead of its value lets the continuation run when the task threw, and
    // takePage() turns the exception into an error. With this object as context, it runs on this
    // object's thread and not at all once the object is gone.
    page.then(this, [this, generation, isAppend](QFuture<Result<SearchPage>> future) {
        if (generation == deliveredGeneration_) return; // deliverArrivedPage() took it
        // The comparison keeps the late continuation of an older page from dropping the future of
        // a newer first page.
        if (generation == firstPageGeneration_) firstPage_.reset();
        pageArrived(generation, isAppend, takePage(future));
    });
}

void SearchViewModel::pageArrived(uint64_t generation, bool isAppend, Result<SearchPage> page) {
    // A newer request replaced this one: it changes nothing, not even the flags.
    if (generation != generation_) return;
    // On an error the rows already shown stay as they are.
    if (!page) {
        if (page.error().is(VessaError::Kind::modelNotInstalled))
            // Not a failure of the search: a description search needs the model.
            showSystemAlert(soundModelNotInstalledTitle(), AlertStyle::informational, soundModelNotInstalledMessage());
        else if (!page.error().is(VessaError::Kind::cancelled))
            showSystemAlert(tr("Search Failed"), AlertStyle::critical, failureMessage(page.error()));
        // Back to the last page that arrived, so the next loadMoreIfNeeded() asks again.
        if (isAppend) currentOffset_ -= pageSize;
        setIsPaginating(false);
        setIsSearching(false);
        return;
    }
    // Taken before the rows are moved out, since the signals and the test for a full page need it
    // afterwards.
    const auto count = static_cast<int64_t>(page->rows.size());
    if (isAppend) {
        if (count > 0) {
            const int first = static_cast<int>(results_.size());
            results_.insert(results_.end(), std::make_move_iterator(page->rows.begin()),
                            std::make_move_iterator(page->rows.end()));
            // Indexed before the signals go out, so a slot that acts on a new row by id already
            // finds it.
            indexRows(static_cast<std::size_t>(first));
            emit resultsAppended(first, static_cast<int>(count));
            emit resultsChanged();
        }
    } else {
        results_ = std::move(page->rows);
        // The old positions belong to the replaced list and would point at wrong rows or past its
        // end.
        rowIndex_.clear();
        indexRows(0);
        emit resultsReplaced();
        emit resultsChanged();
        setIsShowingScoredResults(page->hasComputedVector);
    }
    // A total of 120 rows arrives as 50, 50 and 20, and the 20 ends it. A total of exactly 100
    // needs a third, empty page, which emits no row signals and only turns this false.
    setCanLoadMore(count == pageSize);
    // Both flags are cleared whichever kind of page arrived: a first page can replace a running
    // append, whose own arrival returns early and leaves isPaginating_ set.
    setIsPaginating(false);
    setIsSearching(false);
}

void SearchViewModel::refreshUpdatedAssets(const QList<qint64>& updatedIds) {
    std::vector<qint64> shown;
    for (qint64 id : updatedIds)
        if (rowIndex_.contains(id)) shown.push_back(id);
    if (shown.empty()) return;
    // An id reported twice would otherwise be queried twice; std::unique removes only neighbours,
    // hence the sort first.
    std::sort(shown.begin(), shown.end());
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    refreshSpecificAssets(shown);
}

void SearchViewModel::refreshSpecificAssets(const std::vector<qint64>& ids) {
    const std::string json = jsonIdArray(ids);
    // Staged first and applied only once the whole read succeeded: a failing read changes no row.
    auto rows = pool_().read([&json](Connection& db) {
        return AssetStore::displayedFields(db, json);
    });
    if (!rows) {
        diag::failure("Partial refresh of waveforms failed: " + rows.error().description());
        return;
    }
    QList<int> indices;
    for (ChangedRow& changed : *rows) {
        const auto index = indexOf(changed.id);
        if (!index) continue;
        SearchResultFile& row = results_[*index];
        row.assetType = changed.assetType;
        row.waveformBlob = std::move(changed.waveformBlob);
        // ucs is read by position, so this order must match the one AssetStore::displayedFields()
        // fills in.
        row.ucsCatID = std::move(changed.ucs[0]);
        row.ucsFxName = std::move(changed.ucs[1]);
        row.ucsCreatorID = std::move(changed.ucs[2]);
        row.ucsSourceID = std::move(changed.ucs[3]);
        row.ucsUserCategory = std::move(changed.ucs[4]);
        row.ucsVendorCategory = std::move(changed.ucs[5]);
        row.ucsUserData = std::move(changed.ucs[6]);
        indices.push_back(static_cast<int>(*index));
    }
    if (indices.isEmpty()) return;
    // The rows come in the order of the read, not of the list, while rowsChanged promises
    // ascending indices.
    std::sort(indices.begin(), indices.end());
    emit rowsChanged(indices);
    emit resultsChanged();
}

// Starts at the first new row, so an append does not walk the rows already indexed. If id 7 stands
// at rows 3 and 60, the index keeps 3.
void SearchViewModel::indexRows(std::size_t first) {
    // The first row of an id is the one the list shows and the actions change.
    for (std::size_t i = first; i < results_.size(); ++i)
        if (!rowIndex_.contains(results_[i].id)) rowIndex_.insert(results_[i].id, i);
}

std::optional<std::size_t> SearchViewModel::indexOf(int64_t id) const {
    const auto found = rowIndex_.constFind(id);
    if (found == rowIndex_.constEnd()) return std::nullopt;
    return *found;
}

void SearchViewModel::emitRowChanged(std::size_t index) {
    emit rowsChanged({static_cast<int>(index)});
    emit resultsChanged();
}

QFuture<void> SearchViewModel::toggleFavorite(int64_t id) {
    const auto index = indexOf(id);
    // An id that is not shown has no star to flip, so nothing is written and the returned future
    // is already finished.
    if (!index) return QtFuture::makeReadyFuture();
    const bool favourite = !results_[*index].isFavorite;
    // The row changes before the write is confirmed, so the star reacts at once; the continuation
    // puts it back on failure.
    results_[*index].isFavorite = favourite;
    emitRowChanged(*index);
    return pool_()
        .asyncWrite([id, favourite](Connection& db) {
            AssetStore::setFavorite(db, id, favourite);
        })
        .then(this, [this, id, favourite](Result<void> written) {
            if (written) {
                library_->notifyFolderTreeChanged();
                return;
            }
            // The list may have been replaced during the write, so the earlier index is not
            // reused; if the row is gone, only the alert remains.
            if (const auto again = indexOf(id)) {
                results_[*again].isFavorite = !favourite;
                emitRowChanged(*again);
            }
            // The same title for a removal: the write is what failed.
            showSystemAlert(tr("Failed to Add File to Favorites"), AlertStyle::critical, failureMessage(written.error()));
        });
}

QFuture<void> SearchViewModel::refreshTagsForFile(int64_t id) {
    return pool_()
        .asyncRead([id](Connection& db) {
            // An asset that no longer exists gives an empty list, which clears the tags of a row
            // still showing it.
            if (!AssetStore::fetchOne(db, id)) return std::vector<AudioTag>();
            return AssetStore::fetchTags(db, id, TagOrder::attachment);
        })
        .then(this, [this, id](Result<std::vector<AudioTag>> tags) {
            if (!tags) {
                diag::failure("Refreshing the tags of file " + std::to_string(id) + " failed: " + tags.error().description());
                return;
            }
            if (const auto index = indexOf(id)) {
                results_[*index].tags = std::move(*tags);
                emitRowChanged(*index);
            }
            // Sent even when the file has no row here, since the sidebar's counts do not depend on
            // the current results. A failed read returns above and sends nothing.
            library_->notifyFolderTreeChanged();
        });
}

QFuture<void> SearchViewModel::refreshTagsForFiles(std::vector<int64_t> ids) {
    std::sort(ids.begin(), ids.end());
    // Besides sparing repeated signals, this is needed because the continuation moves each tag
    // list out of the map; a repeated id would find its list emptied and wipe the row's tags.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    const std::string json = jsonIdArray(ids);
    return pool_()
        .asyncRead([json](Connection& db) {
            // One read for every asset: the links in attachment order, grouped by asset.
            return TagLinkStore::tagsOfAssets(db, json);
        })
        .then(this, [this, ids](Result<std::map<int64_t, std::vector<AudioTag>>> tags) {
            if (!tags) {
                diag::failure("Refreshing the tags of " + std::to_string(ids.size()) + " files failed: " + tags.error().description());
                return;
            }
            for (int64_t id : ids) {
                const auto index = indexOf(id);
                if (!index) continue;
                const auto found = tags->find(id);
                // An asset missing from the map has no tag links, so its row is cleared instead of
                // keeping the old tags.
                results_[*index].tags = found == tags->end() ? std::vector<AudioTag>() : std::move(found->second);
                emitRowChanged(*index);
            }
            library_->notifyFolderTreeChanged();
        });
}

// Like the three setters below, it emits only on a real change and after the member is set, so
// callers may set a flag freely and slots read the new value.
void SearchViewModel::setIsSearching(bool value) {
    if (isSearching_ == value) return;
    isSearching_ = value;
    emit isSearchingChanged();
}

void SearchViewModel::setIsPaginating(bool value) {
    if (isPaginating_ == value) return;
    isPaginating_ = value;
    emit isPaginatingChanged();
}

void SearchViewModel::setCanLoadMore(bool value) {
    if (canLoadMore_ == value) return;
    canLoadMore_ = value;
    emit canLoadMoreChanged();
}

// Called only for a first page, so appended pages leave the value that belongs to the whole
// search.
void SearchViewModel::setIsShowingScoredResults(bool value) {
    if (isShowingScoredResults_ == value) return;
    isShowingScoredResults_ = value;
    emit isShowingScoredResultsChanged();
}

} // namespace vessa
