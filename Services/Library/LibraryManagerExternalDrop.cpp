// Drops of outside files onto a local folder: the files are copied or moved into the folder's
// directory (on a worker, never overwriting), imported one by one, and the vector run is
// started for them. Not a job of the chain: it may run beside one.
#include "Services/Library/LibraryManager.h"

#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include "Extensions/Diagnostics.h"
#include "Extensions/FileOps.h"
#include "Services/Database/ConnectionPool.h"

namespace vessa {

// Brings dropped files into a local folder in stages, each started when the one before has
// finished: resolve the folder's directory, copy or move the files on a worker, import them one by
// one, then start the vector run if vectors are pending. The destination paths that transferred
// successfully are what the import receives. Progress state is shared by the stages, and the
// returned future finishes after the last of them or at an early exit.
QFuture<void> LibraryManager::processExternalDrop(const QList<QUrl>& urls, std::optional<int64_t> targetFolderId,
                                                  bool isCopy) {
    if (!targetFolderId) return finishedFuture();
    if (!seams_.pipeline.addSingleLocalFile) {
        // Files moved in but never imported would be lost to the library.
        diag::warning("No file import is installed: the drop leaves every file where it is");
        return finishedFuture();
    }
    const int64_t folderId = *targetFolderId;
    // Shared because the nested callbacks each hold a copy and QPromise itself can be moved but
    // not copied.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    const QFuture<Result<std::optional<PhysicalURL>>> target = QtConcurrent::run(trackWorker([this, folderId] {
        return pool().read([this, folderId](Connection& db) { return resolvePhysicalURL(folderId, db); });
    }));
    whenFinished(QFuture<void>(target), this, [this, done, target, urls, folderId, isCopy] {
        const auto resolved = target.result();
        // Covers both a failed read and a folder without a location. The future still finishes, so
        // a waiting caller is released, and the indexing flag has not been raised yet and needs no
        // reset.
        if (!resolved || !*resolved) {
            diag::failure("Cannot resolve the physical path of the target folder " + std::to_string(folderId));
            done->finish();
            return;
        }
        const QString directory = (*resolved)->url;
        setIsIndexing(true);
        progressState_->setTotalFileCount(int(urls.size()));
        progressState_->setIndexedFileCount(0);
        progressState_->setCurrentTaskName(isCopy ? tr("Copying files...") : tr("Moving files..."));
        resetVectorIndexingControls();
        const QFuture<QStringList> transfer =
            QtConcurrent::run(trackWorker([this, urls, directory, isCopy] { return transferDroppedFiles(urls, directory, isCopy); }));
        whenFinished(QFuture<void>(transfer), this, [this, done, transfer, folderId] {
            whenFinished(importDroppedFiles(transfer.result(), folderId), this, [done] { done->finish(); });
        });
    });
    return done->future();
}

// Runs on the worker and returns the destinations that now hold a file, in drop order. A failed
// item is logged and left out, and the loop goes on with the next.
QStringList LibraryManager::transferDroppedFiles(const QList<QUrl>& urls, const QString& directory, bool isCopy) {
    QStringList transferred;
    for (qsizetype i = 0; i < urls.size(); ++i) {
        const QUrl& url = urls[i];
        if (!url.isLocalFile()) continue;
        // Cleaning strips a trailing slash, without which QFileInfo would give an empty file name.
        const QString source = QDir::cleanPath(url.toLocalFile());
        const QFileInfo item(source);
        // "Kick.WAV" is tested as "wav". With no extension test installed, nothing is transferred.
        if (!seams_.isSupportedAudioExtension || !seams_.isSupportedAudioExtension(item.suffix().toLower())) continue;
        const QString destination = directory + u'/' + item.fileName();
        const Result<void> result = isCopy ? FileOps::copyFile(source, destination) : FileOps::moveFile(source, destination);
        if (result) transferred.push_back(destination);
        else
            diag::failure("File operation failed: " + item.fileName().toStdString() + ", Error: " +
                          result.error().description());
        // The position is copied into the closure because the loop moves on before the GUI thread
        // runs it. Skipped URLs post nothing: if the second of three is unsupported, the count
        // goes from 1 to 3.
        onGui([this, position = int(i + 1)] { progressState_->setIndexedFileCount(position); });
    }
    return transferred;
}

QFuture<void> LibraryManager::importDroppedFiles(QStringList files, int64_t folderId) {
    // The total restarts from the files that arrived, which can be fewer than the URLs dropped.
    progressState_->setTotalFileCount(int(files.size()));
    progressState_->setIndexedFileCount(0);
    progressState_->setCurrentTaskName(tr("Indexing new files..."));
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // One import at a time, each awaited, then the vector run for all of them.
    auto next = std::make_shared<std::function<void(qsizetype)>>();
    *next = [this, done, files, folderId, weakNext = std::weak_ptr(next)](qsizetype index) {
        // The function holds itself weakly to avoid a reference cycle. The strong pointer taken
        // here passes into the pending callback and keeps the function alive until the next step,
        // after the local pointer of importDroppedFiles is gone.
        auto self = weakNext.lock();
        if (index < files.size()) {
            const auto imported = seams_.pipeline.addSingleLocalFile(files[index], folderId, false);
            whenFinished(QFuture<void>(imported), this, [this, self, index] {
                progressState_->setIndexedFileCount(int(index + 1));
                (*self)(index + 1);
            });
            return;
        }
        // Reached at once when the list is empty. The count takes no file list, so vectors already
        // pending can start a run even if this drop added nothing.
        const QFuture<Result<int64_t>> pending = countPendingVectors();
        whenFinished(QFuture<void>(pending), this, [this, done, pending, self] {
            const Result<int64_t> count = pending.result();
            if (count && *count >= 1 && !suppressPendingVectorAutoStart && seams_.pipeline.startPendingVectorRun) {
                // The run resets the progress and sends the change signals when it ends.
                whenFinished(runGuarded(seams_.pipeline.startPendingVectorRun, "Vector run"), this,
                             [done, self] { done->finish(); });
                return;
            }
            // Taken when the count failed or is zero, when automatic start is suppressed, or when
            // no vector run is installed. No run will reset the progress then, so it happens here.
            finishDrop();
            done->finish();
        });
    };
    (*next)(0);
    return done->future();
}

// Counterpart of raising the indexing flag in processExternalDrop.
void LibraryManager::finishDrop() {
    progressState_->setCurrentTaskName(QString());
    setIsIndexing(false);
}

} // namespace vessa
