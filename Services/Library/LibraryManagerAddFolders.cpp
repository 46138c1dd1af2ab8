// Adding root folders: the picker's folders become one job of the chain that finds or creates
// each folder's root row and scans it, then hands over to the vector indexer when assets wait.
#include "Services/Library/LibraryManager.h"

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

namespace vessa {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string elapsedText(Clock::time_point start) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3fs", secondsSince(start));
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
    std::vector<ChosenFolder> folders;
    QStringList names;
    for (const QString& path : chosen) {
        const QString key = FolderScanner::directoryKey(path);
        const QString name = QFileInfo(key).fileName();
        folders.push_back({key, name.isEmpty() ? key : name});
        names.push_back(folders.back().name);
    }
    // Shown at once, also while an earlier job still runs.
    progressState_->setPendingFolders(progressState_->pendingFolders() + names);
    return jobChain_->enqueue([this, folders = std::move(folders)] { return runAddFoldersJob(folders); });
}

QFuture<void> LibraryManager::runAddFoldersJob(std::vector<ChosenFolder> folders) {
    stopCurrentLibraryTaskRequested = false;
    const Clock::time_point started = Clock::now();
    setIsIndexing(true);
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    auto next = std::make_shared<std::function<void(size_t)>>();
    *next = [this, done, folders = std::move(folders), started, weakNext = std::weak_ptr(next)](size_t index) {
        auto self = weakNext.lock();
        if (index < folders.size() && !stopCurrentLibraryTaskRequested) {
            const ChosenFolder& folder = folders[index];
            progressState_->setCurrentTaskName(folder.name);
            progressState_->setIndexedFileCount(0);
            progressState_->setTotalFileCount(0);
            resetVectorIndexingControls();
            QStringList pending = progressState_->pendingFolders();
            pending.removeAll(folder.name);
            progressState_->setPendingFolders(pending);
            const QFuture<void> work = QtConcurrent::run(trackWorker([this, folder] { indexChosenFolder(folder); }));
            whenFinished(work, this, [self, index] { (*self)(index + 1); });
            return;
        }
        if (index < folders.size()) {
            // Stopped: the folders this job will not start leave the list, one entry each.
            QStringList pending = progressState_->pendingFolders();
            for (size_t i = index; i < folders.size(); ++i) pending.removeOne(folders[i].name);
            progressState_->setPendingFolders(pending);
        }
        reportUnreadableFiles();
        const QFuture<Result<int64_t>> count = countPendingVectors();
        whenFinished(QFuture<void>(count), this, [this, done, count, started, self] {
            const Result<int64_t> waiting = count.result();
            if (waiting && *waiting > 0 && !suppressPendingVectorAutoStart && seams_.pipeline.startPendingVectorRun) {
                // The run owns the busy state and the progress from here; the job lasts as long.
                whenFinished(runGuarded(seams_.pipeline.startPendingVectorRun, "Vector run"), this,
                             [done] { done->finish(); });
                return;
            }
            progressState_->setCurrentTaskName(QString());
            setIsIndexing(false);
            diag::success("Physical scan finished, the library is in sync (" + elapsedText(started) + ")");
            done->finish();
        });
    };
    (*next)(0);
    return done->future();
}

void LibraryManager::indexChosenFolder(const ChosenFolder& folder) {
    try {
        const int64_t rootId = valueOrThrow(pool().write([&](Connection& db) { return findOrCreateRoot(db, folder); }));
        valueOrThrow(scanFolderAndIndex(rootId, folder.path));
    } catch (const VessaError& error) {
        const QString message = tr("An unexpected error occurred: ") + QString::fromStdString(error.description());
        onGui([this, message] { alert(tr("Failed to Import Folder"), message); });
    }
}

int64_t LibraryManager::findOrCreateRoot(Connection& db, const ChosenFolder& folder) const {
    // A row of that name is the chosen folder only when it is located there: another disk's
    // folder of the same name must not be scanned into (its assets would vanish).
    const QString chosen = QFileInfo(folder.path).canonicalFilePath();
    for (const Folder& row : FolderStore::bookmarkedLocalFoldersNamed(db, folder.name)) {
        const auto location = resolvePhysicalURL(*row.id, db);
        if (location && !chosen.isEmpty() && QFileInfo(location->url).canonicalFilePath() == chosen) return *row.id;
    }
    const auto bookmark = QFileInfo(folder.path).isDir() ? makeBookmark(folder.path) : std::nullopt;
    if (!bookmark)
        raise(VessaError::io(tr("The folder \"%1\" cannot be read: it is missing or not a directory.").arg(folder.path).toStdString()));
    Folder root;
    root.name = folder.name;
    root.type = FolderType::local;
    root.bookmarkData = bookmark;
    root.sortOrder = FolderStore::highestRootSortOrder(db).value_or(-1) + 1;
    FolderStore::insert(db, root);
    return *root.id;
}

} // namespace vessa
