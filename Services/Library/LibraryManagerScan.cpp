// The folder scan: the disk phases run in FolderScanner on the calling worker; here are the two
// write transactions around them. The tree transaction matches every directory to a folder row
// (by file-system identity where that is safe, else by parent and name) and reads the assets
// below the target; the write transaction lets moved assets follow their files, refreshes
// changed ones in place, drops vanished assets and folders and inserts the new files. What
// cannot be read is unknown, not gone: it keeps its rows.
#include "Services/Library/LibraryManager.h"

#include <algorithm>
#include <climits>
#include <unordered_map>

#include <QFileInfo>

#include "DataModels/AssetStore.h"
#include "DataModels/FolderStore.h"
#include "DataModels/PendingWriteStore.h"
#include "Extensions/Bookmark.h"
#include "Extensions/Diagnostics.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Helper/MainThread.h"
#include "Services/Library/LibraryOps.h"

namespace vessa {

namespace {

// Longer parent chains cannot be real directories; a damaged table.
constexpr int maximumDepth = FolderStore::maximumDepth;

struct ScanTree {
    std::vector<DiskAudioFile> files;
    QSet<int64_t> validFolderIDs;
    QHash<QString, OldAssetRecord> oldMap;
    // Assets in directories that could not be listed: unknown, so kept.
    QSet<int64_t> keptAssetIds;
    // Assets with a note of an interrupted write; this scan settles them.
    QSet<int64_t> notedAssetIds;
};

QString lastComponent(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

QString nameKey(int64_t parentId, const QString& name) { return QString::number(parentId) + u'/' + name; }

// Whether the directory now at `path` is the one the folder's bookmark recorded (the same
// file-system identity), judged before anything repairs the bookmark.
bool isBookmarkedDirectory(const std::optional<QByteArray>& bookmark, const QString& path) {
    if (!bookmark) return false;
    const auto resolved = resolveBookmark(*bookmark);
    if (!resolved || resolved->state == BookmarkState::identityChanged) return false;
    const auto recorded = fileSystemIdentity(resolved->path);
    const auto here = fileSystemIdentity(path);
    return recorded && here && *recorded == *here;
}

class TreeTransaction {
public:
    TreeTransaction(const LibraryManager& hub, Connection& db, int64_t targetId, const QString& targetKey)
        : hub_(hub), db_(db), targetId_(targetId), targetKey_(targetKey) {}

    ScanTree run(const FolderScanner::Enumeration& enumeration) {
        load();
        ScanTree tree;
        QHash<QString, int64_t> urlMap{{targetKey_, targetId_}};
        mapped_.insert(targetId_);
        std::vector<int64_t> unlisted;
        for (const FileSystemNode& node : enumeration.nodes) {
            const auto parent = urlMap.constFind(node.parentPath);
            if (parent == urlMap.constEnd()) continue; // its directory was not registered
            if (!node.isDirectory) {
                tree.files.push_back({node.path, *parent});
                continue;
            }
            const int64_t id = matchDirectory(node, *parent);
            urlMap.insert(node.path, id);
            mapped_.insert(id);
            if (node.listingFailed) unlisted.push_back(id);
        }
        for (const int64_t id : urlMap) tree.validFolderIDs.insert(id);
        // A directory that could not be listed keeps every row below it.
        QSet<int64_t> keptFolders;
        for (const int64_t id : unlisted)
            for (const int64_t below : FolderStore::subtreeIds(db_, id)) {
                keptFolders.insert(below);
                tree.validFolderIDs.insert(below);
            }
        readOldAssets(tree, keptFolders);
        // A volume that is not mounted can leave an empty directory at its mount point: an empty
        // target only empties its tree when it is the very directory the row recorded.
        if (enumeration.entryCount == 0 && (!tree.oldMap.isEmpty() || subtree_.size() > 1) &&
            !isBookmarkedDirectory(rows_.at(targetId_).bookmarkData, targetKey_))
            raise(VessaError(VessaError::Kind::volumeMissing,
                             QObject::tr("The folder's volume appears to be missing").toStdString()));
        return tree;
    }

private:
    void load() {
        std::vector<Folder> all = FolderStore::allById(db_);
        for (Folder& folder : all) {
            const int64_t id = *folder.id;
            if (folder.type == FolderType::local) {
                if (folder.fileSystemId) byFileSystemId_[*folder.fileSystemId].push_back(id);
                if (folder.parentId) {
                    byParentAndName_.insert(nameKey(*folder.parentId, folder.name), id); // lowest id wins
                }
            }
            if (folder.parentId) {
                children_[*folder.parentId].push_back(id);
                auto& order = maxSortOrder_.try_emplace(*folder.parentId, folder.sortOrder).first->second;
                order = std::max(order, folder.sortOrder);
            }
            before_.emplace(id, Place{folder.parentId, folder.name});
            rows_.emplace(id, std::move(folder));
        }
        if (!rows_.contains(targetId_)) raise(VessaError::notFound("The folder to scan no longer exists."));
        std::vector<int64_t> queue{targetId_};
        subtree_.insert(targetId_);
        while (!queue.empty()) {
            const int64_t id = queue.back();
            queue.pop_back();
            for (const int64_t child : children_[id])
                if (!subtree_.contains(child)) {
                    subtree_.insert(child);
                    queue.push_back(child);
                }
        }
    }

    // True when `candidate` is `folder` or lies above it (as the rows stand now).
    bool isAncestorOrSelf(int64_t candidate, int64_t folder) const {
        std::optional<int64_t> at = folder;
        for (int depth = 0; at && depth < maximumDepth; ++depth) {
            if (*at == candidate) return true;
            const auto row = rows_.find(*at);
            if (row == rows_.end()) return false;
            at = row->second.parentId;
        }
        return at.has_value(); // too deep: treat as a cycle
    }

    // Whether the row with the node's file-system id may become the node's row. Inode numbers
    // are reused quickly, so identity alone is not enough: the row must not be the target or
    // above the node (a cycle), must not be claimed already, and must have left its own place.
    bool mayTakeOver(int64_t candidate, const FileSystemNode& node, int64_t parentId, const QString& name) {
        if (mapped_.contains(candidate) || isAncestorOrSelf(candidate, parentId)) return false;
        const Folder& row = rows_.at(candidate);
        const bool inTree = subtree_.contains(candidate);
        if (inTree && row.parentId == parentId && row.name == name) return true; // where it was
        const auto location = hub_.resolvePhysicalURL(candidate, db_);
        if (!location) return inTree;
        const QString place = FolderScanner::directoryKey(location->url);
        const bool stillThere = QFileInfo(place).isDir();
        // Outside this tree the row's directory must be gone (it really moved here); a nested
        // root's directory is still where that tree expects it, so it keeps its own row.
        if (!inTree) return !stillThere;
        return !stillThere || place == node.path;
    }

    void save(Folder& row) {
        FolderStore::update(db_, row);
    }

    int64_t matchDirectory(const FileSystemNode& node, int64_t parentId) {
        const QString name = lastComponent(node.path);
        const std::optional<QByteArray> bookmark = makeBookmark(node.path);
        if (node.fileSystemId) {
            const auto candidates = byFileSystemId_.constFind(*node.fileSystemId);
            if (candidates != byFileSystemId_.constEnd())
                for (const int64_t candidate : *candidates) {
                    if (!mayTakeOver(candidate, node, parentId, name)) continue;
                    Folder& row = rows_.at(candidate);
                    bool changed = false;
                    if (row.name != name || row.parentId != parentId) {
                        if (row.parentId) byParentAndName_.remove(nameKey(*row.parentId, row.name));
                        row.name = name;
                        row.parentId = parentId;
                        byParentAndName_.insert(nameKey(parentId, name), candidate);
                        changed = true;
                    }
                    if (bookmark) {
                        row.bookmarkData = bookmark;
                        changed = true;
                    }
                    if (changed) save(row);
                    return candidate;
                }
        }
        const auto byName = byParentAndName_.constFind(nameKey(parentId, name));
        if (byName != byParentAndName_.constEnd() && !mapped_.contains(*byName)) {
            Folder& row = rows_.at(*byName);
            bool changed = false;
            if (node.fileSystemId && !row.fileSystemId) {
                row.fileSystemId = node.fileSystemId;
                byFileSystemId_[*node.fileSystemId].push_back(*row.id);
                changed = true;
            }
            if (bookmark) {
                row.bookmarkData = bookmark;
                changed = true;
            }
            if (changed) save(row);
            return *row.id;
        }
        Folder folder;
        folder.parentId = parentId;
        folder.name = name;
        folder.type = FolderType::local;
        folder.bookmarkData = bookmark;
        const auto order = maxSortOrder_.find(parentId);
        folder.sortOrder = (order == maxSortOrder_.end() ? -1 : order->second) + 1;
        folder.fileSystemId = node.fileSystemId;
        FolderStore::insert(db_, folder);
        const int64_t id = *folder.id;
        maxSortOrder_[parentId] = folder.sortOrder;
        byParentAndName_.insert(nameKey(parentId, name), id);
        if (folder.fileSystemId) byFileSystemId_[*folder.fileSystemId].push_back(id);
        children_[parentId].push_back(id);
        rows_.emplace(id, std::move(folder));
        return id;
    }

    void readOldAssets(ScanTree& tree, const QSet<int64_t>& keptFolders) {
        // The latest note of an interrupted write, when there is one, gives the expected fingerprint.
        for (AssetStore::TreeAsset& row : AssetStore::assetsInTree(db_, targetId_)) {
            OldAssetRecord record{row.id, std::move(row.fileHash), row.folderId, std::move(row.fileName), {},
                                  row.fileSize, std::move(row.expectedHash)};
            if (!record.expectedHash.isEmpty()) tree.notedAssetIds.insert(record.id);
            record.path = folderPathBefore(record.folderId) + record.fileName;
            if (keptFolders.contains(record.folderId)) tree.keptAssetIds.insert(record.id);
            tree.oldMap.insert(FolderScanner::assetKey(record.folderId, record.fileName), record);
        }
    }

    // The folder's path below the target as the rows stood before this scan, with a trailing
    // "/" ("" for the target): where its files were.
    QString folderPathBefore(int64_t id) {
        if (const auto known = pathsBefore_.constFind(id); known != pathsBefore_.constEnd()) return *known;
        QStringList names;
        std::optional<int64_t> at = id;
        for (int depth = 0; at && *at != targetId_ && depth < maximumDepth; ++depth) {
            const auto place = before_.find(*at);
            if (place == before_.end()) break;
            names.prepend(place->second.name);
            at = place->second.parentId;
        }
        const QString path = names.isEmpty() ? QString() : names.join(u'/') + u'/';
        pathsBefore_.insert(id, path);
        return path;
    }

    const LibraryManager& hub_;
    Connection& db_;
    int64_t targetId_;
    QString targetKey_;
    std::unordered_map<int64_t, Folder> rows_;
    std::unordered_map<int64_t, std::vector<int64_t>> children_;
    std::unordered_map<int64_t, int64_t> maxSortOrder_;
    QHash<QString, std::vector<int64_t>> byFileSystemId_;
    QHash<QString, int64_t> byParentAndName_;
    struct Place {
        std::optional<int64_t> parentId;
        QString name;
    };
    std::unordered_map<int64_t, Place> before_; // every row's parent and name before this scan
    QHash<int64_t, QString> pathsBefore_;
    QSet<int64_t> subtree_; // as the rows stood before this scan
    QSet<int64_t> mapped_;  // rows claimed by a directory of this scan
};

// A scan below a root sees only its own tree, but a sound the user moved between two folders of
// the root is still the same asset whichever of the two is rescanned: what left the tree is
// looked for in the root's other folders, and a new file of the tree whose sound is an asset
// of another folder, no longer in its place there, is that asset come in.
struct CrossTreeMoves {
    std::vector<MovedAsset> out;
    // Indices into the outcome's pending files, each with the asset it is.
    std::vector<std::pair<size_t, MovedAsset>> in;
};

struct OutsideTree {
    std::vector<OutsideFolder> folders;
    QHash<int64_t, QString> paths; // by folder id
};

std::optional<int64_t> rootOf(Connection& db, int64_t folderId) {
    const FolderStore::Chain chain = FolderStore::ancestorChain(db, folderId);
    if (!chain.reachesRoot) return std::nullopt;
    return *chain.folders.back().id;
}

// `withNames`: the file names of each folder's assets too.
OutsideTree outsideTree(const LibraryManager& hub, Connection& db, int64_t targetId, bool withNames) {
    OutsideTree outside;
    const auto root = rootOf(db, targetId);
    if (!root || *root == targetId) return outside;
    const auto inTree = FolderStore::subtreeIds(db, targetId);
    const QSet<int64_t> tree(inTree.begin(), inTree.end());
    for (const int64_t id : FolderStore::subtreeIds(db, *root)) {
        if (tree.contains(id)) continue;
        const auto location = hub.resolvePhysicalURL(id, db);
        if (!location) continue;
        OutsideFolder folder{id, FolderScanner::directoryKey(location->url), {}};
        outside.paths.insert(id, folder.path);
        if (!withNames) {
            outside.folders.push_back(std::move(folder));
            continue;
        }
        for (const QString& name : AssetStore::fileNamesInFolder(db, id)) folder.knownNames.insert(name);
        outside.folders.push_back(std::move(folder));
    }
    return outside;
}

// The assets of folders outside the tree whose sound is `hash` and whose file is not where
// their row says, in id order.
std::vector<OldAssetRecord> missingElsewhere(Connection& db, const OutsideTree& outside, const QString& hash) {
    std::vector<OldAssetRecord> found;
    for (const AssetStore::Placed& row : AssetStore::linkedWithHash(db, hash)) {
        const int64_t folderId = row.folderId;
        const auto folder = outside.paths.constFind(folderId);
        const QString& fileName = row.fileName;
        if (folder == outside.paths.constEnd() || QFileInfo::exists(*folder + u'/' + fileName)) continue;
        found.push_back({row.id, hash, folderId, fileName, {}, 0});
    }
    return found;
}

// The same sound under another name or in another folder: the asset keeps its id, tags,
// collections, favourite, date added and vectors; its name, its folder link and the UCS fields
// its old name gave follow the file, and its full-text rows the new name.
void followMovedFile(const MovedAsset& moved, Connection& db) {
    if (moved.folderId != moved.fromFolderId)
        FolderStore::moveLink(db, moved.id, moved.fromFolderId, moved.folderId);
    if (moved.fileName == moved.fromFileName) return;
    auto asset = AssetStore::fetchOne(db, moved.id);
    if (!asset) return;
    asset->fileName = moved.fileName;
    followFileUCS(*asset, moved.fromFileName, moved.bextUCS);
    // Only what a move changes: writing every column would rewrite all of the table's indexes.
    AssetStore::setNameAndUCSFields(db, moved.id, *asset);
    LibraryManager::syncFTS(*asset, LibraryOps::tagTitles(db, moved.id), db);
}

// A file changed by another program: the asset keeps its id and what the user gave it, takes the
// file's new reading, and waits for vectors again (its old ones describe other audio).
void refreshChangedFile(const ChangedAsset& changed, Connection& db) {
    auto stored = AssetStore::fetchOne(db, changed.id);
    if (!stored) return;
    const AudioAsset asset = refreshedAssetRecord(std::move(*stored), changed.reading.fast, changed.reading.fileHash);
    LibraryManager::deleteVectors(changed.id, db);
    AssetStore::update(db, asset);
    LibraryManager::syncFTS(asset, LibraryOps::tagTitles(db, changed.id), db);
}

} // namespace

Result<void> LibraryManager::scanFolderAndIndex(int64_t targetFolderId, const QString& folderPath, std::stop_token stop,
                                                std::shared_ptr<LibraryJob> job) {
    using Step = LibraryJobStep;
    const auto progress = [this, job](std::function<void(LibraryJobProgress&)> change) {
        onGui([this, job, change = std::move(change)] { updateScanProgress(job, change); });
    };
    const auto shouldStop = [this, stop, job] {
        return stopCurrentLibraryTaskRequested.load() || stop.stop_requested() || (job && job->stopRequested());
    };
    const QString targetKey = FolderScanner::directoryKey(folderPath);
    // Interrupted writes whose file is still at its path are settled first; the rest wait in
    // their notes for the pairing below.
    if (auto settled = settlePendingFileWrites(); !settled) return std::unexpected(std::move(settled.error()));
    FolderScannerSeams seams = scannerSeams_;
    if (!seams.isSupportedExtension) seams.isSupportedExtension = seams_.isSupportedAudioExtension;
    const FolderScanner scanner(std::move(seams));

    onGui([this, job] {
        updateScanProgress(job, [](LibraryJobProgress& p) { p = progressAt(Step::scanning); });
        resetVectorIndexingControls();
    });
    auto enumeration = scanner.enumerate(targetKey, shouldStop, [&progress](int64_t entries) {
        progress([entries](LibraryJobProgress& p) {
            p.step = Step::scanningFound;
            p.found = entries;
        });
    });
    if (!enumeration) return std::unexpected(std::move(enumeration.error()));
    if (enumeration->stopped || shouldStop()) return {};
    progress([](LibraryJobProgress& p) { p.step = Step::buildingTree; });

    auto tree = pool().write([&](Connection& db) { return TreeTransaction(*this, db, targetFolderId, targetKey).run(*enumeration); });
    if (!tree) return std::unexpected(std::move(tree.error()));
    if (shouldStop()) return {};

    const int fileCount = int(tree->files.size());
    progress([fileCount](LibraryJobProgress& p) {
        p.step = Step::readingMetadata;
        p.total = fileCount;
        p.done = 0;
    });
    auto outcome = scanner.readMetadata(tree->files, tree->oldMap, tree->keptAssetIds, shouldStop, [&progress](int64_t done) {
        progress([done](LibraryJobProgress& p) { p.done = int(done); });
    });
    if (outcome.stopped) return {};
    if (!outcome.unreadable.empty()) {
        for (const UnreadableFile& file : outcome.unreadable)
            diag::warning("Could not read " + file.path.toStdString() + ": " + file.reason.toStdString());
        const std::lock_guard lock(unreadableLock_);
        unreadableFiles_.insert(unreadableFiles_.end(), outcome.unreadable.begin(), outcome.unreadable.end());
    }
    progress([fileCount](LibraryJobProgress& p) { p.done = fileCount; });
    if (shouldStop()) return {};
    progress([](LibraryJobProgress& p) { p.step = Step::writingDatabase; });

    CrossTreeMoves crossed;
    std::vector<OldAssetRecord> vanished;
    for (const OldAssetRecord& old : tree->oldMap)
        if (!outcome.found.contains(old.id) && !tree->keptAssetIds.contains(old.id)) vanished.push_back(old);
    if (!vanished.empty() || !outcome.pending.empty()) {
        auto outside = pool().read([&](Connection& db) { return outsideTree(*this, db, targetFolderId, !vanished.empty()); });
        if (!outside) return std::unexpected(std::move(outside.error()));
        if (!outside->folders.empty()) {
            if (!vanished.empty()) {
                crossed.out = scanner.findMovedOut(vanished, outside->folders, shouldStop);
                for (const MovedAsset& moved : crossed.out) {
                    outcome.found.insert(moved.id);
                    if (moved.byExpectedHash) outcome.adopted.insert(moved.id);
                }
            }
            auto in = pool().read([&](Connection& db) {
                std::vector<std::pair<size_t, MovedAsset>> comeIn;
                QSet<int64_t> taken;
                // The same name first, then the files' order; one file to one asset.
                std::vector<std::vector<OldAssetRecord>> elsewhere(outcome.pending.size());
                for (size_t i = 0; i < outcome.pending.size(); ++i)
                    elsewhere[i] = missingElsewhere(db, *outside, outcome.pending[i].fileHash);
                std::vector<bool> placed(outcome.pending.size(), false);
                for (const bool sameNameOnly : {true, false})
                    for (size_t i = 0; i < outcome.pending.size(); ++i) {
                        const PendingAsset& file = outcome.pending[i];
                        if (placed[i]) continue;
                        for (const OldAssetRecord& old : elsewhere[i]) {
                            if (taken.contains(old.id) || (sameNameOnly && old.fileName != file.fileName)) continue;
                            taken.insert(old.id);
                            placed[i] = true;
                            comeIn.push_back({i, MovedAsset{old.id, old.folderId, old.fileName, file.folderId, file.fileName,
                                                            file.fast.ucsParsed}});
                            break;
                        }
                    }
                return comeIn;
            });
            if (!in) return std::unexpected(std::move(in.error()));
            crossed.in = std::move(*in);
        }
        if (shouldStop()) return {};
    }
    QSet<size_t> pendingMovedIn;
    for (const auto& [index, moved] : crossed.in) pendingMovedIn.insert(index);

    const QSet<int64_t> found = outcome.found | tree->keptAssetIds;
    auto written = pool().write([&](Connection& db) {
        // A file found through the fingerprint our interrupted write expected: the row takes it.
        for (const int64_t id : outcome.adopted)
            AssetStore::adoptNotedFingerprint(db, id);
        for (const int64_t id : tree->notedAssetIds)
            if (!tree->keptAssetIds.contains(id)) PendingWriteStore::removeOfAsset(db, id);
        // Before the folder rows go: a moved asset's link may still point into a vanished folder.
        for (const MovedAsset& moved : outcome.moved) followMovedFile(moved, db);
        for (const MovedAsset& moved : crossed.out) followMovedFile(moved, db);
        for (const auto& [index, moved] : crossed.in) {
            // Another scan may have dropped that asset since it was found: the file is then new.
            if (!FolderStore::hasLink(db, moved.fromFolderId, moved.id)) {
                pendingMovedIn.remove(index);
                continue;
            }
            followMovedFile(moved, db);
        }
        for (const ChangedAsset& changed : outcome.changed) refreshChangedFile(changed, db);
        for (const OldAssetRecord& old : tree->oldMap)
            if (!found.contains(old.id)) deleteFileWithVectors(old.id, db);
        for (const int64_t id : FolderStore::subtreeIds(db, targetFolderId))
            if (id != targetFolderId && !tree->validFolderIDs.contains(id)) FolderStore::remove(db, id);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (size_t i = 0; i < outcome.pending.size(); ++i) {
            if (pendingMovedIn.contains(i)) continue;
            const PendingAsset& pending = outcome.pending[i];
            AudioAsset asset = newAssetRecord(pending.fast, pending.fileName, pending.fileHash, now);
            AssetStore::insert(db, asset);
            FolderStore::insertLink(db, pending.folderId, *asset.id);
            syncFTS(asset, {}, db);
        }
    });
    if (!written) return std::unexpected(std::move(written.error()));

    const auto end = [this, job] {
        updateScanProgress(job, [](LibraryJobProgress& p) { p = {}; });
        renewDatabaseChangedTrigger();
        notifyFolderTreeChanged();
        (void)syncOptions();
    };
    // Posted, not awaited, so a worker never waits for a GUI thread that may be quitting: a
    // caller's continuation on the GUI thread is posted after it and sees the new state.
    if (isGuiThread()) end();
    else onGui(end);
    return {};
}

} // namespace vessa
