// LibraryJob: one library job (adding folders, a rescan, a folder removal, a drop of outside
// files, a batch file operation, the file-name index rebuild) as a value with a state and typed
// progress. The sidebar's texts are derived from the progress in taskText() only; a job never
// writes a task name by hand. A failure is the job's state, with its error.
//
// A job lives on the GUI thread: its state and progress change there only. Its workers read
// stopRequested() and post progress through post(). The hub keeps every queued or running job
// in activeJobs() and drops it when it has ended; whoever holds the shared pointer may still read
// its final state.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QFuture>
#include <QObject>
#include <QString>

#include "Extensions/VessaError.h"
#include "Services/Library/BatchFileOperation.h"

namespace vessa {

class LibraryManager;
class ConnectionPool;
struct LibraryManagerSeams;

enum class LibraryJobState {
    queued,   // waiting for the job before it
    running,
    stopping, // asked to stop; ends at its next check
    done,
    failed,   // ended with error()
};

enum class LibraryJobKind { addFolders, rescan, folderRemoval, externalDrop, batchFileOperation, filenameRebuild };

// What a job is doing, as data. Each step names the text the sidebar shows for it.
enum class LibraryJobStep {
    idle,               // nothing to say: the empty text
    folder,             // a chosen folder about to be scanned: its name
    scanning,           // "Scanning files..."
    scanningFound,      // "Scanning files: N items found..." (found)
    buildingTree,       // "Building directory tree..."
    readingMetadata,    // "Reading metadata..."
    writingDatabase,    // "Writing to database..."
    comparing,          // "Comparing: " and the folder's name
    removingCollection, // "Removing collection..."
    preparingCleanup,   // "Preparing to clean library..."
    erasingVectors,     // "Erasing AI vector data..."
    cleaningRecords,    // "Cleaning file records..."
    copyingFiles,       // "Copying files..."
    movingFiles,        // "Moving files..."
    indexingNewFiles,   // "Indexing new files..."
    batchFileOperation, // the operation's own step text
    rebuildingFileNames, // shown by the rebuild's own state object, not as a text
    // The steps of the work that runs outside the jobs but shows in the same row.
    vectorIndexing,       // "Generating AI semantic index..."
    vectorIndexingPaused, // "AI semantic indexing paused"
    inferringUCS,         // "AI Inferring UCS Categories..."
    inferringTags,        // "AI Inferring Tags..."
};

struct LibraryJobProgress {
    LibraryJobStep step = LibraryJobStep::idle;
    int done = 0;
    // Below 1: none known (the rebuild's -1: not counted yet).
    int total = 0;
    // Entries found so far (scanningFound).
    int64_t found = 0;
    // The folder of a folder or comparing step.
    QString folderName;
    // The operation of a batchFileOperation step.
    BatchFileOperation operation = BatchFileOperation::writeMetadata;
    bool operator==(const LibraryJobProgress&) const = default;
};

// A progress at `step` with the given counts, and one that names a folder.
LibraryJobProgress progressAt(LibraryJobStep step, int done = 0, int total = 0);
LibraryJobProgress progressAt(LibraryJobStep step, const QString& folderName);

// The one place a job's progress becomes the text the sidebar shows.
QString taskText(const LibraryJobProgress& progress);
// The count line under the bar: done of total, or the scan's note while no total is known.
QString progressCountText(qint64 done, qint64 total);
// "queued", "running", ... for logs and test messages.
const char* stateName(LibraryJobState state);

class LibraryJob : public QObject, public std::enable_shared_from_this<LibraryJob> {
    Q_OBJECT
public:
    LibraryJob(LibraryJobKind kind, LibraryManager& hub);
    ~LibraryJob() override;

    LibraryJobKind kind() const { return kind_; }
    LibraryJobState state() const { return state_; }
    // The failure of a failed job.
    const std::optional<VessaError>& error() const { return error_; }
    const LibraryJobProgress& progress() const { return progress_; }
    QString text() const { return taskText(progress_); }
    // Whether the job is queued, running or stopping.
    bool active() const;

    // Any thread: raised by requestStop(); loops of the job's workers end at their next check.
    bool stopRequested() const { return stopRequested_.load(); }

    // --- transitions (GUI thread) ---
    // queued -> running, then the job's own work; its future finishes when the work has ended.
    // A job whose work neither failed nor finished it ends done.
    QFuture<void> start();
    // running -> stopping; a job that is not running keeps its state.
    void requestStop();
    // running or stopping -> done.
    void finish();
    // running or stopping -> failed with `error` (logged as a failure). The caller shows it
    // where the job's kind shows failures (an alert); a job fails once.
    void fail(VessaError error);

    // Sets the progress and shows it (GUI thread).
    void show(const LibraryJobProgress& progress);
    // Changes the progress in place and shows it (GUI thread).
    void update(const std::function<void(LibraryJobProgress&)>& change);

signals:
    void stateChanged(vessa::LibraryJobState state);
    void progressChanged();

protected:
    // The job's own work, started on the GUI thread once it runs; its future finishes when the
    // work has ended (the job's state set, or left to start() to end done).
    virtual QFuture<void> run() = 0;
    // Where the progress goes: the hub's progress row unless the kind shows it elsewhere.
    virtual void publish(const LibraryJobProgress& progress);

    LibraryManager& hub() const { return hub_; }
    ConnectionPool& pool() const;
    // Runs `fn` on the GUI thread on a later turn, with the job kept alive until then; dropped
    // with the hub.
    void onGui(std::function<void()> fn);
    // Posts a change of the progress from a worker.
    void post(std::function<void(LibraryJobProgress&)> change);
    // The hub's failure alert.
    void alert(const QString& title, const QString& message) const;
    const LibraryManagerSeams& seams() const;
    // The assets waiting for vectors, read on a worker.
    QFuture<Result<int64_t>> countPendingVectors() const;
    // The directory a stored folder bookmark stands for, or none.
    std::optional<QString> resolveBookmark(const QByteArray& bookmark) const;
    // Whether the vector run may start for what `waiting` counted: assets wait, a pipeline is
    // installed and (unless `honourSuppression` is false) no folder removal holds runs back.
    bool mayStartVectorRun(const Result<int64_t>& waiting, bool honourSuppression = true) const;
    // Starts the pipeline's vector run; finishes when the run ends.
    QFuture<void> startVectorRun() const;

private:
    void setState(LibraryJobState state);

    LibraryJobKind kind_;
    LibraryManager& hub_;
    LibraryJobState state_ = LibraryJobState::queued;
    std::optional<VessaError> error_;
    LibraryJobProgress progress_;
    std::atomic<bool> stopRequested_{false};
};

} // namespace vessa
