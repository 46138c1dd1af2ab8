// Single-file import: one file already in a local folder's directory becomes an asset with its
// link and full-text rows in one write transaction. Not a job of the chain.
#include "Services/Library/LibraryManager.h"

#include <QFileInfo>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include "DataModels/AssetStore.h"
#include "DataModels/AudioAsset.h"
#include "DataModels/Folder.h"
#include "DataModels/FolderStore.h"
#include "Extensions/Diagnostics.h"
#include "Services/Database/ConnectionPool.h"

namespace vessa {

namespace {

// Shared by the two reading steps of the import. addSingleLocalFile tests for this kind and only
// logs it, while other errors raise an alert.
VessaError unreadableFile() {
    return {VessaError::Kind::unreadableAudioFile, QObject::tr("The audio file could not be read or parsed.").toStdString()};
}

// The id of the asset already there travels only inside the message text. Raised just when the
// caller asked to reject duplicates.
VessaError duplicate(int64_t existingAssetId) {
    return {VessaError::Kind::duplicateAsset,
            "An identical file (same fingerprint) already exists in the target folder (asset id: " +
                std::to_string(existingAssetId) + ")."};
}

VessaError invalidTarget(const QString& text) { return {VessaError::Kind::importTargetInvalid, text.toStdString()}; }

} // namespace

// The lambda captures this manager, so the seam may be called only while the manager lives.
void LibraryManager::installSingleFileImport() {
    seams_.pipeline.addSingleLocalFile = [this](const QString& path, qint64 folderId, bool triggerIndexer) {
        return addSingleLocalFile(path, folderId, triggerIndexer);
    };
}

// The worker reads the file and writes the rows; the continuation on this object then announces
// the change and passes the result on. `mutate` runs on the worker inside the write transaction,
// so it must not touch GUI state.
QFuture<Result<int64_t>> LibraryManager::performSingleFileImport(const QString& path, int64_t folderId,
                                                                 bool triggerIndexer, bool rejectDuplicates,
                                                                 std::function<void(AudioAsset&)> mutate) {
    const QString file = FolderScanner::directoryKey(path);
    const QFuture<Result<int64_t>> work = QtConcurrent::run(trackWorker([this, file, folderId, rejectDuplicates, mutate]() -> Result<int64_t> {
        const FolderScanner scanner(scannerSeams_);
        // Fingerprint and metadata are read before the transaction opens, so slow file reading
        // does not hold up other writers, and an unreadable file leaves the database untouched.
        const auto fingerprint = scanner.seams().fingerprint(file);
        if (!fingerprint) return std::unexpected(unreadableFile());
        const auto metadata = scanner.seams().readMetadata(file);
        if (!metadata) return std::unexpected(unreadableFile());
        const QString hash = QString::fromStdString(*fingerprint);
        const QString fileName = QFileInfo(file).fileName();
        return pool().write([&](Connection& db) -> int64_t {
            // A link to anything but the folder of the file's own directory could never be
            // followed back to the file.
            const auto folder = FolderStore::fetchOne(db, folderId);
            if (!folder || folder->type != FolderType::local)
                raise(invalidTarget(tr("The target folder is not a local library folder.")));
            const auto location = resolvePhysicalURL(folderId, db);
            // Both sides are compared in canonical form, so a symlinked spelling of the folder
            // still matches. canonicalFilePath gives an empty string for a missing path; the
            // isEmpty test keeps two missing directories from counting as equal. The match is
            // exact: /music/a/x.wav is refused for the folder /music.
            const QString directory = QFileInfo(QFileInfo(file).absolutePath()).canonicalFilePath();
            if (!location || directory.isEmpty() || QFileInfo(location->url).canonicalFilePath() != directory)
                raise(invalidTarget(tr("The file does not lie in the target folder.")));
            if (rejectDuplicates) {
                // Looks only in the target folder: the same sound in another folder is no
                // obstacle. Sharing the transaction with the insert keeps the answer valid until
                // the new row is written.
                const auto existing = AssetStore::withHashInFolder(db, hash, folderId);
                if (existing) raise(duplicate(*existing));
            }
            AudioAsset asset = newAssetRecord(*metadata, fileName, hash, QDateTime::currentDateTimeUtc());
            // Runs before the insert, so what it changes reaches both the asset row and the
            // full-text rows.
            if (mutate) mutate(asset);
            // The insert must come first: it fills in asset.id, which the link dereferences and
            // without which syncFTS returns without writing.
            AssetStore::insert(db, asset);
            FolderStore::insertLink(db, folderId, *asset.id);
            syncFTS(asset, {}, db);
            return *asset.id;
        });
    }));
    // QPromise cannot be copied, so the continuation holds it through a shared pointer.
    auto done = std::make_shared<QPromise<Result<int64_t>>>();
    done->start();
    whenFinished(QFuture<void>(work), this, [this, work, done, file, triggerIndexer] {
        Result<int64_t> imported = work.result();
        if (imported) {
            diag::success("Imported " + QFileInfo(file).fileName().toStdString());
            renewDatabaseChangedTrigger();
            notifyFolderTreeChanged();
            (void)syncOptions();
            if (triggerIndexer && !suppressPendingVectorAutoStart && seams_.pipeline.startPendingVectorRun)
                runGuarded(seams_.pipeline.startPendingVectorRun, "Vector run");
        }
        // Delivered after the notifications, so whoever waits on the future finds them already
        // sent. An error takes the same way, without any notification.
        done->addResult(std::move(imported));
        done->finish();
    });
    return done->future();
}

QFuture<std::optional<qint64>> LibraryManager::addSingleLocalFile(const QString& path, int64_t folderId,
                                                                  bool triggerIndexer) {
    // Duplicates are let through here: a file whose fingerprint is already in the folder is still
    // inserted.
    const QFuture<Result<int64_t>> imported = performSingleFileImport(path, folderId, triggerIndexer, false);
    auto done = std::make_shared<QPromise<std::optional<qint64>>>();
    done->start();
    whenFinished(QFuture<void>(imported), this, [this, imported, done, path] {
        const Result<int64_t> result = imported.result();
        // Stays empty on failure, so the caller learns that nothing was added but not why; the
        // reason goes to the log or the alert.
        std::optional<qint64> id;
        if (result) id = *result;
        else if (result.error().is(VessaError::Kind::unreadableAudioFile))
            diag::failure("The single file could not be parsed: " + QFileInfo(path).fileName().toStdString());
        else
            alert(tr("Failed to Add File"), tr("An unexpected error occurred: ") + QString::fromStdString(result.error().description()));
        done->addResult(id);
        done->finish();
    });
    return done->future();
}

} // namespace vessa
