// The folder tree: moving a row to a new parent and position, renaming a collection or a local
// folder (its directory first), and pointing a root at its new place on disk. Paths are never
// stored, so a local folder's row name must stay its directory's name: a rename whose write
// fails puts the directory back.
#include "Services/Library/LibraryManager.h"

#include <QDir>
#include <QFileInfo>

#include "DataModels/FolderStore.h"
#include "Extensions/Bookmark.h"
#include "Extensions/Diagnostics.h"
#include "Extensions/FileOps.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Library/LibraryOps.h"

namespace vessa {

// Changes the folder tree by moving, renaming or relocating a folder row. Each operation does its
// database and disk work on a tracked worker and hands an outcome to a closing callback, which
// raises an alert on failure or renews the database trigger and announces the tree change.
// Renaming a local folder is the one operation that touches a directory, and it does so before the
// row is written. Relocating rewrites the row alone and expects the chosen directory to be in
// place.
QFuture<bool> LibraryManager::moveFolder(int64_t id, std::optional<int64_t> toParentId, int toIndex) {
    return LibraryOps::offGuiThen(
        this,
        trackWorker([this, id, toParentId, toIndex] {
            return pool().write([&](Connection& db) {
                // Fetched inside the write, so the cycle check and the placement work on the same
                // state of the tree. A row that no longer exists leaves the write without changes
                // and still counts as success: the callback sends its signals and returns true.
                auto row = FolderStore::fetchOne(db, id);
                if (!row) return;
                // A row under itself would make parentId a cycle, and every tree query loop.
                if (toParentId && FolderStore::isInSubtree(db, id, *toParentId))
                    raise(VessaError::invalidArgument(tr("A folder cannot be moved into itself or one of its subfolders.").toStdString()));
                FolderStore::place(db, *row, toParentId, toIndex);
            });
        }),
        [this](const Result<void>& written) {
            if (!written) {
                alert(tr("Failed to Move Folder"), LibraryOps::unexpectedError(written.error().description()));
                diag::failure("Moving the folder failed: " + written.error().description());
                return false;
            }
            renewDatabaseChangedTrigger();
            notifyFolderTreeChanged();
            return true;
        });
}

namespace {

// What a rename ends with, told to the GUI thread.
struct RenameOutcome {
    // Silent is the default, so a bare {} returned by the worker means no alert and no change
    // signals.
    enum class Kind { silent, renamed, alert } kind = Kind::silent;
    QString message;
    static RenameOutcome failed(const std::string& description) {
        return {Kind::alert, LibraryOps::unexpectedError(description)};
    }
};

} // namespace

QFuture<void> LibraryManager::renameFolder(int64_t id, const QString& newName) {
    // Trimmed before the comparison with the stored name: "Drums " given to a folder called
    // "Drums" is no rename.
    const QString name = newName.trimmed();
    if (name.isEmpty()) return finishedFuture();
    return LibraryOps::offGuiThen(
        this,
        trackWorker([this, id, name]() -> RenameOutcome {
            struct Read {
                std::optional<Folder> row;
                std::optional<PhysicalURL> location;
            };
            auto read = pool().read([&](Connection& db) {
                Read r;
                r.row = FolderStore::fetchOne(db, id);
                // The location is resolved just for a local folder whose name really changes,
                // since no other case moves a directory.
                if (r.row && r.row->type == FolderType::local && r.row->name != name) r.location = resolvePhysicalURL(id, db);
                return r;
            });
            if (!read) return RenameOutcome::failed(read.error().description());
            // A missing row and an unchanged name both end silently.
            if (!read->row || read->row->name == name) return {};
            // A working copy: read->row keeps the old name, which the log message of a failed
            // put-back needs.
            Folder row = *read->row;
            // A collection has no directory, so its new name skips the directory name check and
            // goes straight into the row.
            if (row.type == FolderType::collection) {
                auto written = pool().write([&](Connection& db) {
                    row.name = name;
                    FolderStore::update(db, row);
                });
                if (!written) return RenameOutcome::failed(written.error().description());
                diag::success("Renamed collection to \"" + name.toStdString() + "\"");
                return {RenameOutcome::Kind::renamed, {}};
            }
            // A local folder: the name becomes a directory name, so it is checked first.
            if (const auto refusal = LibraryOps::refusalOfName(name)) return {RenameOutcome::Kind::alert, *refusal};
            if (!read->location) {
                diag::failure("The path of folder " + std::to_string(id) + " cannot be resolved; the rename is aborted");
                return {};
            }
            const QString oldPath = read->location->url;
            // The directory stays beside its siblings: /music/Kick renamed to Snare becomes
            // /music/Snare.
            const QString newPath = QFileInfo(oldPath).absolutePath() + u'/' + name;
            // Disk first: if the move fails, the row has not been touched and there is nothing to
            // undo.
            if (auto moved = FileOps::moveDirectory(oldPath, newPath); !moved) return RenameOutcome::failed(moved.error().description());
            auto written = pool().write([&](Connection& db) {
                row.name = name;
                // A root, or another row that carries a bookmark, gets a fresh one for the new
                // path. It can be made only now that the directory is there. Raising on failure
                // makes the write fail, which leads into the put-back below.
                if (!row.parentId || row.bookmarkData) {
                    auto bookmark = makeBookmark(newPath);
                    if (!bookmark) raise(VessaError::io(tr("Cannot create a bookmark of the renamed folder.").toStdString()));
                    row.bookmarkData = *bookmark;
                }
                FolderStore::update(db, row);
            });
            if (!written) {
                // The row still names the old directory: put the directory back.
                if (auto back = FileOps::moveDirectory(newPath, oldPath); !back)
                    diag::failure("Cannot rename the folder back to \"" + read->row->name.toStdString() + "\": " +
                                  back.error().description());
                // The write's error is what the user sees, even if putting the directory back
                // failed as well; that second error goes to the log.
                return RenameOutcome::failed(written.error().description());
            }
            diag::success("Renamed folder to \"" + name.toStdString() + "\"");
            return {RenameOutcome::Kind::renamed, {}};
        }),
        [this](const RenameOutcome& outcome) {
            if (outcome.kind == RenameOutcome::Kind::alert) alert(tr("Failed to Rename Collection or Folder"), outcome.message);
            // Alert and silent outcomes stop here, as neither has a new name to announce.
            if (outcome.kind != RenameOutcome::Kind::renamed) return;
            renewDatabaseChangedTrigger();
            notifyFolderTreeChanged();
        });
}

QFuture<void> LibraryManager::relocateRootFolder(int64_t id, const QString& directory) {
    return LibraryOps::offGuiThen(
        this,
        trackWorker([this, id, directory = QDir::cleanPath(directory)]() -> Result<void> {
            // Made before the write, so a directory that cannot be bookmarked leaves the row as it
            // was.
            const auto bookmark = makeBookmark(directory);
            if (!bookmark) return std::unexpected(VessaError::io(tr("Cannot create a bookmark of the chosen folder.").toStdString()));
            return pool().write([&](Connection& db) {
                auto row = FolderStore::fetchOne(db, id);
                // Limited to local folders without a parent. Other ids leave the row alone, yet
                // the write succeeds and the callback still sends its signals.
                if (!row || row->type != FolderType::local || row->parentId) return;
                // Keeps the row name equal to the directory name. The path was cleaned on capture,
                // so /audio/SFX/ yields "SFX" and not an empty name.
                row->name = QFileInfo(directory).fileName();
                row->bookmarkData = *bookmark;
                // Cleared so that the stored id is not carried over to the new directory.
                row->fileSystemId.reset();
                FolderStore::update(db, *row);
            });
        }),
        [this](const Result<void>& written) {
            if (!written) {
                alert(tr("Failed to Relocate Folder"), LibraryOps::unexpectedError(written.error().description()));
                return;
            }
            renewDatabaseChangedTrigger();
            notifyFolderTreeChanged();
        });
}

} // namespace vessa
