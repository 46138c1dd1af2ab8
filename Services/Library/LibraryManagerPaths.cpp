// Where library folders and files lie on disk. Nothing stores a path: a tree is anchored by its
// root's bookmark, and everything below is the root's directory plus the names of the folders
// from the root down (and the file name). Names are read as rows, never as "/"-joined text, so
// each one is checked before it becomes part of a path: a restored or foreign database must not
// aim a trash or a copy outside the library.
#include "Services/Library/LibraryManager.h"

#include <climits>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include <QDir>
#include <QFileInfo>

#include "DataModels/AssetStore.h"
#include "DataModels/FolderStore.h"
#include "DataModels/IdList.h"
#include "Extensions/Diagnostics.h"
#include "Services/Database/ConnectionPool.h"

namespace vessa {

namespace {

// Deeper chains cannot be real directories (PATH_MAX is 4096): a cycle or a damaged table.
constexpr int maximumFolderDepth = FolderStore::maximumDepth;

// A name that may be joined into a path as one component.
bool isPlainName(const QString& name) {
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(QChar(0));
}

std::string describeName(const QString& name) {
    QString shown = name;
    shown.replace(QChar(0), QStringLiteral("\\0"));
    return "\"" + shown.toStdString() + "\"";
}

struct Chain {
    int64_t rootId = 0;
    std::optional<QByteArray> rootBookmark;
    QStringList namesBelowRoot; // from the root's child down to the folder itself
};

// The folder's chain of rows up to its root, or none (missing folder, dangling parent, a name
// that cannot be joined, too deep).
std::optional<Chain> readChain(int64_t folderId, Connection& db) {
    const FolderStore::Chain links = FolderStore::ancestorChain(db, folderId);
    if (links.folders.empty()) return std::nullopt;
    if (!links.reachesRoot) {
        if (links.cut)
            diag::warning("Folder " + std::to_string(folderId) + " lies more than " + std::to_string(maximumFolderDepth) +
                          " levels deep (a cycle in the folder table?); its path is not resolved");
        return std::nullopt;
    }
    Chain chain;
    chain.rootId = *links.folders.back().id;
    chain.rootBookmark = links.folders.back().bookmarkData;
    for (size_t i = links.folders.size() - 1; i-- > 0;) {
        const Folder& link = links.folders[i];
        if (!isPlainName(link.name)) {
            diag::warning("Folder " + std::to_string(*link.id) + " has the name " + describeName(link.name) +
                          ", which cannot be part of a path; its files are not resolved");
            return std::nullopt;
        }
        chain.namesBelowRoot.push_back(link.name);
    }
    return chain;
}

QString joinBelow(const QString& root, const QStringList& names) {
    if (names.isEmpty()) return root;
    QString path = root;
    if (!path.endsWith(u'/')) path += u'/';
    return path + names.join(u'/');
}

} // namespace

std::optional<PhysicalURL> LibraryManager::resolvePhysicalURL(int64_t folderId, Connection& db) const {
    const auto chain = readChain(folderId, db);
    if (!chain || !chain->rootBookmark) return std::nullopt;
    const auto root = resolveBookmark(*chain->rootBookmark);
    if (!root) return std::nullopt;
    return PhysicalURL{joinBelow(*root, chain->namesBelowRoot), *root};
}

Result<std::vector<AssetURL>> LibraryManager::resolveAssetURLs(const QSet<qint64>& ids) const {
    if (ids.isEmpty()) return std::vector<AssetURL>{};
    // One JSON array: a "?" per id fails past SQLite's 32,766 parameters.
    const std::string idArray = jsonIdArray(ids);
    return pool().read([&](Connection& db) {
        struct Located {
            int64_t id;
            QString fileName;
            int64_t folderId;
        };
        std::vector<Located> rows;
        for (AssetStore::Placed& place : AssetStore::localPlaces(db, idArray))
            rows.push_back({place.id, std::move(place.fileName), place.folderId});
        // Each distinct folder is walked, and each root bookmark resolved, once per call.
        std::unordered_map<int64_t, std::optional<QString>> directories;
        std::unordered_map<int64_t, std::optional<QString>> roots;
        std::vector<AssetURL> located;
        located.reserve(rows.size());
        for (const Located& row : rows) {
            auto directory = directories.find(row.folderId);
            if (directory == directories.end()) {
                std::optional<QString> path;
                if (auto chain = readChain(row.folderId, db); chain && chain->rootBookmark) {
                    auto root = roots.find(chain->rootId);
                    if (root == roots.end()) root = roots.emplace(chain->rootId, resolveBookmark(*chain->rootBookmark)).first;
                    if (root->second) path = joinBelow(*root->second, chain->namesBelowRoot);
                }
                directory = directories.emplace(row.folderId, std::move(path)).first;
            }
            if (!directory->second) continue;
            if (!isPlainName(row.fileName)) {
                diag::warning("Asset " + std::to_string(row.id) + " has the file name " + describeName(row.fileName) +
                              ", which cannot be part of a path; it is not resolved");
                continue;
            }
            located.push_back({row.id, joinBelow(*directory->second, {row.fileName})});
        }
        return located;
    });
}

namespace {

// The real path of the longest existing prefix of a clean absolute path, plus the rest.
QString resolvedForm(const QString& cleanPath) {
    QString prefix = cleanPath;
    QString rest;
    while (true) {
        const QByteArray bytes = QFile::encodeName(prefix);
        char buffer[PATH_MAX];
        if (::realpath(bytes.constData(), buffer)) {
            QString real = QFile::decodeName(buffer);
            if (rest.isEmpty()) return real;
            return (real.endsWith(u'/') ? real : real + u'/') + rest;
        }
        const qsizetype slash = prefix.lastIndexOf(u'/');
        if (slash <= 0) return cleanPath;
        rest = rest.isEmpty() ? prefix.mid(slash + 1) : prefix.mid(slash + 1) + u'/' + rest;
        prefix = prefix.left(slash);
    }
}

QString nfc(const QString& text) { return text.normalized(QString::NormalizationForm_C); }

} // namespace

std::optional<int64_t> LibraryManager::folderId(const QString& physicalPath, Connection& db) const {
    // The target: only "~" and "~/..." expand ("~user" is not ours to guess); it must then be
    // absolute, without NUL, and of a length a path can have.
    QString target = physicalPath;
    if (target == u"~") target = QDir::homePath();
    else if (target.startsWith(u"~/")) target = QDir::homePath() + target.mid(1);
    if (!target.startsWith(u'/') || target.contains(QChar(0)) || target.toUtf8().size() >= PATH_MAX) return std::nullopt;
    const QString targetClean = nfc(QDir::cleanPath(target));
    const QString targetResolved = nfc(resolvedForm(QDir::cleanPath(target)));

    struct Node {
        int64_t id;
        QString name;
        std::optional<QByteArray> bookmark;
    };
    std::vector<Node> roots;
    std::unordered_map<int64_t, std::vector<Node>> children;
    for (FolderStore::LocalNode& row : FolderStore::localNodes(db)) {
        Node node{row.id, std::move(row.name), std::move(row.bookmarkData)};
        if (!row.parentId) roots.push_back(std::move(node));
        else children[*row.parentId].push_back(std::move(node));
    }

    // First pass: exact and symlink-resolved matches over every candidate, depth first; the
    // case-insensitive test only when none matched, so that on a case-sensitive disk an earlier
    // "/x/Foo" row never answers for "/x/foo".
    struct Candidate {
        int64_t id;
        QString clean;
    };
    std::vector<Candidate> visited;
    std::unordered_set<int64_t> seen;
    for (const Node& root : roots) {
        if (!root.bookmark) continue;
        const auto rootPath = resolveBookmark(*root.bookmark);
        if (!rootPath) continue;
        struct Frame {
            int64_t id;
            QString path;
            int depth;
        };
        std::vector<Frame> stack{{root.id, QDir::cleanPath(*rootPath), 0}};
        while (!stack.empty()) {
            Frame frame = std::move(stack.back());
            stack.pop_back();
            if (!seen.insert(frame.id).second) continue;
            const QString clean = nfc(QDir::cleanPath(frame.path));
            if (clean == targetClean || nfc(resolvedForm(clean)) == targetResolved) return frame.id;
            visited.push_back({frame.id, clean});
            if (frame.depth >= maximumFolderDepth) {
                diag::warning("Folder " + std::to_string(frame.id) + " lies more than " +
                              std::to_string(maximumFolderDepth) + " levels deep; the lookup goes no deeper");
                continue;
            }
            auto kids = children.find(frame.id);
            if (kids == children.end()) continue;
            // Pushed in reverse, so siblings are visited in table order.
            for (auto child = kids->second.rbegin(); child != kids->second.rend(); ++child) {
                if (!isPlainName(child->name)) {
                    diag::warning("Folder " + std::to_string(child->id) + " has the name " + describeName(child->name) +
                                  ", which cannot be part of a path; the lookup skips it and its subfolders");
                    continue;
                }
                stack.push_back({child->id, frame.path + u'/' + child->name, frame.depth + 1});
            }
        }
    }
    for (const Candidate& candidate : visited)
        if (QString::compare(candidate.clean, targetClean, Qt::CaseInsensitive) == 0) return candidate.id;
    return std::nullopt;
}

} // namespace vessa
