// Write-back into users' files, ordered so that a crash at any moment leaves a state the next
// start or rescan recognises. Before the file is replaced, a note in `pendingFileWrite` says which
// asset's file is about to change, where, and what its fingerprint is now and will be; after the
// replace, the new fingerprint is stored and the note cleared in one transaction. A crash between
// the two leaves a note, and the file's fingerprint tells which side of the replace it stopped on.
#include "Services/Library/LibraryManager.h"

#include <QFile>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include "DataModels/Folder.h"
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
            db.run("INSERT INTO pendingFileWrite (audioAssetId, targetPath, oldFileHash, newFileHash, newFileSize, dateRecorded)"
                   " SELECT id, ?, ?, ?, ?, ? FROM audioAsset WHERE id = ?",
                   QString::fromStdString(plan.targetPath), QString::fromStdString(plan.oldFingerprint),
                   QString::fromStdString(plan.newFingerprint), plan.newFileSize,
                   databaseDateText(QDateTime::currentDateTimeUtc()), assetId);
            if (db.changes() == 0) raise(VessaError::notFound("The asset " + std::to_string(assetId) + " no longer exists."));
            return db.lastInsertRowId();
        });
        if (!noted) return std::unexpected(noted.error());
        noteId = *noted;
        return {};
    };
    auto written = SafeMetadataWrite::write(record, path, parts, io, note);
    if (!written) {
        // The file is as it was; a note that cannot be cleared now is settled at the next start.
        if (noteId) (void)pool().write([&](Connection& db) { db.run("DELETE FROM pendingFileWrite WHERE id = ?", *noteId); });
        return written;
    }
    auto stored = pool().write([&](Connection& db) {
        db.run("UPDATE audioAsset SET fileHash = ?, fileSize = ? WHERE id = ?", QString::fromStdString(written->fingerprint),
               written->fileSize, assetId);
        db.run("DELETE FROM pendingFileWrite WHERE id = ?", *noteId);
    });
    crashPoint("writeBack.stored");
    if (!stored)
        diag::failure("Cannot store the new fingerprint of " + path.string() + " (kept as a note for the next start): " +
                      stored.error().description());
    return written;
}

Result<int> LibraryManager::settlePendingFileWrites() {
    struct Note {
        int64_t id = 0;
        int64_t assetId = 0;
        QString path;
        QString newHash;
        int64_t newSize = 0;
    };
    auto notes = pool().read([](Connection& db) {
        std::vector<Note> all;
        auto statement = db.cached("SELECT id, audioAssetId, targetPath, newFileHash, newFileSize FROM pendingFileWrite ORDER BY id");
        while (statement->step()) {
            const Row row = statement->row();
            all.push_back({row.int64At(0), row.int64At(1), row.textAt(2), row.textAt(3), row.int64At(4)});
        }
        return all;
    });
    if (!notes) return std::unexpected(notes.error());
    int settled = 0;
    for (const Note& note : *notes) {
        const auto fingerprint = FileFingerprint::generate(std::filesystem::path(QFile::encodeName(note.path).toStdString()));
        // Not at its path (moved or renamed since): the scan decides by fingerprint.
        if (!fingerprint) continue;
        const bool replaced = QString::fromStdString(*fingerprint) == note.newHash;
        auto done = pool().write([&](Connection& db) {
            if (replaced)
                db.run("UPDATE audioAsset SET fileHash = ?, fileSize = ? WHERE id = ?", note.newHash, note.newSize, note.assetId);
            db.run("DELETE FROM pendingFileWrite WHERE id = ?", note.id);
        });
        if (!done) return std::unexpected(done.error());
        if (replaced) diag::success("Kept the asset of " + note.path.toStdString() + " after an interrupted write");
        ++settled;
    }
    return settled;
}

int LibraryManager::removeStaleTemporaryFiles() {
    auto directories = pool().read([this](Connection& db) {
        std::vector<QString> paths;
        for (const Folder& folder : FolderTable::fetchAll(db, "ORDER BY id"))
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
