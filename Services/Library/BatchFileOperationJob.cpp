// Each write goes through the hub's noted write-back, so the next rescan keeps the asset (with its
// tags and vectors) even after a crash mid-write.
#include "Services/Library/BatchFileOperationJob.h"

#include <filesystem>

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include "DataModels/AssetStore.h"
#include "DataModels/AudioAsset.h"
#include "DataModels/FolderStore.h"
#include "Extensions/Diagnostics.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Helper/SystemAlert.h"
#include "Services/Helper/ToastManager.h"
#include "Services/Library/LibraryManager.h"
#include "Services/Library/LibraryOps.h"
#include "Services/Metadata/BEXTFileCodec.h"
#include "Services/Metadata/MetadataFileWriter.h"
#include "Services/Metadata/SafeMetadataWrite.h"
#include "Services/Metadata/UCSManager.h"

namespace vessa {

namespace {

// Goes through QFile::encodeName so that the path has the same bytes Qt itself uses for file
// names.
std::filesystem::path fsPath(const QString& path) { return std::filesystem::path(QFile::encodeName(path).toStdString()); }

// The tally of one run. The worker fills it alone and hands it over as its result, so it needs no
// lock.
struct BatchCounts {
    int succeeded = 0;
    int skipped = 0;
    // Drives the progress. It grows for a failed read of the asset and for every attempted write
    // or rename, but not for skips or for files refused before an attempt.
    int processed = 0;
    std::vector<BatchFileOpFailure> failures;
};

} // namespace

// Works on the caller's connection, so it has to be called inside a read or write of the pool, as
// run() does.
std::vector<int64_t> LibraryManager::fetchBatchFileOpTargetIds(const SidebarNavigation& scope, Connection& db) {
    return AssetStore::batchScopeIds(db, scope.toScope(), LibraryOps::thirtyDaysAgo());
}

// The future holds true only for "Continue". An answer without a result counts as a no.
QFuture<bool> LibraryManager::confirmBatchOperation(BatchFileOperation op, const QString& scopeName, int count) {
    ConfirmationRequest request;
    request.title = BatchFileTexts::confirmTitle(op);
    request.message = BatchFileTexts::confirmMessage(op, scopeName, count);
    request.style = AlertStyle::warning;
    // The order matters: the continuation below compares the chosen index with 0, so "Continue"
    // has to stay first.
    request.buttons = {{tr("Continue"), AlertButtonRole::accept}, {tr("Cancel"), AlertButtonRole::reject}};
    return showConfirmation(request).then([](QFuture<int> chosen) { return chosen.resultCount() > 0 && chosen.result() == 0; });
}

namespace {

// One file of the run. `progress` is called whenever the processed count grew.
void handleOne(LibraryManager& hub, BatchFileOperation op, int64_t id, BatchCounts& counts) {
    // Names the file in the summary until its row has been read, and for good when the row cannot
    // be read or is gone.
    QString label = QStringLiteral("Asset #") + QString::number(id);
    struct Read {
        std::optional<AudioAsset> asset;
        std::optional<QString> directory;
    };
    // Reads the row and its folder together. A missing asset leaves both fields empty; a missing
    // local folder, or one that cannot be resolved, leaves only the directory empty.
    auto read = hub.pool().read([&](Connection& db) {
        Read r;
        r.asset = AssetStore::fetchOne(db, id);
        if (!r.asset) return r;
        if (const auto folder = FolderStore::localFolderOfAsset(db, id))
            if (const auto url = hub.resolvePhysicalURL(*folder, db)) r.directory = url->url;
        return r;
    });
    if (!read) {
        counts.failures.push_back({label, QString(), QString::fromStdString(read.error().description())});
        ++counts.processed;
        return;
    }
    if (read->asset) label = read->asset->fileName;
    // A slash in the stored name would lead out of the folder: "a/b.wav" in "/Lib" would address
    // the subfolder "/Lib/a". Such a file is refused before any path is built.
    if (!read->asset || !read->directory || read->asset->fileName.contains(u'/')) {
        counts.failures.push_back({label, QObject::tr("Path unavailable"),
                                   QObject::tr("Could not resolve the file location (no local folder or folder unavailable).")});
        return;
    }
    const AudioAsset& asset = *read->asset;
    const QString directory = *read->directory;
    const QString path = directory + u'/' + asset.fileName;
    const auto fail = [&](const QString& reason) { counts.failures.push_back({asset.fileName, directory, reason}); };
    const auto failWith = [&](const VessaError& error) { fail(QString::fromStdString(error.description())); };
    // Shared by both metadata operations: the outcome goes to the successes or to the failures,
    // and the file counts as processed either way.
    const auto countWrite = [&](const Result<MetadataWriteOutcome>& written) {
        if (written) ++counts.succeeded;
        else failWith(written.error());
        ++counts.processed;
    };

    switch (op) {
    case BatchFileOperation::writeMetadata:
        countWrite(hub.writeMetadataIntoFile(id, asset, fsPath(path), {.basicTags = true, .bextWhenDue = false}));
        return;
    case BatchFileOperation::writeUCSToBEXT:
        // Skips an asset that yields no UCS description and a file whose type cannot take the
        // chunk. The suffix is what follows the last dot, in lower case, so "a.b.WAV" is looked up
        // as "wav".
        if (!MetadataFileWriter::ucsDescription(asset) ||
            !BEXTFileCodec::supportedExtensions().contains(QFileInfo(path).suffix().toLower().toStdString())) {
            ++counts.skipped;
            return;
        }
        countWrite(hub.writeMetadataIntoFile(id, asset, fsPath(path), {.basicTags = false, .bextWhenDue = true}));
        return;
    case BatchFileOperation::renameByUCS: {
        auto generated = UCSManager::generateUCSFilename(asset.ucsCatID, asset.ucsFxName, asset.ucsCreatorID, asset.ucsSourceID,
                                                         asset.ucsUserCategory, asset.ucsVendorCategory, asset.ucsUserData);
        // No name could be generated from the asset's UCS fields, which is a skip and not a
        // failure.
        if (!generated) {
            ++counts.skipped;
            return;
        }
        QString newName = *generated;
        // The old extension is kept with its case: "kick.WAV" still ends in ".WAV". A file without
        // an extension gets no trailing dot.
        if (const QString extension = QFileInfo(asset.fileName).suffix(); !extension.isEmpty()) newName += u'.' + extension;
        // The file already has its name, so neither the disk nor the row is touched.
        if (newName == asset.fileName) {
            ++counts.skipped;
            return;
        }
        // With a slash the new path would point into another folder instead of renaming in place.
        if (newName.contains(u'/')) {
            fail(QObject::tr("The generated UCS filename contains invalid characters."));
            return;
        }
        const QString newPath = directory + u'/' + newName;
        // Keeps a rename from landing on another file. On a case-insensitive volume, going from
        // "Kick.wav" to "kick.wav" finds the file itself under the new name, so a change in case
        // only is let through without the existence check.
        if (!LibraryOps::differInCaseOnly(path, newPath) && QFileInfo::exists(newPath)) {
            fail(QObject::tr("A file with the target name already exists."));
            return;
        }
        // The disk goes first: when the rename fails, the row has not been touched and still
        // matches the file.
        if (auto renamed = LibraryOps::renameFile(path, newPath); !renamed) {
            failWith(renamed.error());
            ++counts.processed;
            return;
        }
        // The new name and the search entry change in one write. The row is fetched again so that
        // the entry is built from its current values, not from the copy read before the rename.
        auto written = hub.pool().write([&](Connection& db) {
            AssetStore::setFileName(db, id, newName);
            // No changed row means the asset was deleted after it was read. Raising here ends the
            // write with an error, which sends the file back to its old name below, and it keeps
            // the next lines from dereferencing a missing asset.
            if (db.changes() == 0) raise(VessaError::notFound("The asset " + std::to_string(id) + " no longer exists."));
            auto current = AssetStore::fetchOne(db, id);
            LibraryManager::syncFTS(*current, LibraryOps::tagTitles(db, id), db);
        });
        // A success needs both the renamed file and the updated row. If the way back fails too,
        // that goes to the log, while the summary carries the database error.
        if (written) ++counts.succeeded;
        else {
            // The row keeps the old name, so the file goes back to it.
            if (auto back = LibraryOps::renameFile(newPath, path); !back)
                diag::failure("Cannot rename \"" + newName.toStdString() + "\" back: " + back.error().description());
            failWith(written.error());
        }
        ++counts.processed;
        return;
    }
    }
}

} // namespace

QFuture<void> LibraryManager::runBatchFileOperation(BatchFileOperation op, SidebarNavigation scope) {
    return queueJob(std::make_shared<BatchFileOperationJob>(*this, op, std::move(scope)));
}

BatchFileOperationJob::BatchFileOperationJob(LibraryManager& hub, BatchFileOperation op, SidebarNavigation scope)
    : LibraryJob(LibraryJobKind::batchFileOperation, hub), op_(op), scope_(std::move(scope)) {}

// Works in three stages: a worker reads the ids and the scope's name, confirm() asks the user,
// process() handles the files. Each way out finishes done_: an empty list, a refusal, or the end
// of the work. A new early return must do the same, because the job reports its end only through
// this promise.
QFuture<void> BatchFileOperationJob::run() {
    done_ = std::make_shared<QPromise<void>>();
    done_->start();
    struct Targets {
        std::vector<int64_t> ids;
        QString scopeName;
    };
    // The worker uses a plain "this"; the shared pointer held by the continuation below keeps the
    // job alive until the result is in.
    const QFuture<Targets> resolving = QtConcurrent::run(hub().trackWorker([this] {
        Targets targets;
        auto ids = pool().read([&](Connection& db) { return LibraryManager::fetchBatchFileOpTargetIds(scope_, db); });
        // A failed read is logged and leaves the list empty, so the job then ends as it does for a
        // scope without files.
        if (ids) targets.ids = std::move(*ids);
        else diag::failure("Reading the files of the batch operation failed: " + ids.error().description());
        targets.scopeName = BatchFileTexts::displayScopeName(scope_);
        if (const auto folder = scope_.folderId()) {
            auto name = pool().read([&](Connection& db) { return FolderStore::nameOf(db, *folder); });
            // Two levels are checked: the read may fail, and it may find no name. In both cases
            // the name from displayScopeName() stays.
            if (name && *name) targets.scopeName = **name;
        }
        return targets;
    }));
    auto self = std::static_pointer_cast<BatchFileOperationJob>(shared_from_this());
    whenFinished(QFuture<void>(resolving), &hub(), [self, resolving] {
        Targets targets = resolving.result();
        // Ends before the confirmation, so nobody is asked about 0 files.
        if (targets.ids.empty()) {
            ToastManager::shared().show(LibraryManager::tr("No files to process."), 3);
            self->done_->finish();
            return;
        }
        self->confirm(std::move(targets.ids), targets.scopeName);
    });
    return done_->future();
}

void BatchFileOperationJob::confirm(std::vector<int64_t> ids, const QString& scopeName) {
    // The count must be taken here, before the ids are moved into the continuation.
    const QFuture<bool> answer = LibraryManager::confirmBatchOperation(op_, scopeName, int(ids.size()));
    auto self = std::static_pointer_cast<BatchFileOperationJob>(shared_from_this());
    whenFinished(QFuture<void>(answer), &hub(), [self, answer, ids = std::move(ids)] {
        // A cancelled future has no result to read, so the count is tested before result() is
        // called.
        if (answer.resultCount() == 0 || !answer.result()) {
            self->done_->finish();
            return;
        }
        self->process(ids);
    });
}

// Handles the confirmed files one after another on a single worker, then reports in the
// continuation. The indexing flag is raised here and lowered there on the one way out.
void BatchFileOperationJob::process(std::vector<int64_t> ids) {
    hub().setIsIndexing(true);
    LibraryJobProgress start = progressAt(LibraryJobStep::batchFileOperation, 0, int(ids.size()));
    start.operation = op_;
    show(start);
    const QFuture<BatchCounts> work = QtConcurrent::run(hub().trackWorker([this, ids] {
        BatchCounts counts;
        const int total = int(ids.size());
        for (const int64_t id : ids) {
            // Tested between files only, so a file in progress still gets its write, or its rename
            // together with the row update. The counts so far are returned.
            if (hub().closing()) break;
            const int before = counts.processed;
            handleOne(hub(), op_, id, counts);
            // Thins out the progress: 12 files that are all written post 5, 10 and 12. Comparing
            // with the count before the file keeps a skip right after the fifth from posting 5
            // again.
            if (counts.processed != before && (counts.processed % 5 == 0 || counts.processed == total))
                post([processed = counts.processed](LibraryJobProgress& p) { p.done = processed; });
        }
        return counts;
    }));
    auto self = std::static_pointer_cast<BatchFileOperationJob>(shared_from_this());
    whenFinished(QFuture<void>(work), &hub(), [self, work] {
        LibraryManager& hub = self->hub();
        const BatchFileOperation op = self->op_;
        const BatchCounts counts = work.result();
        // The flag and the step are reset before done_ finishes, so whatever waits for this job
        // does not start under its leftovers.
        hub.setIsIndexing(false);
        self->update([](LibraryJobProgress& p) { p.step = LibraryJobStep::idle; });
        // Renames change file names in the database, so the views that depend on them are told,
        // but only when at least one went through.
        if (op == BatchFileOperation::renameByUCS && counts.succeeded > 0) {
            hub.renewDatabaseChangedTrigger();
            hub.notifyFolderTreeChanged();
        }
        ToastManager::shared().show(BatchFileTexts::toast(op, counts.succeeded, counts.skipped, int(counts.failures.size())),
                                    3);
        // Files that could not be handled are the summary's, not a failure of the job.
        if (!counts.failures.empty())
            self->alert(LibraryManager::tr("Batch Operation Finished with Errors"),
                        BatchFileTexts::failureSummary(op, counts.succeeded, counts.failures));
        // Comes last, after the toast and the alert have been requested.
        self->done_->finish();
    });
}

} // namespace vessa
