// Library files moved or copied into another local folder, and one file renamed. The disk step
// comes first (through FileOps: nothing is ever replaced), then the asset's rows; when that
// write fails the disk step is undone, so the row keeps describing the file on disk. A copy
// becomes a new asset that takes over the source's tags, chunks and vectors.
#include "Services/Library/LibraryManager.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include "DataModels/AssetStore.h"
#include "DataModels/AudioAsset.h"
#include "DataModels/AudioChunk.h"
#include "DataModels/AudioTag.h"
#include "DataModels/ChunkStore.h"
#include "DataModels/Folder.h"
#include "DataModels/FolderStore.h"
#include "DataModels/TagStore.h"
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

// The directories of local folders already resolved, by folder id (none: not resolvable), so a
// drop of many files from one folder resolves its bookmark once.
using DirectoryCache = std::map<int64_t, std::optional<QString>>;

// The asset's row and its file, or none (no row, no local link, no directory, a name that is
// not a plain file name).
std::optional<LocatedAsset> locate(const LibraryManager& hub, Connection& db, int64_t assetId, DirectoryCache* cache = nullptr) {
    auto asset = AssetStore::fetchOne(db, assetId);
    if (!asset) return std::nullopt;
    const auto folder = FolderStore::localFolderOfAsset(db, assetId);
    if (!folder) return std::nullopt;
    const auto resolve = [&]() -> std::optional<QString> {
        const auto url = hub.resolvePhysicalURL(*folder, db);
        return url ? std::optional<QString>(url->url) : std::nullopt;
    };
    std::optional<QString> directory;
    if (!cache) directory = resolve();
    else if (const auto known = cache->find(*folder); known != cache->end()) directory = known->second;
    else directory = cache->emplace(*folder, resolve()).first->second;
    if (!directory || asset->fileName.isEmpty() || asset->fileName.contains(u'/') || asset->fileName == u"." ||
        asset->fileName == u"..")
        return std::nullopt;
    QString path = *directory + u'/' + asset->fileName;
    return LocatedAsset{std::move(*asset), std::move(path)};
}

using ChunkSnapshot = ChunkStore::Snapshot;

// The copy's rows: the asset, its link, tags, chunks with their vectors (one insert per chunk)
// and its full-text rows. The chunks come from `read` when they were read ahead, else from here.
void writeCopy(Connection& db, const AudioAsset& source, int64_t targetFolderId, const std::optional<ChunkSnapshot>& read) {
    AudioAsset copy = source;
    copy.id.reset();
    copy.dateAdded = QDateTime::currentDateTimeUtc();
    AssetStore::insert(db, copy);
    const int64_t newId = *copy.id;
    FolderStore::insertLink(db, targetFolderId, newId);
    for (const AudioAssetTag& tag : TagLinkStore::linksOf(db, *source.id)) {
        AudioAssetTag copied{newId, tag.audioTagId};
        TagLinkStore::insert(db, copied);
    }
    const ChunkSnapshot snapshot = read ? *read : ChunkStore::snapshotOf(db, *source.id);
    for (size_t i = 0; i < snapshot.chunks.size(); ++i) {
        AudioChunk chunk = snapshot.chunks[i];
        chunk.id.reset();
        chunk.audioAssetId = newId;
        ChunkStore::insertWithVector(db, chunk, snapshot.vectors[i]);
    }
    LibraryManager::syncFTS(copy, LibraryOps::tagTitles(db, newId), db);
}

// What one batch of a drop holds at most: its files wait as hidden temporaries until the batch's
// flush, so a crash leaves no more than this behind.
constexpr size_t dropBatchFiles = 256;
// The first batch of a copy is small: nothing overlaps its disk step, and the rows, which take
// longer than the files, can start the sooner.
constexpr size_t firstCopyBatchFiles = 32;
constexpr int64_t dropBatchBytes = int64_t(1) << 30;
// The chunk vectors a batch reads ahead at most (4 KiB each); the assets beyond read their own
// in the copy's transaction.
constexpr size_t dropBatchVectors = 16384;
// How many batches a copy's disk step may run ahead of its rows: each is on disk (or on its way)
// without rows yet, so this bounds what a crash leaves in the target folder unknown to the library.
constexpr size_t dropBatchesAhead = 2;

struct DropOutcome {
    std::optional<QString> alertTitle; // none: the drop ran to its end
    QString message;
};

// An asset whose file is in the target folder (copied there and durable, or moved), waiting for
// its rows.
struct Transfer {
    qint64 assetId;
    LocatedAsset located;
    QString destination;
    std::optional<ChunkSnapshot> chunks; // a copy's chunks, when read ahead
};

// One batch of a drop after its disk step.
struct DiskBatch {
    std::vector<Transfer> transfers;
    std::optional<std::string> readFailure; // the drop ends after this batch
};

// One batch of a drop whose copies are staged (hidden temporaries) and wait for their flush.
struct StagedBatch {
    DiskBatch disk;                // moves done, and the read failure that ends the drop
    FileOps::CopyBatch copies;
    std::vector<Transfer> staged;  // the copies, in staging order
    std::future<std::map<qint64, ChunkSnapshot>> reading; // their chunks, read meanwhile
};

// Takes back the disk step of transfers whose rows were not written: without them the file would
// be a stranger in the target folder (a copy) or lost to its asset (a move).
void undoTransfers(const std::vector<Transfer>& transfers, size_t from, bool isCopy) {
    for (size_t i = from; i < transfers.size(); ++i) {
        const Transfer& transfer = transfers[i];
        const Result<void> undone =
            isCopy ? (QFile::remove(transfer.destination) ? Result<void>()
                                                           : std::unexpected(VessaError::io("the copy cannot be deleted")))
                   : FileOps::moveFile(transfer.destination, transfer.located.path);
        if (!undone)
            diag::failure("Cannot undo the file operation of asset " + std::to_string(transfer.assetId) + ": " +
                          undone.error().description());
    }
}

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
        trackWorker([this, assetIds, target, isCopy]() -> DropOutcome {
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
            DirectoryCache sourceDirectories;
            qsizetype next = 0;
            // The disk step of the next batch up to its flush: its copies share one flush to disk,
            // while each asset is still skipped, copied or moved on its own.
            const auto stageBatch = [&]() -> StagedBatch {
                StagedBatch batch;
                const size_t files = isCopy && next == 0 ? firstCopyBatchFiles : dropBatchFiles;
                // Meanwhile another thread reads the chunks the copies take over (of this batch's
                // candidates, up to a bound), so the rows' transaction only inserts them.
                if (isCopy)
                    batch.reading = std::async(std::launch::async, [this, candidates = assetIds.mid(next, qsizetype(files))] {
                        std::map<qint64, ChunkSnapshot> read;
                        (void)pool().read([&](Connection& db) {
                            size_t vectors = 0;
                            for (const qint64 id : candidates) {
                                if (vectors >= dropBatchVectors) break;
                                if (read.count(id)) continue;
                                ChunkSnapshot snapshot = ChunkStore::snapshotOf(db, id);
                                vectors += snapshot.vectors.size();
                                read.emplace(id, std::move(snapshot));
                            }
                        });
                        return read;
                    });
                while (next < assetIds.size() && batch.staged.size() + batch.disk.transfers.size() < files &&
                       batch.copies.stagedBytes() < dropBatchBytes) {
                    const qint64 assetId = assetIds[next++];
                    auto located = pool().read([&](Connection& db) { return locate(*this, db, assetId, &sourceDirectories); });
                    if (!located) {
                        batch.disk.readFailure = located.error().description();
                        next = assetIds.size();
                        break;
                    }
                    if (!*located) {
                        diag::warning("Skipped asset " + std::to_string(assetId) + ": its file cannot be located");
                        continue;
                    }
                    Transfer transfer{assetId, std::move(**located), QString(), std::nullopt};
                    transfer.destination = directory + u'/' + transfer.located.asset.fileName;
                    Result<void> done;
                    if (!isCopy) done = FileOps::moveFile(transfer.located.path, transfer.destination);
                    else if (auto copy = batch.copies.stage(transfer.located.path, transfer.destination); !copy)
                        done = std::unexpected(std::move(copy.error()));
                    if (!done) {
                        diag::warning("Skipped asset " + std::to_string(assetId) + ": " + done.error().description());
                        continue;
                    }
                    (isCopy ? batch.staged : batch.disk.transfers).push_back(std::move(transfer));
                }
                return batch;
            };
            // The rest of a batch's disk step: its copies flushed and renamed into place (or skipped),
            // with the chunks read ahead for them.
            const auto placeBatch = [&](StagedBatch batch) -> DiskBatch {
                if (!isCopy) return std::move(batch.disk);
                const std::vector<Result<void>> placed = batch.copies.place();
                const std::map<qint64, ChunkSnapshot> read = batch.reading.get();
                for (Transfer& transfer : batch.staged)
                    if (const auto found = read.find(transfer.assetId); found != read.end()) transfer.chunks = found->second;
                for (size_t i = 0; i < batch.staged.size(); ++i) {
                    if (placed[i]) batch.disk.transfers.push_back(std::move(batch.staged[i]));
                    else
                        diag::warning("Skipped asset " + std::to_string(batch.staged[i].assetId) + ": " +
                                      placed[i].error().description());
                }
                return std::move(batch.disk);
            };
            // The rows of one batch in one transaction, each asset still written or failed on its
            // own (LibraryOps::writeEach). The disk step of the asset that failed and of those
            // after it is taken back.
            const auto writeRows = [&](const std::vector<Transfer>& transfers) -> std::optional<std::string> {
                const auto written = LibraryOps::writeEach(
                    pool(), transfers.size(),
                    [&](Connection& db, size_t i) {
                        const Transfer& transfer = transfers[i];
                        if (isCopy) {
                            writeCopy(db, transfer.located.asset, target, transfer.chunks);
                            return;
                        }
                        FolderStore::removeLinksOfType(db, transfer.assetId, FolderType::local);
                        FolderStore::insertLink(db, target, transfer.assetId);
                    },
                    true);
                for (size_t i = 0; i < transfers.size(); ++i) {
                    if (written[i] && *written[i]) continue;
                    undoTransfers(transfers, i, isCopy);
                    return written[i] ? written[i]->error().description() : std::string("the rows were not written");
                }
                return std::nullopt;
            };
            // A copy's disk step runs ahead of its rows on a thread of its own, up to
            // `dropBatchesAhead` batches: the disk stays busy while rows are written, and the rows,
            // which wait behind the copies' flushes for their own syncs, are left alone the sooner.
            // Each batch is flushed and placed on a further thread while the next is copied, one
            // flush at a time and in order, so the disk writes one batch while the next is read.
            // (Moves are renames: they gain nothing and would have more to move back after a
            // failure, so each batch's rows follow its renames.)
            std::mutex queueMutex;
            std::condition_variable queueChanged;
            std::deque<DiskBatch> ready;
            bool flushing = false; // a batch is being flushed; it counts as ahead of the rows
            bool diskDone = false;
            bool stopDisk = false;
            const auto runDisk = [&] {
                const auto finished = qScopeGuard([&] {
                    {
                        std::lock_guard lock(queueMutex);
                        diskDone = true;
                    }
                    queueChanged.notify_all();
                });
                std::future<void> flush;
                // Whatever ends this thread, the flush under way ends first, so its batch is in
                // `ready` to be written or taken back.
                const auto flushed = qScopeGuard([&] {
                    if (flush.valid()) flush.wait();
                });
                while (true) {
                    {
                        std::unique_lock lock(queueMutex);
                        queueChanged.wait(lock, [&] { return stopDisk || ready.size() + size_t(flushing) < dropBatchesAhead; });
                        if (stopDisk || next >= assetIds.size()) break;
                    }
                    StagedBatch batch = stageBatch();
                    const bool last = batch.disk.readFailure || next >= assetIds.size();
                    if (flush.valid()) flush.get();
                    {
                        std::lock_guard lock(queueMutex);
                        if (stopDisk) break; // the staged copies' temporaries go with `batch`
                        flushing = true;
                    }
                    flush = std::async(std::launch::async, [&, batch = std::move(batch)]() mutable {
                        DiskBatch placed = placeBatch(std::move(batch));
                        {
                            std::lock_guard lock(queueMutex);
                            ready.push_back(std::move(placed));
                            flushing = false;
                        }
                        queueChanged.notify_all();
                    });
                    if (last) break;
                }
                if (flush.valid()) flush.get();
            };
            // A copy's rows commit about a vector block (4 MB) a batch; the log's checkpoint,
            // which syncs the database file, would come inside nearly every commit and wait there
            // behind the copies' flushes. It runs beside the rows instead, while the disk step
            // still has batches to copy; what the last batches leave in the log, the writer
            // checkpoints later at its threshold, as it would have.
            std::optional<ConnectionPool::CheckpointHold> checkpointsHeld;
            std::future<void> checkpointing;
            if (isCopy) checkpointsHeld.emplace(pool().holdCheckpoints());
            const auto checkpointBeside = [&] {
                {
                    std::lock_guard lock(queueMutex);
                    if (diskDone) return;
                }
                if (checkpointing.valid() && checkpointing.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
                checkpointing = std::async(std::launch::async, [this] {
                    if (const Result<void> done = pool().checkpointAside(); !done)
                        diag::warning("The copy's rows were not checkpointed beside it: " + done.error().description());
                });
            };
            std::future<void> disk;
            if (isCopy) disk = std::async(std::launch::async, runDisk);
            // However the rows end, the disk step stops, and the batches it copied ahead, which
            // will get no rows, are taken back.
            const auto stopDiskStep = qScopeGuard([&] {
                if (!disk.valid()) return;
                {
                    std::lock_guard lock(queueMutex);
                    stopDisk = true;
                }
                queueChanged.notify_all();
                disk.wait();
                for (const DiskBatch& ahead : ready) undoTransfers(ahead.transfers, 0, isCopy);
            });
            const auto nextBatch = [&]() -> std::optional<DiskBatch> {
                if (!isCopy) {
                    if (next >= assetIds.size()) return std::nullopt;
                    return placeBatch(stageBatch());
                }
                std::unique_lock lock(queueMutex);
                queueChanged.wait(lock, [&] { return diskDone || !ready.empty(); });
                if (ready.empty()) return std::nullopt;
                DiskBatch batch = std::move(ready.front());
                ready.pop_front();
                lock.unlock();
                queueChanged.notify_all();
                return batch;
            };
            while (std::optional<DiskBatch> current = nextBatch()) {
                const std::optional<std::string> writeFailure = writeRows(current->transfers);
                if (writeFailure || current->readFailure) return failed(writeFailure ? *writeFailure : *current->readFailure);
                if (isCopy) checkpointBeside();
            }
            if (disk.valid()) disk.get();
            diag::success(std::string(isCopy ? "Copied" : "Moved") + " the dropped files into folder " + std::to_string(target));
            return {};
        }),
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
        trackWorker([this, assetId, newFileName]() -> Result<void> {
            if (const auto refusal = LibraryOps::refusalOfName(newFileName))
                return std::unexpected(VessaError::invalidArgument(refusal->toStdString()));
            auto located = pool().read([&](Connection& db) { return locate(*this, db, assetId); });
            if (!located) return std::unexpected(std::move(located.error()));
            if (!*located) return std::unexpected(VessaError::notFound("无法解析文件的物理路径"));
            const QString oldPath = (*located)->path;
            const QString newPath = QFileInfo(oldPath).absolutePath() + u'/' + newFileName;
            if (auto renamed = LibraryOps::renameFile(oldPath, newPath); !renamed) return renamed;
            auto written = pool().write([&](Connection& db) {
                AssetStore::setFileName(db, assetId, newFileName);
                if (db.changes() == 0) raise(VessaError::notFound("The asset " + std::to_string(assetId) + " no longer exists."));
            });
            if (!written) {
                if (auto back = LibraryOps::renameFile(newPath, oldPath); !back)
                    diag::failure("Cannot rename \"" + newFileName.toStdString() + "\" back: " + back.error().description());
                return std::unexpected(std::move(written.error()));
            }
            return {};
        }),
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
        AssetStore::setFileIdentity(db, assetId, fileHash, fileSize);
    });
}

} // namespace vessa
