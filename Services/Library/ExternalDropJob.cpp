/*
 * Moves or copies dropped local files into a library folder, imports them one by one and then, if
 * allowed, starts a single vector run for all of them. The transfer happens on a worker and its
 * destination paths land in files_, which importNext() walks by calling itself from the
 * continuation of each import. The continuations hold the job by shared pointer, which keeps it
 * alive between the steps. The promise done_ is finished once, on whichever path the job ends.
 */
#include "Services/Library/ExternalDropJob.h"

#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include "Extensions/Diagnostics.h"
#include "Extensions/FileOps.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Library/LibraryManager.h"

namespace vessa {

QFuture<void> LibraryManager::processExternalDrop(const QList<QUrl>& urls, std::optional<int64_t> targetFolderId,
                                                  bool isCopy) {
    // Without a target folder nothing is touched and the caller gets a future that is already
    // finished.
    if (!targetFolderId) return finishedFuture();
    if (!seams_.pipeline.addSingleLocalFile) {
        // Files moved in but never imported would be lost to the library.
        diag::warning("No file import is installed: the drop leaves every file where it is");
        return finishedFuture();
    }
    return startJob(std::make_shared<ExternalDropJob>(*this, urls, *targetFolderId, isCopy));
}

ExternalDropJob::ExternalDropJob(LibraryManager& hub, QList<QUrl> urls, int64_t folderId, bool isCopy)
    : LibraryJob(LibraryJobKind::externalDrop, hub), urls_(std::move(urls)), folderId_(folderId), isCopy_(isCopy) {}

QFuture<void> ExternalDropJob::run() {
    done_ = std::make_shared<QPromise<void>>();
    done_->start();
    auto self = std::static_pointer_cast<ExternalDropJob>(shared_from_this());
    const QFuture<Result<std::optional<PhysicalURL>>> target = QtConcurrent::run(hub().trackWorker([this] {
        return pool().read([this](Connection& db) { return hub().resolvePhysicalURL(folderId_, db); });
    }));
    whenFinished(QFuture<void>(target), &hub(), [self, target] {
        const auto resolved = target.result();
        // Two cases end here: the read failed, or it worked but gave no path. No file has moved
        // and the indexing flag is not up yet, so there is nothing to reset.
        if (!resolved || !*resolved) {
            self->fail(resolved ? VessaError::notFound("Cannot resolve the physical path of the target folder " +
                                                       std::to_string(self->folderId_))
                                : resolved.error());
            self->done_->finish();
            return;
        }
        const QString directory = (*resolved)->url;
        self->hub().setIsIndexing(true);
        self->show(progressAt(self->isCopy_ ? LibraryJobStep::copyingFiles : LibraryJobStep::movingFiles, 0,
                              int(self->urls_.size())));
        self->hub().resetVectorIndexingControls();
        // The worker gets a plain pointer; the continuation below holds the shared one until the
        // transfer is done.
        const QFuture<QStringList> transfer =
            QtConcurrent::run(self->hub().trackWorker([job = self.get(), directory] { return job->transfer(directory); }));
        whenFinished(QFuture<void>(transfer), &self->hub(), [self, transfer] {
            // Must be set before importNext() reads it. The total shrinks to what arrived: of 5
            // dropped files with 1 unsupported and 1 failed, 3 are left to import.
            self->files_ = transfer.result();
            self->show(progressAt(LibraryJobStep::indexingNewFiles, 0, int(self->files_.size())));
            self->importNext(0);
        });
    });
    return done_->future();
}

// Runs on the worker and returns the destinations of the files that made it, in drop order. It
// leaves files_ alone, so the list is set only in the continuation.
QStringList ExternalDropJob::transfer(const QString& directory) {
    const auto& isSupported = seams().isSupportedAudioExtension;
    QStringList transferred;
    for (qsizetype i = 0; i < urls_.size(); ++i) {
        const QUrl& url = urls_[i];
        if (!url.isLocalFile()) continue;
        // Cleaning drops a trailing slash, with which QFileInfo would report an empty file name.
        const QString source = QDir::cleanPath(url.toLocalFile());
        const QFileInfo item(source);
        // Without an installed extension check no file is accepted.
        if (!isSupported || !isSupported(item.suffix().toLower())) continue;
        const QString destination = directory + u'/' + item.fileName();
        const Result<void> result = isCopy_ ? FileOps::copyFile(source, destination) : FileOps::moveFile(source, destination);
        // A file that fails is logged and left out of the list, and the loop goes on with the
        // next.
        if (result) transferred.push_back(destination);
        else
            diag::failure("File operation failed: " + item.fileName().toStdString() + ", Error: " +
                          result.error().description());
        // Reports the position in the drop, not the number transferred: when the second of three
        // files is unsupported, the posts are 1 and 3.
        post([position = int(i + 1)](LibraryJobProgress& p) { p.done = position; });
    }
    return transferred;
}

// With two files the calls run with index 0, 1 and 2, and the last one goes on to the vector step.
// An empty list goes there at once.
void ExternalDropJob::importNext(qsizetype index) {
    auto self = std::static_pointer_cast<ExternalDropJob>(shared_from_this());
    LibraryManager& hub = this->hub();
    // One import at a time, each awaited, then the vector run for all of them.
    if (index < files_.size()) {
        // The import is only awaited and its outcome is not looked at, so one bad file does not
        // hold up the others.
        const auto imported = seams().pipeline.addSingleLocalFile(files_[index], folderId_, false);
        whenFinished(QFuture<void>(imported), &hub, [self, index] {
            self->update([index](LibraryJobProgress& p) { p.done = int(index + 1); });
            self->importNext(index + 1);
        });
        return;
    }
    // Counted after the last import, so that the new files are included.
    const QFuture<Result<int64_t>> pending = countPendingVectors();
    whenFinished(QFuture<void>(pending), &hub, [self, pending] {
        if (self->mayStartVectorRun(pending.result())) {
            // The run resets the progress and sends the change signals when it ends.
            whenFinished(self->startVectorRun(), &self->hub(), [self] { self->done_->finish(); });
            return;
        }
        // No run follows to reset the progress, so the job does it here, before done_ finishes.
        self->end();
        self->done_->finish();
    });
}

void ExternalDropJob::end() {
    update([](LibraryJobProgress& p) { p.step = LibraryJobStep::idle; });
    hub().setIsIndexing(false);
}

} // namespace vessa
