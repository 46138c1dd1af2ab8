// POST /asset: brings one audio file into a local folder of the library. Everything that can be
// checked is checked before the file is placed; the placement never replaces anything; and until
// the asset exists, a failure undoes the placement. Once it exists, what is done stays done and
// later problems with tags or write-back become warnings or an error answer.
#include "Services/Search/LocalAPIServer.h"

#include "DataModels/APIAudioAsset.h"
#include "DataModels/AssetStore.h"
#include "DataModels/AudioAsset.h"
#include "DataModels/AudioTag.h"
#include "DataModels/TagStore.h"
#include "Extensions/Diagnostics.h"
#include "Extensions/FileOps.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Helper/MainThread.h"
#include "Services/Library/LibraryManager.h"
#include "Services/Metadata/BEXTFileCodec.h"
#include "Services/Metadata/MetadataFileWriter.h"
#include "Services/Metadata/SafeMetadataWrite.h"
#include "Services/Search/APIFormats.h"
#include "Services/Search/LocalAPIAwait.h"
#include "Services/Search/LocalAPIRoutes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace vessa {

namespace {

// "~" and "~/…" expand to the home folder; "~user" is not ours to guess.
QString expandedHome(const QString& path) {
    if (path == u"~") return QDir::homePath();
    if (path.startsWith(u"~/")) return QDir::homePath() + path.mid(1);
    return path;
}

// An absolute path without NUL that resolves, links followed, to a regular file. A FIFO, socket,
// device or directory is "not found": none of them can be imported, and a FIFO would block.
bool isRegularFileAt(const QString& path) {
    if (!path.startsWith(u'/') || path.contains(QChar(0))) return false;
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

QString lowerExtension(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.mid(dot + 1).toLower() : QString();
}

// The real path (links resolved, "." and ".." gone), or the cleaned path when it cannot be resolved.
QString realPath(const QString& path) {
    char buffer[PATH_MAX];
    if (::realpath(QFile::encodeName(path).constData(), buffer)) return QFile::decodeName(buffer);
    return QDir::cleanPath(path);
}

// Text fields of the request: a text replaces the value (trimmed; blank clears it); absent or
// null keeps what the import read from the file.
void overrideText(std::optional<QString>& field, const std::optional<QString>& given) {
    if (!given) return;
    const QString trimmed = given->trimmed();
    field = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

std::optional<FileIdentity> identityOf(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

// Where step 8 put the file, so that a failure before the asset exists can take it back.
struct Placement {
    enum class Kind { inPlace, copied, moved } kind = Kind::inPlace;
    QString source;
    QString destination;
    std::optional<FileIdentity> placed;

    // Removes our copy, or moves the file back without replacing anything. The text to add to
    // the error message when the file could not be moved back.
    std::string undo() const {
        if (kind == Kind::copied) {
            // Only our own copy: a file someone else put there since is left alone.
            const auto now = identityOf(destination);
            if (now && placed && now->device == placed->device && now->inode == placed->inode)
                QFile::remove(destination);
            return {};
        }
        if (kind == Kind::moved) {
            const auto back = FileOps::moveFile(destination, source);
            if (!back) {
                diag::failure("The imported file could not be moved back to " + source.toStdString() + ": " +
                              back.error().description());
                return " The file was left at " + destination.toStdString() + ".";
            }
        }
        return {};
    }
};

} // namespace

APIResponse LocalAPIServer::handleAddAsset(const APIRequest& request, RouteContext& context) {
    // 1. The body.
    const auto decoded = APIAddAssetRequest::decode(request.body);
    if (!decoded) return jsonErrorResponse("Invalid request format: " + decodingErrorMessage(decoded.error()), 400);
    const APIAddAssetRequest& r = *decoded;
    if (const auto problem = r.rangeProblem()) return jsonErrorResponse(*problem, 400);
    if (!services_.library) return jsonErrorResponse("The library is not available.", 500);
    LibraryManager& library = *services_.library;

    // 2–4. The file.
    const QString trimmedFile = r.filePath.trimmed();
    if (trimmedFile.isEmpty()) return jsonErrorResponse("Missing required JSON field or empty value: 'filePath'.", 400);
    const QString filePath = expandedHome(trimmedFile);
    if (!isRegularFileAt(filePath)) return jsonErrorResponse("Audio file not found at path: " + filePath.toStdString(), 404);

    // 5. The format.
    const QString extension = lowerExtension(filePath);
    const QSet<QString> supported = services_.supportedExtensions ? services_.supportedExtensions() : QSet<QString>();
    if (!supported.contains(extension)) {
        QStringList sorted(supported.begin(), supported.end());
        std::sort(sorted.begin(), sorted.end());
        return jsonErrorResponse("Unsupported audio format '." + extension.toStdString() +
                                     "'. Supported extensions: " + sorted.join(QStringLiteral(", ")).toStdString(),
                                 400);
    }

    // 6–7. The folder: a local library folder, named by its absolute path ("~" is not expanded).
    const QString folderPath = r.folderPath.trimmed();
    if (folderPath.isEmpty()) return jsonErrorResponse("Missing required JSON field or empty value: 'folderPath'.", 400);
    const auto notAFolder = [&] {
        return jsonErrorResponse("folderPath does not match any local folder that has been added to Vessa: " +
                                     folderPath.toStdString() + ". Note that collections are virtual and cannot be import targets.",
                                 404);
    };
    if (!folderPath.startsWith(u'/')) return notAFolder();
    struct Target {
        int64_t id;
        QString directory;
    };
    const auto target = services_.pool().read([&](Connection& db) -> std::optional<Target> {
        const auto id = library.folderId(folderPath, db);
        if (!id) return std::nullopt;
        const auto location = library.resolvePhysicalURL(*id, db);
        if (!location) return std::nullopt;
        return Target{*id, location->url};
    });
    if (!target) return jsonErrorResponse(target.error().description(), 500);
    if (!*target) return notAFolder();
    int64_t folderId = (*target)->id;
    const QString folderDirectory = (*target)->directory;

    // 9 (before placing, so that a bad value copies nothing). The asset type.
    std::optional<AssetType> assetType;
    if (r.assetType) {
        const QString value = r.assetType->trimmed().toLower();
        if (value == u"sfx") assetType = AssetType::sfx;
        else if (value == u"music") assetType = AssetType::music;
        else if (value == u"unknown") assetType = AssetType::unknown;
        else if (!value.isEmpty())
            return jsonErrorResponse("Invalid 'assetType' value: '" + value.toStdString() +
                                         "'. Expected \"sfx\", \"music\" or \"unknown\".",
                                     400);
    }
    if (context.expired()) return jsonErrorResponse(api::deadlineMessage, 500);

    // 8. Placing the file.
    Placement placement;
    QString importPath = filePath;
    const QString realFile = realPath(filePath);
    const QString realFolder = realPath(folderDirectory);
    const bool below = realFile == realFolder || realFile.startsWith(realFolder.endsWith(u'/') ? realFolder : realFolder + u'/');
    if (below) {
        // Imported where it lies. A file deeper down belongs to the folder row of its own directory,
        // the only link that leads back to the file.
        const QString ownDirectory = QFileInfo(realFile).absolutePath();
        if (ownDirectory != realFolder) {
            const auto own = services_.pool().read([&](Connection& db) { return library.folderId(ownDirectory, db); });
            if (!own) return jsonErrorResponse(own.error().description(), 500);
            if (!*own)
                return jsonErrorResponse("The file lies in a subfolder of the target folder that is not part of the library: " +
                                             ownDirectory.toStdString(),
                                         400);
            folderId = **own;
        }
    } else {
        const QString name = QFileInfo(filePath).fileName();
        const QString destination = QDir(folderDirectory).filePath(name);
        const auto taken = [&] {
            return jsonErrorResponse("A file named '" + name.toStdString() + "' already exists in the target folder.", 409);
        };
        if (identityOf(destination)) return taken();
        const bool move = r.move.value_or(false);
        const auto placed = move ? FileOps::moveFile(filePath, destination) : FileOps::copyFile(filePath, destination);
        if (!placed) {
            // A concurrent import of the same name won the no-replace rename.
            if (identityOf(destination)) return taken();
            return jsonErrorResponse(std::string("Failed to ") + (move ? "move" : "copy") +
                                         " the file into the target folder: " + placed.error().description(),
                                     500);
        }
        placement = {move ? Placement::Kind::moved : Placement::Kind::copied, filePath, destination, identityOf(destination)};
        importPath = destination;
    }

    // 10. The import, with the request's metadata applied before the insert.
    auto mutate = [r, assetType](AudioAsset& asset) {
#define VESSA_OVERRIDE_TEXT(type, name, ...) overrideText(asset.name, r.name);
        VESSA_ASSET_TAG_TEXT_FIELDS(VESSA_OVERRIDE_TEXT)
        VESSA_ASSET_UCS_FIELDS(VESSA_OVERRIDE_TEXT)
#undef VESSA_OVERRIDE_TEXT
        if (assetType) asset.assetType = *assetType;
        if (r.bpm) asset.bpm = *r.bpm;
        if (r.isFavorite) asset.isFavorite = *r.isFavorite;
    };
    // The hub's import belongs to the GUI thread (its continuations run there).
    QFuture<QFuture<Result<int64_t>>> started = onGuiThread(
        [&library, importPath, folderId, mutate] { return library.performSingleFileImport(importPath, folderId, true, true, mutate); });
    // Whether the asset exists decides what stays, so the import is always seen to its end; a
    // client whose deadline passed already has its answer.
    const RouteContext unbounded{std::stop_token(), std::chrono::steady_clock::now() + std::chrono::minutes(10)};
    const Result<int64_t> imported =
        api::awaitNested(started, unbounded).value_or(Result<int64_t>(std::unexpected(VessaError::cancelled())));
    if (!imported) {
        const VessaError& error = imported.error();
        const std::string leftAt = placement.undo();
        if (context.expired()) return jsonErrorResponse(api::deadlineMessage, 500);
        if (error.is(VessaError::Kind::duplicateAsset)) return jsonErrorResponse(error.description() + leftAt, 409);
        if (error.is(VessaError::Kind::unreadableAudioFile))
            return jsonErrorResponse("The audio file could not be read or parsed: " + QFileInfo(importPath).fileName().toStdString() + leftAt, 400);
        return jsonErrorResponse(error.description() + leftAt, 500);
    }
    const int64_t assetId = *imported;
    QStringList warnings;
    if (context.expired()) return jsonErrorResponse(api::deadlineMessage, 500);

    // 11. Tags: existing titles are linked, missing ones created, one at a time.
    std::vector<int64_t> tagIds;
    if (r.tags) {
        for (const QString& element : *r.tags) {
            const QString title = element.trimmed();
            if (title.isEmpty()) continue;
            if (context.expired()) return jsonErrorResponse(api::deadlineMessage, 500);
            const auto existing = services_.pool().read([&](Connection& db) { return TagStore::firstTitled(db, title); });
            if (!existing) return jsonErrorResponse(existing.error().description(), 500);
            if (*existing) {
                tagIds.push_back(*(*existing)->id);
                continue;
            }
            const auto created = [&]() -> Result<int64_t> {
                const auto color = autoGeneratedTagColor(context);
                if (!color) return std::unexpected(color.error());
                APITagStore* store = services_.tags;
                const auto id = api::awaitNested(onGuiThread([store, title, c = *color] { return store->createTag(title, c); }), context);
                if (!id) return std::unexpected(VessaError::cancelled(api::deadlineMessage));
                return *id;
            }();
            if (created) tagIds.push_back(*created);
            else if (context.expired()) return jsonErrorResponse(api::deadlineMessage, 500);
            else warnings.append("Failed to create tag '" + title + "': " + QString::fromStdString(created.error().description()));
        }
    }

    // 12. The links and the asset's full-text row, then the application's tag lists.
    if (!tagIds.empty()) {
        const auto linked = services_.pool().write([&](Connection& db) {
            for (const int64_t tagId : tagIds) {
                if (TagLinkStore::exists(db, assetId, tagId)) continue;
                AudioAssetTag link{assetId, tagId};
                TagLinkStore::insert(db, link);
            }
            const auto asset = AssetStore::fetchOne(db, assetId);
            if (!asset) return;
            LibraryManager::syncFTS(*asset, TagLinkStore::titlesOf(db, assetId), db);
        });
        if (!linked) return jsonErrorResponse(linked.error().description(), 500);
        if (APITagStore* store = services_.tags) {
            const auto refreshed = api::awaitWithin(onGuiThread([store] { return store->refreshAll(); }), context);
            if (refreshed && *refreshed) (void)api::awaitWithin(**refreshed, context);
        }
    }
    if (context.expired()) return jsonErrorResponse(api::deadlineMessage, 500);

    // 13. Write-back into the file; each failure is a warning. Each part is written all or nothing.
    if (r.writeToFile.value_or(false)) {
        const auto asset = services_.pool().read([&](Connection& db) { return AssetStore::fetchOne(db, assetId); });
        if (!asset) return jsonErrorResponse(asset.error().description(), 500);
        if (*asset) {
            UserFileIO& io = services_.fileIO ? *services_.fileIO : UserFileIO::system();
            const std::filesystem::path path(QFile::encodeName(importPath).toStdString());
            // Each part through the hub's noted write-back: the asset's new fingerprint is stored
            // with the replace, and a crash in between is settled at the next start.
            if (auto basic = library.writeMetadataIntoFile(assetId, **asset, path, {true, false}, io); !basic)
                warnings.append("Failed to write basic tags into the audio file: " + QString::fromStdString(basic.error().description()));
            if (MetadataFileWriter::ucsDescription(**asset)) {
                if (!SafeMetadataWrite::isBextDue(**asset, path))
                    warnings.append("Failed to write UCS BEXT chunk into the audio file: " +
                                    QString::fromStdString(BEXTFileCodec::notWAVError().description()));
                else if (auto bext = library.writeMetadataIntoFile(assetId, **asset, path, {false, true}, io); !bext)
                    warnings.append("Failed to write UCS BEXT chunk into the audio file: " + QString::fromStdString(bext.error().description()));
            }
        }
    }

    // 14–15. The stored asset.
    const auto stored = services_.pool().read([&](Connection& db) { return api::readAssetWithTags(db, assetId); });
    if (!stored) return jsonErrorResponse(stored.error().description(), 500);
    if (!*stored)
        return jsonErrorResponse("Asset was created (id: " + std::to_string(assetId) + ") but could not be re-read from the database.", 500);
    APIAudioAsset record = APIAudioAsset::from((*stored)->asset, (*stored)->tags);
    if (!warnings.isEmpty()) record.warnings = warnings;
    return APIResponse{201, api::encodePretty(api::toJson(record)), {}};
}

} // namespace vessa
