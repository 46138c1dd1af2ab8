#include "Features/Sidebar/FolderViewModel.h"

#include <QCoreApplication>
#include <QPointer>
#include <QtConcurrent>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <unordered_set>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include "DataModels/RecordCoding.h"
#include "Extensions/Bookmark.h"
#include "Extensions/Diagnostics.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Helper/SystemAlert.h"

namespace vessa {

namespace {

// Each asset's links in asset order (the covering index serves it), so that the count of every
// folder and of everything below it is one pass up the parent links per asset.
constexpr const char* linksSql = "SELECT audioAssetId, folderId FROM folderAsset ORDER BY audioAssetId";

struct ReadResult {
    std::vector<Folder> rows;
    std::unordered_map<int64_t, int64_t> counts;
    SmartGroupCounts smart;
    std::unordered_set<int64_t> unavailable;
};

ReadResult readLibrary(Connection& db, const std::optional<QDateTime>& recentsSince,
                       const std::function<std::optional<QString>(const QByteArray&)>& resolve) {
    ReadResult out;
    out.rows = FolderTable::fetchAll(db, "ORDER BY sortOrder ASC");
    {
        // Different assets at or below each folder: every asset climbs from each of its folders
        // and stops at a folder it already reached, so an asset counts once per ancestor, shared
        // ancestry costs nothing twice, and a cyclic legacy tree still ends.
        std::unordered_map<int64_t, std::size_t> indexOf;
        indexOf.reserve(out.rows.size());
        for (std::size_t i = 0; i < out.rows.size(); ++i)
            if (out.rows[i].id) indexOf.emplace(*out.rows[i].id, i);
        constexpr std::size_t none = std::size_t(-1);
        std::vector<std::size_t> parent(out.rows.size(), none);
        for (std::size_t i = 0; i < out.rows.size(); ++i)
            if (const auto& p = out.rows[i].parentId)
                if (const auto hit = indexOf.find(*p); hit != indexOf.end()) parent[i] = hit->second;
        std::vector<int64_t> reachedBy(out.rows.size(), std::numeric_limits<int64_t>::min());
        std::vector<int64_t> counts(out.rows.size(), 0);
        auto statement = db.cached(linksSql);
        while (statement->step()) {
            const Row row = statement->row();
            const int64_t asset = row.int64At(0);
            const auto start = indexOf.find(row.int64At(1));
            if (start == indexOf.end()) continue;
            for (std::size_t i = start->second; i != none && reachedBy[i] != asset; i = parent[i]) {
                reachedBy[i] = asset;
                ++counts[i];
            }
        }
        for (std::size_t i = 0; i < out.rows.size(); ++i)
            if (out.rows[i].id) out.counts[*out.rows[i].id] = counts[i];
    }
    {
        // One scan of the assets for every group but the untagged one.
        auto statement = db.cached("SELECT COUNT(*), TOTAL(assetType = 1), TOTAL(assetType = 2), TOTAL(isFavorite = 1),"
                                   " TOTAL(assetType = 0), TOTAL(assetType = 1 AND ucsCatID IS NULL),"
                                   " TOTAL(? IS NOT NULL AND dateAdded >= ?) FROM audioAsset");
        std::optional<std::string> since;
        if (recentsSince) since = databaseDateText(*recentsSince);
        statement->bindAll(since, since);
        if (statement->step()) {
            const Row row = statement->row();
            out.smart.all = row.int64At(0);
            out.smart.sfx = row.int64At(1);
            out.smart.music = row.int64At(2);
            out.smart.favorites = row.int64At(3);
            out.smart.unknownType = row.int64At(4);
            out.smart.unassignedUCS = row.int64At(5);
            out.smart.recents = row.int64At(6);
        }
    }
    out.smart.untagged =
        db.scalarInt("SELECT COUNT(*) FROM audioAsset WHERE id NOT IN (SELECT audioAssetId FROM audioAssetTag)").value_or(0);
    for (const Folder& folder : out.rows) {
        if (folder.parentId || folder.type != FolderType::local || !folder.id) continue;
        std::optional<QString> directory;
        if (folder.bookmarkData) {
            // A corrupt bookmark only marks the root unavailable.
            try {
                directory = resolve(*folder.bookmarkData);
            } catch (const std::exception& error) {
                diag::warning(std::string("Folder bookmark could not be resolved: ") + error.what());
            }
        }
        if (!directory) out.unavailable.insert(*folder.id);
    }
    return out;
}

// Builds the two trees from the roots. A visited set keeps a corrupt parent chain from looping;
// rows whose parent does not exist are never reached.
FolderViewModel::LoadedTrees buildTrees(ReadResult read) {
    FolderViewModel::LoadedTrees out;
    out.counts = read.smart;
    std::unordered_map<int64_t, std::vector<const Folder*>> childrenOf;
    std::vector<const Folder*> collectionRoots, localRoots;
    for (const Folder& row : read.rows) {
        if (!row.id) continue;
        if (!row.parentId) (row.type == FolderType::collection ? collectionRoots : localRoots).push_back(&row);
        else childrenOf[*row.parentId].push_back(&row);
    }
    for (auto& [parent, list] : childrenOf)
        std::stable_sort(list.begin(), list.end(),
                         [](const Folder* a, const Folder* b) { return a->sortOrder < b->sortOrder; });
    std::unordered_set<int64_t> visited;
    auto build = [&](auto&& self, const Folder& row) -> SidebarFolderItem {
        SidebarFolderItem item;
        item.id = *row.id;
        item.parentId = row.parentId;
        item.name = row.name;
        item.icon = row.icon;
        item.type = row.type;
        item.isFavorite = row.isFavorite;
        item.sortOrder = row.sortOrder;
        item.isUnavailable = !row.parentId && read.unavailable.contains(item.id);
        const auto count = read.counts.find(item.id);
        item.count = count == read.counts.end() ? 0 : count->second;
        out.foldedNames.emplace(item.id, FolderViewModel::foldedForFilter(item.name));
        if (const auto kids = childrenOf.find(item.id); kids != childrenOf.end()) {
            std::vector<SidebarFolderItem> children;
            for (const Folder* child : kids->second)
                if (visited.insert(*child->id).second) children.push_back(self(self, *child));
            if (!children.empty()) item.children = std::move(children);
        }
        return item;
    };
    for (const Folder* root : collectionRoots)
        if (visited.insert(*root->id).second) out.collections.push_back(build(build, *root));
    for (const Folder* root : localRoots)
        if (visited.insert(*root->id).second) out.locals.push_back(build(build, *root));
    return out;
}

// The filter over one rebuild: each folder's "it or something below it matches", marked
// bottom-up once, so that flattening is one pass.
class FilterPass {
public:
    FilterPass(const std::unordered_map<qint64, QString>& folded, std::optional<QString> query)
        : folded_(folded), query_(std::move(query)) {}

    bool active() const { return query_.has_value(); }
    bool ownNameMatches(const SidebarFolderItem& node) const {
        if (!query_) return true;
        const auto name = folded_.find(node.id);
        const QString& text = name != folded_.end() ? name->second : node.name;
        return text.contains(*query_);
    }
    void mark(const std::vector<SidebarFolderItem>& nodes) {
        if (!query_) return;
        subtree_.reserve(folded_.size());
        for (const auto& node : nodes) markNode(node);
    }
    bool subtreeMatches(qint64 id) const { return !query_ || subtree_.contains(id); }
    bool hasVisibleChildren(const SidebarFolderItem& node) const {
        if (!node.children) return false;
        if (!query_) return true;
        return std::any_of(node.children->begin(), node.children->end(),
                           [&](const SidebarFolderItem& child) { return subtreeMatches(child.id); });
    }

private:
    bool markNode(const SidebarFolderItem& node) {
        bool any = false;
        if (node.children)
            for (const auto& child : *node.children) any = markNode(child) || any;
        if (any || ownNameMatches(node)) {
            subtree_.insert(node.id);
            return true;
        }
        return false;
    }

    const std::unordered_map<qint64, QString>& folded_;
    std::optional<QString> query_;
    std::unordered_set<qint64> subtree_;
};

FlatSidebarFolderItem rowOf(const SidebarFolderItem& node, int level, bool hasChildren) {
    return {node.id,       node.parentId,  node.name,      node.icon, node.type, node.isFavorite,
            level,         node.sortOrder, node.isUnavailable, hasChildren, node.count};
}

void flatten(const std::vector<SidebarFolderItem>& nodes, int level, const FilterPass& filter,
             const QSet<qint64>& expanded, std::vector<FlatSidebarFolderItem>& out) {
    for (const auto& node : nodes) {
        if (!filter.subtreeMatches(node.id)) continue;
        out.push_back(rowOf(node, level, filter.hasVisibleChildren(node)));
        if (node.children && (filter.active() || expanded.contains(node.id)))
            flatten(*node.children, level + 1, filter, expanded, out);
    }
}

void flattenStarred(const std::vector<SidebarFolderItem>& nodes, const FilterPass& filter,
                    std::vector<FlatSidebarFolderItem>& out) {
    for (const auto& node : nodes) {
        if (node.isFavorite && filter.ownNameMatches(node)) out.push_back(rowOf(node, 0, false));
        if (node.children) flattenStarred(*node.children, filter, out);
    }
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

    QtConcurrent::run([pool, resolve, since]() -> Result<LoadedTrees> {
        auto read = pool->read([&](Connection& db) { return readLibrary(db, since, resolve); });
        if (!read) return std::unexpected(read.error());
        return buildTrees(std::move(*read));
    }).then(this, [this, generation](Result<LoadedTrees> result) { applyReload(generation, std::move(result)); });
}

void FolderViewModel::applyReload(quint64 generation, Result<LoadedTrees> result) {
    reloadRunning_ = false;
    if (generation > appliedGeneration_) {
        appliedGeneration_ = generation;
        if (result) {
            rawCollectionFolders_ = std::move(result->collections);
            rawLocalFolders_ = std::move(result->locals);
            foldedNames_ = std::move(result->foldedNames);
            smartCounts_ = result->counts;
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
    std::optional<QString> query;
    if (auto active = activeFolderNameFilter()) query = foldedForFilter(*active);
    FilterPass filter(foldedNames_, query);
    filter.mark(rawCollectionFolders_);
    filter.mark(rawLocalFolders_);

    std::vector<FlatSidebarFolderItem> collections, locals;
    flatten(rawCollectionFolders_, 0, filter, expandedIds_, collections);
    if (showStarredOnly_) flattenStarred(rawLocalFolders_, filter, locals);
    else flatten(rawLocalFolders_, 0, filter, expandedIds_, locals);
    flatCollectionFolders_ = std::move(collections);
    flatLocalFolders_ = std::move(locals);
    emit flatFoldersChanged();
}

void FolderViewModel::toggleExpansion(qint64 folderId) {
    if (!expandedIds_.remove(folderId)) expandedIds_.insert(folderId);
    emit expandedIdsChanged();
    recalculateFlatFolders();
}

QFuture<void> FolderViewModel::toggleFavorite(qint64 folderId) {
    return hub_.pool()
        .asyncWrite([folderId](Connection& db) {
            db.run("UPDATE folder SET isFavorite = NOT isFavorite WHERE id = ?", static_cast<int64_t>(folderId));
        })
        .then(this, [this](Result<void> result) {
            if (result) renewFolderChangedTrigger();
            else
                showSystemAlert(QCoreApplication::translate("FolderViewModel", "Failed to Update Folder"),
                                AlertStyle::critical, unexpected(result.error()));
        });
}

QFuture<std::optional<PhysicalURL>> FolderViewModel::resolveFolderURL(qint64 folderId) {
    LibraryManager* hub = &hub_;
    return hub_.pool()
        .asyncRead([hub, folderId](Connection& db) { return hub->resolvePhysicalURL(folderId, db); })
        .then(this, [](Result<std::optional<PhysicalURL>> result) -> std::optional<PhysicalURL> {
            if (result) return *result;
            diag::failure("Failed to resolve the folder's location: " + result.error().description());
            return std::nullopt;
        });
}

} // namespace vessa
