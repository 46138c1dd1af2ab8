#include "Services/Library/LibraryManager.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include "DataModels/AssetStore.h"
#include "DataModels/AudioFormatName.h"
#include "DataModels/FolderBookmarks.h"
#include "Extensions/Bookmark.h"
#include "Extensions/Diagnostics.h"
#include "Services/Database/ConnectionPool.h"

namespace vessa {

LibraryManager::LibraryManager(PoolProvider pool, LibraryManagerSeams seams, QObject* parent)
    : QObject(parent),
      pool_(std::move(pool)),
      seams_(std::move(seams)),
      progressState_(new IndexingProgressState(this)),
      migrationState_(new FilenameSearchMigrationState(this)),
      jobChain_(new JobChain(this)) {
    if (!seams_.trash) seams_.trash = std::make_shared<TrashService>();
}

LibraryManager::~LibraryManager() {
    // Workers use this hub until they end: long ones stop at their next check (the stop flag,
    // closing()), and every one is waited for while all members still stand. What they posted
    // to the GUI thread dies with the hub (onGui posts to it).
    stopCurrentLibraryTaskRequested = true;
    suppressPendingVectorAutoStart = true;
    workers_.closeAndWait();
}

void LibraryManager::setIsIndexing(bool value) {
    if (isIndexing_ == value) return;
    isIndexing_ = value;
    emit isIndexingChanged();
}

QFuture<void> LibraryManager::queueJob(std::shared_ptr<LibraryJob> job, JobChain::Step beforeWait) {
    jobs_.push_back(job);
    emit activeJobsChanged();
    auto ended = std::make_shared<QPromise<void>>();
    ended->start();
    trackJob(job, ended->future());
    return jobChain_->enqueue(std::move(beforeWait), [this, job, ended]() -> QFuture<void> {
        const QFuture<void> work = job->start();
        // The job leaves activeJobs() once its state is final (start() ends it on the same signal).
        whenFinished(work, this, [ended] { ended->finish(); });
        return work;
    });
}

QFuture<void> LibraryManager::startJob(std::shared_ptr<LibraryJob> job) {
    jobs_.push_back(job);
    emit activeJobsChanged();
    const QFuture<void> work = job->start();
    trackJob(job, work);
    return work;
}

void LibraryManager::trackJob(const std::shared_ptr<LibraryJob>& job, const QFuture<void>& ended) {
    whenFinished(ended, this, [this, job] {
        std::erase(jobs_, job);
        emit activeJobsChanged();
    });
}

void LibraryManager::showProgress(const LibraryJobProgress& progress) {
    // Counts first, so an observer of the text sees the step's counts with it.
    progressState_->setTotalFileCount(progress.total);
    progressState_->setIndexedFileCount(progress.done);
    progressState_->setCurrentTaskName(taskText(progress));
}

void LibraryManager::updateScanProgress(const std::shared_ptr<LibraryJob>& job,
                                        const std::function<void(LibraryJobProgress&)>& change) {
    if (job) return job->update(change);
    change(looseScanProgress_);
    showProgress(looseScanProgress_);
}

// Posted to the hub itself, so a call still queued when the hub goes is dropped with it.
void LibraryManager::onGui(std::function<void()> fn) {
    QMetaObject::invokeMethod(
        this,
        [fn = std::move(fn)] {
            try {
                fn();
            } catch (const VessaError& error) {
                diag::failure("A library update failed: " + error.description());
            } catch (const std::exception& error) {
                diag::failure(std::string("A library update failed: ") + error.what());
            } catch (...) {
                diag::failure("A library update failed with an unknown exception");
            }
        },
        Qt::QueuedConnection);
}

void LibraryManager::renewDatabaseChangedTrigger() {
    databaseChangedTrigger_ = QUuid::createUuid();
    emit databaseChangedTriggerChanged();
}

void LibraryManager::notifyFolderTreeChanged() { emit folderTreeChangeRequested(); }

const QString& LibraryManager::checkpointPath() const {
    return seams_.checkpointPath.isEmpty() ? FilenameSearchMigrationCheckpoint::defaultPath() : seams_.checkpointPath;
}

std::optional<QString> LibraryManager::resolveBookmark(const QByteArray& bookmark) const {
    if (bookmark.isEmpty()) return std::nullopt;
    if (seams_.resolveBookmark) return seams_.resolveBookmark(bookmark);
    return resolveRegularURL(bookmark, pool());
}

void LibraryManager::alert(const QString& title, const QString& message) const {
    if (seams_.alert) seams_.alert(title, message);
    else diag::warning("Alert without a presenter: " + title.toStdString() + ": " + message.toStdString());
}

namespace {

// ASCII upper case, as SQLite's UPPER() without ICU: other letters stay as they are.
QString asciiUpper(const QString& text) {
    QString upper = text;
    for (QChar& c : upper)
        if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
    return upper;
}

QList<qint64> listOf(const std::vector<int64_t>& values) { return QList<qint64>(values.begin(), values.end()); }

} // namespace

// Filled in order by one read; a failing query leaves the lists after it unset.
struct LibraryManager::OptionLists {
    std::optional<QStringList> formats;
    std::optional<QList<qint64>> sampleRates, channels, bitDepths;

    void read(Connection& db) {
        // DISTINCT over the raw column walks its index; the case folding, de-duplication and
        // ordering that UPPER() would force into a full scan are done here instead. Spellings
        // older versions stored ("wav" beside "WAVE") join their container's one entry.
        std::vector<std::string> upper;
        for (const QString& format : AssetStore::distinctFormats(db))
            upper.push_back(asciiUpper(AudioFormatName::canonical(format)).toStdString());
        std::sort(upper.begin(), upper.end()); // bytewise, as SQLite's BINARY collation
        upper.erase(std::unique(upper.begin(), upper.end()), upper.end());
        formats.emplace();
        for (const auto& format : upper) formats->push_back(QString::fromStdString(format));
        sampleRates = listOf(AssetStore::distinctSampleRates(db));
        channels = listOf(AssetStore::distinctChannels(db));
        bitDepths = listOf(AssetStore::distinctBitDepths(db));
    }
};

void LibraryManager::publishOptions(OptionLists& lists) {
    if (lists.formats && allFormats_ != *lists.formats) {
        allFormats_ = std::move(*lists.formats);
        emit allFormatsChanged();
    }
    const auto publish = [this](QList<qint64>& field, std::optional<QList<qint64>>& values, void (LibraryManager::*changed)()) {
        if (!values || field == *values) return;
        field = std::move(*values);
        emit(this->*changed)();
    };
    publish(allSampleRates_, lists.sampleRates, &LibraryManager::allSampleRatesChanged);
    publish(allChannels_, lists.channels, &LibraryManager::allChannelsChanged);
    publish(allBitDepth_, lists.bitDepths, &LibraryManager::allBitDepthChanged);
}

Result<void> LibraryManager::syncOptions() {
    OptionLists lists;
    auto read = pool().read([&lists](Connection& db) { lists.read(db); });
    publishOptions(lists);
    return read;
}

QFuture<Result<void>> LibraryManager::syncOptionsInBackground() {
    auto lists = std::make_shared<OptionLists>();
    const QFuture<Result<void>> read = pool().asyncRead([lists](Connection& db) { lists->read(db); });
    // A watcher, not then(this, ...): that continuation is dispatched from the reading thread
    // and may reach a hub being destroyed; a watcher owned by the hub goes with it, and the
    // promise then ends cancelled.
    auto done = std::make_shared<QPromise<Result<void>>>();
    done->start();
    whenFinished(QFuture<void>(read), this, [this, lists, read, done] {
        publishOptions(*lists);
        done->addResult(read.result());
        done->finish();
    });
    return done->future();
}

QFuture<Result<int64_t>> LibraryManager::countPendingVectors() {
    return QtConcurrent::run(trackWorker([this]() -> Result<int64_t> {
        return pool().read([](Connection& db) { return AssetStore::pendingVectorCount(db); });
    }));
}

} // namespace vessa
