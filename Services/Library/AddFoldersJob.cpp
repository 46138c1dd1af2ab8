/*
 * Takes the picked folders into the library as one queued job. The job moves by callbacks:
 * scanNext() starts a worker for one folder, and its completion calls scanNext() again with the
 * next index, until the list is done or a stop is requested. Then end() counts the assets waiting
 * for vectors and either starts a vector run or clears the busy state. The promise done_ spans all
 * of this, so the future from run() finishes after that last step.
 */
#include "Services/Library/AddFoldersJob.h"

#include <chrono>
#include <cstdio>

#include <QFileInfo>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include "DataModels/Folder.h"
#include "DataModels/FolderStore.h"
#include "Extensions/Bookmark.h"
#include "Extensions/Diagnostics.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Library/LibraryManager.h"

namespace vessa {

namespace {

std::string addFoldersElapsedText(std::chrono::steady_clock::time_point start) {
    char text[32];
    // 2.5 seconds gives 2.500s; snprintf cuts longer text to fit the buffer.
    std::snprintf(text, sizeof text, "%.3fs",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return text;
}

} // namespace

QFuture<void> LibraryManager::addRootFolderAndScan() {
    if (!folderPicker_) {
        diag::warning("No folder picker is installed: nothing to add");
        return finishedFuture();
    }
    const QStringList chosen = folderPicker_->chooseDirectories(tr("Please select the audio folders to import"));
    if (chosen.isEmpty()) return finishedFuture();
    std::vector<AddFoldersJob::ChosenFolder> folders;
    QStringList names;
    for (const QString& path : chosen) {
        const QString key = FolderScanner::directoryKey(path);
        const QString name = QFileInfo(key).fileName();
        // A path such as / has no last component, so fileName() is empty and the key itself serves
        // as the name.
        folders.push_back({key, name.isEmpty() ? key : name});
        names.push_back(folders.back().name);
    }
    // Shown at once, also while an earlier job still runs.
    progressState_->setPendingFolders(progressState_->pendingFolders() + names);
    return queueJob(std::make_shared<AddFoldersJob>(*this, std::move(folders)));
}

AddFoldersJob::AddFoldersJob(LibraryManager& hub, std::vector<ChosenFolder> folders)
    : LibraryJob(LibraryJobKind::addFolders, hub), folders_(std::move(folders)) {}

QFuture<void> AddFoldersJob::run() {
    // Cleared before the first scanNext(), which would otherwise obey a stop request left from an
    // earlier job and scan nothing.
    hub().stopCurrentLibraryTaskRequested = false;
    started_ = std::chrono::steady_clock::now();
    hub().setIsIndexing(true);
    // Has to exist before scanNext(0), which goes straight to end() when there is no folder to
    // scan.
    done_ = std::make_shared<QPromise<void>>();
    done_->start();
    scanNext(0);
    return done_->future();
}

void AddFoldersJob::scanNext(size_t index) {
    // The index tells end() what happened: with three folders, 3 means none is left, while 1 means
    // a stop left the last two unstarted.
    if (index >= folders_.size() || hub().stopCurrentLibraryTaskRequested || stopRequested()) return end(index);
    const ChosenFolder& folder = folders_[index];
    show(progressAt(LibraryJobStep::folder, folder.name));
    hub().resetVectorIndexingControls();
    IndexingProgressState& row = *hub().progressState();
    QStringList pending = row.pendingFolders();
    pending.removeAll(folder.name);
    row.setPendingFolders(pending);
    auto self = std::static_pointer_cast<AddFoldersJob>(shared_from_this());
    const QFuture<void> work = QtConcurrent::run(hub().trackWorker([this, folder] { indexChosenFolder(folder); }));
    // The next folder starts from this continuation, so folders are scanned one at a time. It
    // holds self because the worker's lambda captures a bare this.
    whenFinished(work, &hub(), [self, index] { self->scanNext(index + 1); });
}

void AddFoldersJob::end(size_t index) {
    if (firstError_) fail(*firstError_);
    IndexingProgressState& row = *hub().progressState();
    if (index < folders_.size()) {
        // Stopped: the folders this job will not start leave the list, one entry each.
        QStringList pending = row.pendingFolders();
        for (size_t i = index; i < folders_.size(); ++i) pending.removeOne(folders_[i].name);
        row.setPendingFolders(pending);
    }
    hub().reportUnreadableFiles();
    const QFuture<Result<int64_t>> count = countPendingVectors();
    auto self = std::static_pointer_cast<AddFoldersJob>(shared_from_this());
    // The void future serves for waiting; the captured typed one is what the result is read from.
    whenFinished(QFuture<void>(count), &hub(), [self, count] {
        LibraryManager& hub = self->hub();
        const Result<int64_t> waiting = count.result();
        if (self->mayStartVectorRun(waiting)) {
            // The run owns the busy state and the progress from here; the job lasts as long.
            whenFinished(self->startVectorRun(), &hub, [self] { self->done_->finish(); });
            return;
        }
        // No vector run follows, so the job itself has to undo the busy state that run() set.
        self->update([](LibraryJobProgress& p) { p.step = LibraryJobStep::idle; });
        hub.setIsIndexing(false);
        diag::success("Physical scan finished, the library is in sync (" + addFoldersElapsedText(self->started_) + ")");
        // Finished last, so whoever waits for the job finds the busy state already cleared.
        self->done_->finish();
    });
}

void AddFoldersJob::indexChosenFolder(const ChosenFolder& folder) {
    try {
        // The root row is written before the scan, in a separate write, because the scan needs its
        // id. valueOrThrow turns a failed result into an exception, so both steps end in the one
        // handler below.
        const int64_t rootId = valueOrThrow(pool().write([&](Connection& db) { return findOrCreateRoot(db, folder); }));
        valueOrThrow(hub().scanFolderAndIndex(rootId, folder.path, {}, shared_from_this()));
    } catch (const VessaError& error) {
        const QString message = LibraryManager::tr("An unexpected error occurred: ") + QString::fromStdString(error.description());
        // The next folder is still scanned; the job ends failed with the first error.
        onGui([this, error, message] {
            // A later failure still calls alert() but leaves the first error in place.
            if (!firstError_) firstError_ = error;
            alert(LibraryManager::tr("Failed to Import Folder"), message);
        });
    }
}

int64_t AddFoldersJob::findOrCreateRoot(Connection& db, const ChosenFolder& folder) const {
    // A row of that name is the chosen folder only when it is located there: another disk's
    // folder of the same name must not be scanned into (its assets would vanish).
    const QString chosen = QFileInfo(folder.path).canonicalFilePath();
    for (const Folder& row : FolderStore::bookmarkedLocalFoldersNamed(db, folder.name)) {
        const auto location = hub().resolvePhysicalURL(*row.id, db);
        // Canonical paths resolve symbolic links, so a folder reached through a link still matches
        // its row. A missing path has an empty canonical form; the isEmpty() test keeps two
        // missing paths from counting as the same folder.
        if (location && !chosen.isEmpty() && QFileInfo(location->url).canonicalFilePath() == chosen) return *row.id;
    }
    // A folder that vanished after it was picked gets no bookmark, so the error below is raised
    // before any row is inserted.
    const auto bookmark = QFileInfo(folder.path).isDir() ? makeBookmark(folder.path) : std::nullopt;
    if (!bookmark)
        raise(VessaError::io(LibraryManager::tr("The folder \"%1\" cannot be read: it is missing or not a directory.")
                                 .arg(folder.path)
                                 .toStdString()));
    Folder root;
    root.name = folder.name;
    root.type = FolderType::local;
    root.bookmarkData = bookmark;
    // With no highest value, -1 + 1 gives the first root 0; a highest value of 4 gives 5, which
    // places the new root last.
    root.sortOrder = FolderStore::highestRootSortOrder(db).value_or(-1) + 1;
    FolderStore::insert(db, root);
    return *root.id;
}

} // namespace vessa
