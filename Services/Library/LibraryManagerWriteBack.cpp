// Write-back into users' files, ordered so that a crash at any moment leaves a state the next
// start or rescan recognises. Before the file is replaced, a note in `pendingFileWrite` says which
// asset's file is about to change, where, and what its fingerprint is now and will be; after the
// replace, the new fingerprint is stored and the note cleared in one transaction. A crash between
// the two leaves a note, and the file's fingerprint tells which side of the replace it stopped on.
#include "Services/Library/LibraryManager.h"

#include <QFile>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include "DataModels/AssetStore.h"
#include "DataModels/Folder.h"
#include "DataModels/FolderStore.h"
#include "DataModels/PendingWriteStore.h"
#include "DataModels/RecordCoding.h"
#include "Extensions/CrashPoint.h"
#include "Extensions/Diagnostics.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Metadata/FileFingerprint.h"

namespace vessa {

Result<MetadataWriteOutcome> LibraryManager::writeMetadataIntoFile(int64_t assetId, const AudioAsset& record,
                                                                   const std::filesystem::path& path,
                                                                   MetadataWriteParts parts, UserFileIO& io) {
    std::optional<int64_t> noteId;
    const auto note = [&](const PlannedReplace& plan) -> Result<void> {
        auto noted = pool().write([&](Connection& db) {
            const auto id = PendingWriteStore::add(db, assetId, QString::fromStdString(plan.targetPath),
                                                   QString::fromStdString(plan.oldFingerprint),
                                                   QString::fromStdString(plan.newFingerprint), plan.newFileSize,
                                                   databaseDateText(QDateTime::currentDateTimeUtc()));
            if (!id) raise(VessaError::notFound("The asset " + std::to_string(assetId) + " no longer exists."));
            return *id;
        });
        if (!noted) return std::unexpected(noted.error());
        noteId = *noted;
        return {};
    };
    auto written = SafeMetadataWrite::write(record, path, parts, io, note);
    if (!written) {
        // The file is as it was; a note that cannot be cleared now is settled at the next start.
        if (noteId) (void)pool().write([&](Connection& db) { PendingWriteStore::remove(db, *noteId); });
        return written;
    }
    auto stored = pool().write([&](Connection& db) {
        AssetStore::setFileIdentity(db, assetId, QString::fromStdString(written->fingerprint), written->fileSize);
        PendingWriteStore::remove(db, *noteId);
    });
    crashPoint("writeBack.stored");
    if (!stored)
        diag::failure("Cannot store the new fingerprint of " + path.string() + " (kept as a note for the next start): " +
                      stored.error().description());
    return written;
}

Result<int> LibraryManager::settlePendingFileWrites() {
    using Note = PendingWriteStore::Note;
    auto notes = pool().read([](Connection& db) { return PendingWriteStore::all(db); });
    if (!notes) return std::unexpected(notes.error());
    int settled = 0;
    for (const Note& note : *notes) {
        const auto fingerprint = FileFingerprint::generate(std::filesystem::path(QFile::encodeName(note.targetPath).toStdString()));
        // Not at its path (moved or renamed since): the scan decides by fingerprint.
        if (!fingerprint) continue;
        const bool replaced = QString::fromStdString(*fingerprint) == note.newFileHash;
        auto done = pool().write([&](Connection& db) {
            if (replaced) AssetStore::setFileIdentity(db, note.assetId, note.newFileHash, note.newFileSize);
            PendingWriteStore::remove(db, note.id);
        });
        if (!done) return std::unexpected(done.error());
        if (replaced) diag::success("Kept the asset of " + note.targetPath.toStdString() + " after an interrupted write");
        ++settled;
    }
    return settled;
}

int LibraryManager::removeStaleTemporaryFiles() {
    auto directories = pool().read([this](Connection& db) {
        std::vector<QString> paths;
        for (const Folder& folder : FolderStore::allById(db))
            if (folder.type == FolderType::local)
                if (const auto location = resolvePhysicalURL(*folder.id, db)) paths.push_back(location->url);
        return paths;
    });
    if (!directories) {
        diag::failure("Cannot list the library's folders to clean up: " + directories.error().description());
        return 0;
    }
    int removed = 0;
    for (const QString& directory : *directories)
        removed += SafeFileReplace::removeStaleTemporaries(std::filesystem::path(QFile::encodeName(directory).toStdString()));
    return removed;
}

QFuture<void> LibraryManager::recoverInterruptedWrites() {
    return jobChain_->enqueue([this]() -> QFuture<void> {
        return QtConcurrent::run(trackWorker([this] {
            if (auto settled = settlePendingFileWrites(); !settled)
                diag::failure("Cannot settle the interrupted file writes: " + settled.error().description());
            (void)removeStaleTemporaryFiles();
        }));
    });
}

} // namespace vessa
