#include "Features/Sidebar/FolderViewModel.h"

#include <QCoreApplication>
#include <QPointer>
#include <QtConcurrent>

#include <QStringMatcher>

#include <algorithm>
#include <limits>
#include <memory>
#include <unordered_map>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include "DataModels/AssetStore.h"
#include "DataModels/FolderBookmarks.h"
#include "DataModels/FolderStore.h"
#include "DataModels/RecordCoding.h"
#include "Extensions/Bookmark.h"
#include "Extensions/Diagnostics.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Helper/MainThread.h"
#include "Services/Helper/SystemAlert.h"

namespace vessa {

namespace {

constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

struct ReadResult {
    // Every folder row as a node without count or children, in sortOrder, then the database's
    // order; isUnavailable is set on the local roots.
    std::vector<SidebarFolderItem> rows;
    // Row index of each row's parent; none for a root and for a parent that does not exist.
    std::vector<std::uint32_t> parent;
    // Different assets at or below each row.
    std::vector<std::int64_t> counts;
    SmartGroupCounts smart;
    // Each local root's directory, or where its bookmark says it was when it is missing.
    std::vector<RootAvailabilityWatch::Root> roots;
};

// The bookmark comes only for a local root, the one row whose location is checked.
std::vector<SidebarFolderItem> readFolders(Connection& db, std::vector<std::optional<QByteArray>>& rootBookmarks) {
    std::vector<FolderStore::ListedRow> listed = FolderStore::listedRows(db);
    std::vector<SidebarFolderItem> rows;
    rows.reserve(listed.size());
    rootBookmarks.reserve(listed.size());
    for (FolderStore::ListedRow& row : listed) {
        SidebarFolderItem folder;
        folder.id = row.id;
        folder.parentId = row.parentId;
        folder.name = std::move(row.name);
        folder.icon = std::move(row.icon);
        const auto type = folderTypeFromValue(row.type);
        if (!type) raise(VessaError::decode("folder " + std::to_string(folder.id) + ": " + std::to_string(row.type) +
                                            " is not a folder type."));
        folder.type = *type;
        folder.isFavorite = row.isFavorite;
        folder.sortOrder = row.sortOrder;
        rootBookmarks.push_back(std::move(row.rootBookmark));
        rows.push_back(std::move(folder));
    }
    return rows;
}

// Folder ids to row indexes: a table when the ids are compact (the usual case for an integer
// primary key), else a hash map. The link scan asks once per link.
class FolderIndex {
public:
    explicit FolderIndex(const std::vector<SidebarFolderItem>& rows) {
        if (rows.empty()) return;
        const auto [low, high] = std::minmax_element(rows.begin(), rows.end(),
                                                     [](const SidebarFolderItem& a, const SidebarFolderItem& b) { return a.id < b.id; });
        low_ = low->id;
        const std::uint64_t span = std::uint64_t(high->id) - std::uint64_t(low->id) + 1;
        if (span <= 4 * rows.size() + 1024) {
            table_.assign(span, none);
            for (std::uint32_t i = 0; i < rows.size(); ++i) table_[std::size_t(rows[i].id - low_)] = i;
        } else {
            map_.reserve(rows.size());
            for (std::uint32_t i = 0; i < rows.size(); ++i) map_.emplace(rows[i].id, i);
        }
    }
    std::uint32_t find(std::int64_t id) const {
        if (!table_.empty()) {
            if (id < low_ || std::uint64_t(id - low_) >= table_.size()) return none;
            return table_[std::size_t(id - low_)];
        }
        const auto hit = map_.find(id);
        return hit == map_.end() ? none : hit->second;
    }

private:
    std::int64_t low_ = 0;
    std::vector<std::uint32_t> table_;
    std::unordered_map<std::int64_t, std::uint32_t> map_;
};

// Different assets at or below every folder, in one pass over the links in asset order (the
// covering index serves it): each asset climbs from each of its folders and stops at a folder it
// already reached, so an asset counts once per ancestor, shared ancestry costs nothing twice, and
// a cyclic legacy tree still ends.
std::vector<std::int64_t> countAssets(Connection& db, const std::vector<std::uint32_t>& parent, const FolderIndex& index) {
    std::vector<std::int64_t> counts(parent.size(), 0);
    std::vector<std::int64_t> reachedBy(parent.size(), std::numeric_limits<std::int64_t>::min());
    FolderStore::forEachLinkByAsset(db, [&](std::int64_t asset, std::int64_t folderId) {
        for (std::uint32_t i = index.find(folderId); i != none && reachedBy[i] != asset; i = parent[i]) {
            reachedBy[i] = asset;
            ++counts[i];
        }
    });
    return counts;
}

// The smart groups from the indexes where they serve (types, date added, tag links) and one scan
// of the assets for the two conditions no index holds.
SmartGroupCounts countSmartGroups(Connection& db, const std::optional<QDateTime>& recentsSince) {
    const AssetStore::GroupCounts c =
        AssetStore::groupCounts(db, recentsSince ? std::optional(databaseDateText(*recentsSince)) : std::nullopt);
    // The tagged assets are usually the fewer: they are counted and taken from all.
    return SmartGroupCounts{c.all, c.sfx, c.music, c.recents, c.favorites, c.all - c.tagged, c.unknownType, c.unassignedUCS};
}

ReadResult readLibrary(Connection& db, const std::optional<QDateTime>& recentsSince,
                       const std::function<std::optional<QString>(const QByteArray&)>& resolve) {
    ReadResult out;
    std::vector<std::optional<QByteArray>> bookmarks;
    out.rows = readFolders(db, bookmarks);
    const FolderIndex index(out.rows);
    out.parent.assign(out.rows.size(), none);
    for (std::size_t i = 0; i < out.rows.size(); ++i)
        if (const auto& p = out.rows[i].parentId) out.parent[i] = index.find(*p);
    out.counts = countAssets(db, out.parent, index);
    out.smart = countSmartGroups(db, recentsSince);
    for (std::size_t i = 0; i < out.rows.size(); ++i) {
        SidebarFolderItem& folder = out.rows[i];
        if (folder.parentId || folder.type != FolderType::local) continue;
        std::optional<QString> directory;
        if (bookmarks[i]) {
            // A corrupt bookmark only marks the root unavailable.
            try {
                directory = resolve(*bookmarks[i]);
            } catch (const std::exception& error) {
                diag::warning(std::string("Folder bookmark could not be resolved: ") + error.what());
            }
        }
        folder.isUnavailable = !directory;
        std::optional<QString> where = directory;
        if (!where && bookmarks[i]) where = bookmarkedPath(*bookmarks[i]);
        out.roots.push_back({folder.id, where.value_or(QString()), directory.has_value()});
    }
    return out;
}

// Builds the two trees from the roots, with their preorder for the filter. The rows come in
// sortOrder (equal values in the database's order), so each child list, filled in that order, is
// already the stable sort by sortOrder. A visited mark keeps a corrupt parent chain from looping;
// rows whose parent does not exist are never reached.
FolderViewModel::LoadedTrees buildTrees(ReadResult read) {
    FolderViewModel::LoadedTrees out;
    out.counts = read.smart;
    out.roots = std::move(read.roots);
    const std::size_t n = read.rows.size();
    // Child lists as one array: the children of row p are kids[first[p] .. first[p + 1]).
    std::vector<std::uint32_t> first(n + 1, 0), kids(n);
    std::vector<std::uint32_t> collectionRoots, localRoots;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!read.rows[i].parentId) (read.rows[i].type == FolderType::collection ? collectionRoots : localRoots).push_back(i);
        else if (read.parent[i] != none) ++first[read.parent[i] + 1];
    }
    for (std::size_t p = 0; p < n; ++p) first[p + 1] += first[p];
    {
        std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
        for (std::uint32_t i = 0; i < n; ++i)
            if (read.rows[i].parentId && read.parent[i] != none) kids[fill[read.parent[i]]++] = i;
    }
    std::vector<char> visited(n, 0);
    auto build = [&](auto&& self, std::uint32_t i, std::int32_t parentAt, FolderViewModel::TreeOrder& order) -> SidebarFolderItem {
        SidebarFolderItem item = std::move(read.rows[i]);
        const std::size_t at = order.folded.size();
        order.folded.push_back(FolderViewModel::foldedForFilter(item.name));
        order.parent.push_back(parentAt);
        order.extent.push_back(1);
        item.count = read.counts[i];
        if (first[i] != first[i + 1]) {
            std::vector<SidebarFolderItem> children;
            children.reserve(first[i + 1] - first[i]);
            for (std::uint32_t k = first[i]; k < first[i + 1]; ++k)
                if (!visited[kids[k]]) {
                    visited[kids[k]] = 1;
                    children.push_back(self(self, kids[k], std::int32_t(at), order));
                }
            if (!children.empty()) item.children = std::move(children);
        }
        order.extent[at] = std::uint32_t(order.folded.size() - at);
        return item;
    };
    for (std::uint32_t root : collectionRoots)
        if (!visited[root]) {
            visited[root] = 1;
            out.collections.push_back(build(build, root, -1, out.collectionOrder));
        }
    for (std::uint32_t root : localRoots)
        if (!visited[root]) {
            visited[root] = 1;
            out.locals.push_back(build(build, root, -1, out.localOrder));
        }
    return out;
}

// The filter over one tree for one rebuild: whether each node's own name matches, whether it or
// anything below it does, and whether one of its children does, marked bottom-up in one sweep
// over the preorder (children come after their parent), so that flattening is one pass.
class FilterPass {
public:
    FilterPass(const FolderViewModel::TreeOrder& order, const std::optional<QStringMatcher>& query) : order_(order) {
        if (!query) return;
        active_ = true;
        const std::size_t n = order.folded.size();
        flags_.assign(n, 0);
        for (std::size_t i = 0; i < n; ++i)
            if (query->indexIn(order.folded[i]) >= 0) flags_[i] = own;
        for (std::size_t i = n; i-- > 0;) {
            if (!flags_[i]) continue;
            flags_[i] |= subtree;
            ++listed_;
            if (order.parent[i] >= 0) flags_[std::size_t(order.parent[i])] |= childMatches;
        }
    }

    bool active() const { return active_; }
    const FolderViewModel::TreeOrder& order() const { return order_; }
    // How many rows a filtered flatten lists.
    std::size_t listed() const { return listed_; }
    bool ownNameMatches(std::size_t at) const { return !active_ || (flags_[at] & own); }
    bool subtreeMatches(std::size_t at) const { return !active_ || (flags_[at] & subtree); }
    bool hasVisibleChildren(const SidebarFolderItem& node, std::size_t at) const {
        return node.children && (!active_ || (flags_[at] & childMatches));
    }

private:
    static constexpr std::uint8_t own = 1, subtree = 2, childMatches = 4;
    const FolderViewModel::TreeOrder& order_;
    bool active_ = false;
    std::vector<std::uint8_t> flags_;
    std::size_t listed_ = 0;
};

FlatSidebarFolderItem rowOf(const SidebarFolderItem& node, int level, bool hasChildren) {
    return {node.id,       node.parentId,  node.name,      node.icon, node.type, node.isFavorite,
            level,         node.sortOrder, node.isUnavailable, hasChildren, node.count};
}

// `at` walks the preorder along with the nodes; a left-out or closed subtree is stepped over.
void flatten(const std::vector<SidebarFolderItem>& nodes, int level, std::size_t& at, const FilterPass& filter,
             const QSet<qint64>& expanded, std::vector<FlatSidebarFolderItem>& out) {
    for (const auto& node : nodes) {
        const std::size_t here = at++;
        if (filter.subtreeMatches(here)) {
            out.push_back(rowOf(node, level, filter.hasVisibleChildren(node, here)));
            if (node.children && (filter.active() || expanded.contains(node.id)))
                flatten(*node.children, level + 1, at, filter, expanded, out);
        }
        at = here + filter.order().extent[here];
    }
}

void flattenStarred(const std::vector<SidebarFolderItem>& nodes, std::size_t& at, const FilterPass& filter,
                    std::vector<FlatSidebarFolderItem>& out) {
    for (const auto& node : nodes) {
        if (node.isFavorite && filter.ownNameMatches(at)) out.push_back(rowOf(node, 0, false));
        ++at;
        if (node.children) flattenStarred(*node.children, at, filter, out);
    }
}

std::vector<FlatSidebarFolderItem> flattened(const std::vector<SidebarFolderItem>& roots, const FilterPass& filter,
                                             const QSet<qint64>& expanded) {
    std::vector<FlatSidebarFolderItem> rows;
    if (filter.active()) rows.reserve(filter.listed());
    std::size_t at = 0;
    flatten(roots, 0, at, filter, expanded, rows);
    return rows;
}

QString unexpected(const VessaError& error) {
    return QCoreApplication::translate("FolderViewModel", "An unexpected error occurred: ") +
           QString::fromStdString(error.description());
}

} // namespace

QString FolderViewModel::foldedForFilter(const QString& text) {
    bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) return text.toLower();
    // One transliterator per thread: creating it is costly and it is not thread-safe.
    thread_local std::unique_ptr<icu::Transliterator> stripMarks = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(
            "NFD; [:Nonspacing Mark:] Remove; NFC", UTRANS_FORWARD, status));
        return U_SUCCESS(status) ? std::move(t) : nullptr;
    }();
    icu::UnicodeString unicode(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
    if (stripMarks) stripMarks->transliterate(unicode);
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    return QString(reinterpret_cast<const QChar*>(unicode.getBuffer()), unicode.length());
}

FolderViewModel::FolderViewModel(LibraryManager& hub, FolderViewModelSeams seams, QObject* parent)
    : FolderTreeSource(parent), hub_(hub), seams_(std::move(seams)) {
    filterDebounce_.setSingleShot(true);
    filterDebounce_.setInterval(200);
    connect(&filterDebounce_, &QTimer::timeout, this, &FolderViewModel::recalculateFlatFolders);
    connect(&hub_, &LibraryManager::folderTreeChangeRequested, this, &FolderViewModel::renewFolderChangedTrigger);
    // A drive that comes back (or goes) changes the red roots and where the results' files are.
    connect(&rootWatch_, &RootAvailabilityWatch::availabilityChanged, this, [this] {
        diag::info("📂 A library folder came online or went offline; reloading");
        hub_.renewDatabaseChangedTrigger();
        renewFolderChangedTrigger();
    });
    // The initial trigger value reloads too, on the next turn of the event loop.
    QMetaObject::invokeMethod(this, &FolderViewModel::fetchFolders, Qt::QueuedConnection);
}

FolderViewModel::~FolderViewModel() = default;

FolderViewModel& FolderViewModel::shared() {
    static FolderViewModel* model = new FolderViewModel(LibraryManager::shared());
    return *model;
}

void FolderViewModel::setFolderNameFilter(const QString& text) {
    if (text == folderNameFilter_) return;
    folderNameFilter_ = text;
    emit folderNameFilterChanged();
    const QString trimmed = text.trimmed();
    if (trimmed == lastTrimmedFilter_) return;
    lastTrimmedFilter_ = trimmed;
    filterDebounce_.start();
}

void FolderViewModel::setShowStarredOnly(bool value) {
    showStarredOnly_ = value;
    emit showStarredOnlyChanged();
    recalculateFlatFolders();
}

void FolderViewModel::setFolderChangedTrigger(const QUuid& value) {
    folderChangedTrigger_ = value;
    emit folderChangedTriggerChanged();
    fetchFolders();
}

std::optional<QString> FolderViewModel::activeFolderNameFilter() const {
    const QString trimmed = folderNameFilter_.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

void FolderViewModel::fetchFolders() {
    if (reloadRunning_) {
        reloadPending_ = true;
        return;
    }
    reloadRunning_ = true;
    ++reloadReads_;
    const quint64 generation = ++generation_;
    ConnectionPool* pool = &hub_.pool();
    auto resolve = seams_.resolveBookmark;
    if (!resolve) resolve = [pool](const QByteArray& bookmark) { return resolveRegularURL(bookmark, *pool); };
    const QDateTime now = seams_.now ? seams_.now() : QDateTime::currentDateTime();
    std::optional<QDateTime> since;
    if (const QDateTime boundary = now.toLocalTime().addDays(-30); boundary.isValid()) since = boundary;

    // The read runs on the pool's own threads, which the pool waits for when it closes; the build
    // holds nothing but its rows. The model may be gone by the time either ends (a test tearing
    // down, a pane closed), so the result goes back through a guard checked on the GUI thread.
    QPointer<FolderViewModel> self(this);
    pool->asyncRead([since, resolve](Connection& db) { return readLibrary(db, since, resolve); })
        .then(QtFuture::Launch::Async, [self, generation](QFuture<Result<ReadResult>> done) {
            // Taken, not copied, out of the finished read.
            Result<ReadResult> read = done.takeResult();
            Result<LoadedTrees> trees = read ? Result<LoadedTrees>(buildTrees(std::move(*read)))
                                             : Result<LoadedTrees>(std::unexpected(read.error()));
            onGuiThread([self, generation, trees = std::move(trees)]() mutable {
                if (self) self->applyReload(generation, std::move(trees));
            });
        });
}

void FolderViewModel::applyReload(quint64 generation, Result<LoadedTrees> result) {
    reloadRunning_ = false;
    if (generation > appliedGeneration_) {
        appliedGeneration_ = generation;
        if (result) {
            rawCollectionFolders_ = std::move(result->collections);
            rawLocalFolders_ = std::move(result->locals);
            collectionOrder_ = std::move(result->collectionOrder);
            localOrder_ = std::move(result->localOrder);
            smartCounts_ = result->counts;
            rootWatch_.track(std::move(result->roots));
            emit smartCountsChanged();
            emit foldersChanged();
            recalculateFlatFolders();
        } else {
            showSystemAlert(QCoreApplication::translate("FolderViewModel", "Failed to Load Folders"),
                            AlertStyle::critical, unexpected(result.error()));
        }
    }
    if (reloadPending_) {
        reloadPending_ = false;
        fetchFolders();
    }
}

void FolderViewModel::recalculateFlatFolders() {
    std::optional<QStringMatcher> query;
    if (auto active = activeFolderNameFilter()) query.emplace(foldedForFilter(*active));
    const FilterPass collections(collectionOrder_, query);
    const FilterPass locals(localOrder_, query);
    flatCollectionFolders_ = flattened(rawCollectionFolders_, collections, expandedIds_);
    if (showStarredOnly_) {
        std::vector<FlatSidebarFolderItem> rows;
        std::size_t at = 0;
        flattenStarred(rawLocalFolders_, at, locals, rows);
        flatLocalFolders_ = std::move(rows);
    } else {
        flatLocalFolders_ = flattened(rawLocalFolders_, locals, expandedIds_);
    }
    emit flatFoldersChanged();
}

void FolderViewModel::toggleExpansion(qint64 folderId) {
    if (!expandedIds_.remove(folderId)) expandedIds_.insert(folderId);
    emit expandedIdsChanged();
    recalculateFlatFolders();
}

QFuture<void> FolderViewModel::toggleFavorite(qint64 folderId) {
    QPointer<FolderViewModel> self(this);
    return hub_.pool()
        .asyncWrite([folderId](Connection& db) {
            FolderStore::toggleFavorite(db, folderId);
        })
        .then([self](Result<void> result) {
            return onGuiThread([self, result] {
                if (!result)
                    showSystemAlert(QCoreApplication::translate("FolderViewModel", "Failed to Update Folder"),
                                    AlertStyle::critical, unexpected(result.error()));
                else if (self)
                    self->renewFolderChangedTrigger();
            });
        })
        .unwrap();
}

QFuture<std::optional<PhysicalURL>> FolderViewModel::resolveFolderURL(qint64 folderId) {
    LibraryManager* hub = &hub_;
    return hub_.pool()
        .asyncRead(hub->trackWorker([hub, folderId](Connection& db) { return hub->resolvePhysicalURL(folderId, db); }))
        .then([](Result<std::optional<PhysicalURL>> result) -> std::optional<PhysicalURL> {
            if (result) return *result;
            diag::failure("Failed to resolve the folder's location: " + result.error().description());
            return std::nullopt;
        });
}

} // namespace vessa
