/*
 * Drives a library job through its states and turns its progress into sidebar text. start() moves
 * a queued job to running, calls the derived class's run() and, when that work ends, marks the job
 * done unless it has already reached a final state. Workers do not touch the progress themselves:
 * post() carries a change to the GUI thread, where update() and show() store it, publish it and
 * signal it. The remaining methods give derived jobs access to the hub.
 */
#include "Services/Library/LibraryJob.h"

#include <algorithm>
#include <climits>

#include "Extensions/Diagnostics.h"
#include "Services/Library/LibraryManager.h"

namespace vessa {

LibraryJobProgress progressAt(LibraryJobStep step, int done, int total) {
    LibraryJobProgress progress;
    progress.step = step;
    progress.done = done;
    progress.total = total;
    return progress;
}

LibraryJobProgress progressAt(LibraryJobStep step, const QString& folderName) {
    LibraryJobProgress progress = progressAt(step);
    progress.folderName = folderName;
    return progress;
}

QString taskText(const LibraryJobProgress& progress) {
    using Step = LibraryJobStep;
    switch (progress.step) {
    case Step::idle:
    case Step::rebuildingFileNames:
        return QString();
    case Step::folder:
        return progress.folderName;
    case Step::scanning:
        return LibraryManager::tr("Scanning files...");
    case Step::scanningFound:
        // Singular and plural are separate source strings, so the choice is made here. The count
        // is 64-bit but tr() takes an int, so 3,000,000,000 items would show as 2147483647 instead
        // of wrapping.
        return progress.found == 1 ? LibraryManager::tr("Scanning files: %n item found...", nullptr, 1)
                                   : LibraryManager::tr("Scanning files: %n items found...", nullptr,
                                                        int(std::min<int64_t>(progress.found, INT_MAX)));
    case Step::buildingTree:
        return LibraryManager::tr("Building directory tree...");
    case Step::readingMetadata:
        return LibraryManager::tr("Reading metadata...");
    case Step::writingDatabase:
        return LibraryManager::tr("Writing to database...");
    case Step::comparing:
        return LibraryManager::tr("Comparing: ") + progress.folderName;
    case Step::removingCollection:
        return LibraryManager::tr("Removing collection...");
    case Step::preparingCleanup:
        return LibraryManager::tr("Preparing to clean library...");
    case Step::erasingVectors:
        return LibraryManager::tr("Erasing AI vector data...");
    case Step::cleaningRecords:
        return LibraryManager::tr("Cleaning file records...");
    case Step::copyingFiles:
        return LibraryManager::tr("Copying files...");
    case Step::movingFiles:
        return LibraryManager::tr("Moving files...");
    case Step::indexingNewFiles:
        return LibraryManager::tr("Indexing new files...");
    case Step::batchFileOperation:
        return BatchFileTexts::taskName(progress.operation);
    case Step::vectorIndexing:
        return LibraryManager::tr("Generating AI semantic index...");
    case Step::vectorIndexingPaused:
        return LibraryManager::tr("AI semantic indexing paused");
    case Step::inferringUCS:
        return LibraryManager::tr("AI Inferring UCS Categories...");
    case Step::inferringTags:
        return LibraryManager::tr("AI Inferring Tags...");
    }
    // Reached only by a value outside the enum. Without a default label, the compiler can warn
    // about a step added without a text.
    return QString();
}

QString progressCountText(qint64 done, qint64 total) {
    // A total of 0 or -1 means no count is known yet; 5 of 20 gives "5 / 20".
    if (total < 1) return LibraryManager::tr("Scanning directory structure...");
    return LibraryManager::tr("%1 / %2").arg(QString::number(done), QString::number(total));
}

const char* stateName(LibraryJobState state) {
    switch (state) {
    case LibraryJobState::queued: return "queued";
    case LibraryJobState::running: return "running";
    case LibraryJobState::stopping: return "stopping";
    case LibraryJobState::done: return "done";
    case LibraryJobState::failed: return "failed";
    }
    return "unknown";
}

LibraryJob::LibraryJob(LibraryJobKind kind, LibraryManager& hub) : kind_(kind), hub_(hub) {}

LibraryJob::~LibraryJob() = default;

bool LibraryJob::active() const {
    return state_ == LibraryJobState::queued || state_ == LibraryJobState::running || state_ == LibraryJobState::stopping;
}

// The new state is stored before the signal, so slots that call state() see it. Setting the same
// state again emits nothing.
void LibraryJob::setState(LibraryJobState state) {
    if (state_ == state) return;
    state_ = state;
    emit stateChanged(state);
}

QFuture<void> LibraryJob::start() {
    // A job runs once: a second call changes nothing and returns a finished future.
    if (state_ != LibraryJobState::queued) return finishedFuture();
    setState(LibraryJobState::running);
    QFuture<void> work;
    try {
        work = run();
    } catch (const VessaError& error) {
        fail(error);
        return finishedFuture();
    } catch (const std::exception& error) {
        // Wrapped so that error() has one type whatever run() threw.
        fail(VessaError(VessaError::Kind::generic, error.what()));
        return finishedFuture();
    }
    // Keeps the job alive until its work ends, even if other owners let go. The job must therefore
    // be owned by a shared_ptr.
    auto self = shared_from_this();
    whenFinished(work, &hub_, [self] {
        // A job that failed or finished by itself keeps that state. A stopped one ends as done,
        // since there is no separate state for it.
        if (self->state_ == LibraryJobState::running || self->state_ == LibraryJobState::stopping) self->finish();
    });
    return work;
}

void LibraryJob::requestStop() {
    if (state_ != LibraryJobState::running) return;
    // Raised before the state changes, so slots of stateChanged already find stopRequested() true.
    // A job still queued ignores the request and will run.
    stopRequested_ = true;
    setState(LibraryJobState::stopping);
}

void LibraryJob::finish() {
    if (state_ != LibraryJobState::running && state_ != LibraryJobState::stopping) return;
    setState(LibraryJobState::done);
}

void LibraryJob::fail(VessaError error) {
    if (state_ != LibraryJobState::running && state_ != LibraryJobState::stopping) return;
    diag::failure("Library job failed: " + error.description());
    // Moved only after the log line has read it, and before the state changes, so slots reacting
    // to failed find error() filled.
    error_ = std::move(error);
    setState(LibraryJobState::failed);
}

void LibraryJob::show(const LibraryJobProgress& progress) {
    progress_ = progress;
    publish(progress_);
    emit progressChanged();
}

void LibraryJob::update(const std::function<void(LibraryJobProgress&)>& change) {
    // Works on a copy: if `change` throws, the stored progress stays as it was, and several
    // changed fields are shown together.
    LibraryJobProgress next = progress_;
    change(next);
    show(next);
}

void LibraryJob::publish(const LibraryJobProgress& progress) { hub_.showProgress(progress); }

ConnectionPool& LibraryJob::pool() const { return hub_.pool(); }

void LibraryJob::onGui(std::function<void()> fn) {
    // The captured pointer is what lets `fn` use a bare `this`, as post() does.
    hub_.onGui([self = shared_from_this(), fn = std::move(fn)] { fn(); });
}

void LibraryJob::post(std::function<void(LibraryJobProgress&)> change) {
    // The change is applied to the progress as it stands when the call runs, so posts add up: two
    // that each raise `done` by 1 take it from 4 to 6.
    onGui([this, change = std::move(change)] { update(change); });
}

void LibraryJob::alert(const QString& title, const QString& message) const { hub_.alert(title, message); }

// The seams are private to the hub, and its friendship with this class does not extend to derived
// jobs, so they go through here.
const LibraryManagerSeams& LibraryJob::seams() const { return hub_.seams_; }

QFuture<Result<int64_t>> LibraryJob::countPendingVectors() const { return hub_.countPendingVectors(); }

std::optional<QString> LibraryJob::resolveBookmark(const QByteArray& bookmark) const { return hub_.resolveBookmark(bookmark); }

bool LibraryJob::mayStartVectorRun(const Result<int64_t>& waiting, bool honourSuppression) const {
    // A failed count is ruled out before it is dereferenced. With 3 assets waiting and suppression
    // raised, the answer is false by default but true when `honourSuppression` is false, provided
    // a run function is set.
    return waiting && *waiting >= 1 && !(honourSuppression && hub_.suppressPendingVectorAutoStart) &&
           hub_.seams_.pipeline.startPendingVectorRun;
}

// Errors of the run are logged and not passed on; without a run function the future is finished at
// once.
QFuture<void> LibraryJob::startVectorRun() const { return runGuarded(hub_.seams_.pipeline.startPendingVectorRun, "Vector run"); }

} // namespace vessa
