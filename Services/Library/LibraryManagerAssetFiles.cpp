// Library files moved or copied into another local folder, and one file renamed. The disk step
// comes first (through FileOps: nothing is ever replaced), then the asset's rows; when that
// write fails the disk step is undone, so the row keeps describing the file on disk. A copy
// becomes a new asset that takes over the source's tags, chunks and vectors.
#include "Services/Library/LibraryManager.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "DataModels/AudioAsset.h"
#include "DataModels/AudioChunk.h"
#include "DataModels/AudioTag.h"
#include "DataModels/Folder.h"
#include "Extensions/Diagnostics.h"
#include "Extensions/FileOps.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Helper/SystemSound.h"
#include "Services/Library/LibraryOps.h"

namespace vessa {

namespace {

struct LocatedAsset {
    AudioAsset asset;
    QString path;
};

// The asset's row and its file, or none (no row, no local link, no directory, a name that is
// not a plain file name).
std::optional<LocatedAsset> locate(const LibraryManager& hub, Connection& db, int64_t assetId) {
    auto asset = AssetTable::fetchOne(db, assetId);
    if (!asset) return std::nullopt;
    const auto folder = LibraryOps::localFolderOfAsset(db, assetId);
    if (!folder) return std::nullopt;
    const auto directory = hub.resolvePhysicalURL(*folder, db);
    if (!directory || asset->fileName.isEmpty() || asset->fileName.contains(u'/') || asset->fileName == u"." ||
        asset->fileName == u"..")
        return std::nullopt;
    QString path = directory->url + u'/' + asset->fileName;
    return LocatedAsset{std::move(*asset), std::move(path)};
}

// The copy's rows: the asset, its link, tags, chunks with their vectors (one point read and
// insert per chunk) and its full-text rows.
void writeCopy(Connection& db, const AudioAsset& source, int64_t targetFolderId) {
    AudioAsset copy = source;
    copy.id.reset();
    copy.dateAdded = QDateTime::currentDateTimeUtc();
    AssetTable::insert(db, copy);
    const int64_t newId = *copy.id;
    FolderAsset link{targetFolderId, newId};
    FolderAssetTable::insert(db, link);
    for (const AudioAssetTag& tag :
         fetchRecords<AudioAssetTag>(db, "SELECT audioAssetId, audioTagId FROM audioAssetTag WHERE audioAssetId = ?", *source.id)) {
        AudioAssetTag copied{newId, tag.audioTagId};
        AssetTagTable::insert(db, copied);
    }
    for (AudioChunk chunk : ChunkTable::fetchAll(db, "WHERE audioAssetId = ? ORDER BY id", *source.id)) {
        const int64_t oldChunkId = *chunk.id;
        chunk.id.reset();
        chunk.audioAssetId = newId;
        ChunkTable::insert(db, chunk);
        auto vector = db.cached("SELECT embedding FROM vec_chunks WHERE rowid = ?");
        vector->bindAll(oldChunkId);
        if (vector->step() && !vector->row().isNullAt(0))
            db.run("INSERT INTO vec_chunks(rowid, embedding) VALUES (?, ?)", *chunk.id, vector->row().blobAt(0));
    }
    LibraryManager::syncFTS(copy, LibraryOps::tagTitles(db, newId), db);
}

// What one batch of a drop holds at most: its files wait as hidden temporaries until the batch's
// flush, so a crash leaves no more than this behind.
constexpr size_t dropBatchFiles = 256;
constexpr int64_t dropBatchBytes = int64_t(1) << 30;

struct DropOutcome {
    std::optional<QString> alertTitle; // none: the drop ran to its end
    QString message;
};

} // namespace

QFuture<void> LibraryManager::processLocalDrop(const QList<qint64>& assetIds, std::optional<int64_t> targetFolderId,
                                               bool isCopy) {
    if (!targetFolderId) {
        diag::warning("The drop has no target folder id; nothing is moved or copied");
        return finishedFuture();
    }
    const int64_t target = *targetFolderId;
    return LibraryOps::offGuiThen(
        this,
        [this, assetIds, target, isCopy]() -> DropOutcome {
            const QString failedTitle = tr("Failed to Move or Copy Files");
            const auto failed = [&](const std::string& description) {
                diag::failure("Moving or copying files failed: " + description);
                return DropOutcome{failedTitle, LibraryOps::unexpectedError(description)};
            };
            auto targetDirectory = pool().read([&](Connection& db) { return resolvePhysicalURL(target, db); });
            if (!targetDirectory) return failed(targetDirectory.error().description());
            if (!*targetDirectory) {
                diag::warning("The target folder " + std::to_string(target) + " cannot be resolved to a directory");
                return {tr("Failed to Resolve Path"),
                        tr("Cannot resolve the path of this audio file. The file may have been moved or its permissions "
                           "changed. Please try re-adding the file to your library.")};
            }
            const QString directory = (**targetDirectory).url;
            // Batches of assets: their copies share one flush to disk and their rows one
            // transaction, while each asset is still skipped, written or undone on its own.
            struct Transfer {
                qint64 assetId;
                LocatedAsset located;
                QString destination;
            };
            qsizetype next = 0;
            while (next < assetIds.size()) {
                FileOps::CopyBatch copies;
                std::vector<Transfer> staged;     // copies waiting for their flush
                std::vector<Transfer> transfers;  // on disk, waiting for their rows
                std::optional<std::string> readFailure;
                while (next < assetIds.size() && staged.size() + transfers.size() < dropBatchFiles &&
                       copies.stagedBytes() < dropBatchBytes) {
                    const qint64 assetId = assetIds[next++];
                    auto located = pool().read([&](Connection& db) { return locate(*this, db, assetId); });
                    if (!located) {
                        readFailure = located.error().description();
                        next = assetIds.size();
                        break;
                    }
                    if (!*located) {
                        diag::warning("Skipped asset " + std::to_string(assetId) + ": its file cannot be located");
                        continue;
                    }
                    Transfer transfer{assetId, std::move(**located), QString()};
                    transfer.destination = directory + u'/' + transfer.located.asset.fileName;
                    Result<void> done;
                    if (!isCopy) done = FileOps::moveFile(transfer.located.path, transfer.destination);
                    else if (auto copy = copies.stage(transfer.located.path, transfer.destination); !copy)
                        done = std::unexpected(std::move(copy.error()));
                    if (!done) {
                        diag::warning("Skipped asset " + std::to_string(assetId) + ": " + done.error().description());
                        continue;
                    }
                    (isCopy ? staged : transfers).push_back(std::move(transfer));
                }
                if (isCopy) {
                    const std::vector<Result<void>> placed = copies.place();
                    for (size_t i = 0; i < staged.size(); ++i) {
                        if (placed[i]) transfers.push_back(std::move(staged[i]));
                        else
                            diag::warning("Skipped asset " + std::to_string(staged[i].assetId) + ": " +
                                          placed[i].error().description());
                    }
                }
                const auto written = LibraryOps::writeEach(
                    pool(), transfers.size(),
                    [&](Connection& db, size_t i) {
                        const Transfer& transfer = transfers[i];
                        if (isCopy) {
                            writeCopy(db, transfer.located.asset, target);
                            return;
                        }
                        db.run("DELETE FROM folderAsset \nWHERE audioAssetId = ? AND folderId IN (SELECT id FROM folder WHERE type = ?)",
                               int64_t(transfer.assetId), int64_t(0));
                        FolderAsset link{target, transfer.assetId};
                        FolderAssetTable::insert(db, link);
                    },
                    true);
                std::optional<std::string> writeFailure;
                for (size_t i = 0; i < transfers.size(); ++i) {
                    if (written[i] && *written[i]) continue;
                    // Without its rows the file would be a stranger in the target folder (a
                    // copy) or lost to its asset (a move): the disk step is taken back, for the
                    // failed asset and for those after it, whose rows were never written.
                    if (written[i] && !writeFailure) writeFailure = written[i]->error().description();
                    const Transfer& transfer = transfers[i];
                    const Result<void> undone =
                        isCopy ? (QFile::remove(transfer.destination) ? Result<void>()
                                                                       : std::unexpected(VessaError::io("the copy cannot be deleted")))
                               : FileOps::moveFile(transfer.destination, transfer.located.path);
                    if (!undone)
                        diag::failure("Cannot undo the file operation of asset " + std::to_string(transfer.assetId) + ": " +
                                      undone.error().description());
                }
                if (writeFailure) return failed(*writeFailure);
                if (readFailure) return failed(*readFailure);
            }
            diag::success(std::string(isCopy ? "Copied" : "Moved") + " the dropped files into folder " + std::to_string(target));
            return {};
        },
        [this](const DropOutcome& outcome) {
            if (outcome.alertTitle) {
                alert(*outcome.alertTitle, outcome.message);
                return;
            }
            playSystemFile(QStringLiteral("Volume Mount"), QStringLiteral("system"));
            renewDatabaseChangedTrigger();
            notifyFolderTreeChanged();
        });
}

QFuture<Result<void>> LibraryManager::renameAssetFile(int64_t assetId, const QString& newFileName) {
    return LibraryOps::offGuiThen(
        this,
        [this, assetId, newFileName]() -> Result<void> {
            if (const auto refusal = LibraryOps::refusalOfName(newFileName))
                return std::unexpected(VessaError::invalidArgument(refusal->toStdString()));
            auto located = pool().read([&](Connection& db) { return locate(*this, db, assetId); });
            if (!located) return std::unexpected(std::move(located.error()));
            if (!*located) return std::unexpected(VessaError::notFound("无法解析文件的物理路径"));
            const QString oldPath = (*located)->path;
            const QString newPath = QFileInfo(oldPath).absolutePath() + u'/' + newFileName;
            if (auto renamed = LibraryOps::renameFile(oldPath, newPath); !renamed) return renamed;
            auto written = pool().write([&](Connection& db) {
                db.run("UPDATE audioAsset SET fileName = ? WHERE id = ?", newFileName, assetId);
                if (db.changes() == 0) raise(VessaError::notFound("The asset " + std::to_string(assetId) + " no longer exists."));
            });
            if (!written) {
                if (auto back = LibraryOps::renameFile(newPath, oldPath); !back)
                    diag::failure("Cannot rename \"" + newFileName.toStdString() + "\" back: " + back.error().description());
                return std::unexpected(std::move(written.error()));
            }
            return {};
        },
        [this, newFileName](const Result<void>& renamed) {
            if (renamed) {
                renewDatabaseChangedTrigger();
                diag::success("Renamed the file to \"" + newFileName.toStdString() + "\"");
            }
            return renamed;
        });
}

Result<void> LibraryManager::storeFileFingerprint(int64_t assetId, const QString& fileHash, int64_t fileSize) {
    return pool().write([&](Connection& db) {
        db.run("UPDATE audioAsset SET fileHash = ?, fileSize = ? WHERE id = ?", fileHash, fileSize, assetId);
    });
}

} // namespace vessa
