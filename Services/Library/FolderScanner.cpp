#include "Services/Library/FolderScanner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QObject>
#include <QStringDecoder>

#include "Extensions/Bookmark.h"
#include "Extensions/Diagnostics.h"
#include "Services/Metadata/FileFingerprint.h"
#include "Services/Metadata/UCSManager.h"
#include "Services/Preprocess/AudioLoader.h"

namespace vessa {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto progressInterval = std::chrono::milliseconds(100);

std::filesystem::path nativePath(const QString& path) { return fs::path(QFile::encodeName(path).toStdString()); }

// The name as text, or none when its bytes are not UTF-8 (such a name could not be stored in a
// row and turned back into the same path).
std::optional<QString> utf8Name(const std::string& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = decoder(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (decoder.hasError()) return std::nullopt;
    return name;
}

QString childPath(const QString& parent, const QString& name) {
    return parent == u"/" ? u'/' + name : parent + u'/' + name;
}

std::string printable(const std::string& bytes) {
    std::string shown;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f) shown += char(c);
        else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            shown += hex;
        }
    }
    return shown;
}

// Natural name order (numbers by value, letter case aside), the order of siblings in a scan.
class NaturalOrder {
public:
    NaturalOrder() {
        // Qt's collator compares code points in the C locale, numeric mode or not: natural order
        // needs a real locale.
        if (QLocale().language() == QLocale::C) collator_.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        collator_.setNumericMode(true);
        collator_.setCaseSensitivity(Qt::CaseInsensitive);
    }

    bool less(const QString& a, const QString& b) const {
        const int order = collator_.compare(a, b);
        return order != 0 ? order < 0 : a < b;
    }

    // Component by component, a directory before its contents: the order of a scan's entries.
    bool pathLess(const QString& a, const QString& b) const {
        const QStringList left = a.split(u'/'), right = b.split(u'/');
        for (qsizetype i = 0; i < std::min(left.size(), right.size()); ++i)
            if (left[i] != right[i]) return less(left[i], right[i]);
        return left.size() < right.size();
    }

private:
    QCollator collator_;
};

struct Listed {
    QString name;
    QString path;
    bool isDirectory = false;
};

class Walk {
public:
    Walk(const FolderScannerSeams& seams, const FolderScanner::StopTest& shouldStop, const FolderScanner::Progress& onEntries)
        : seams_(seams), shouldStop_(shouldStop), onEntries_(onEntries), lastProgress_(Clock::now()) {}

    // Lists one directory; false when its listing failed (what was read before is kept).
    bool list(const QString& directory, std::vector<Listed>& out) {
        const fs::path native = nativePath(directory);
        std::error_code error = seams_.listingError ? seams_.listingError(native) : std::error_code();
        if (error) {
            lastError_ = error;
            return false;
        }
        fs::directory_iterator it(native, fs::directory_options::none, error);
        for (; !error && it != fs::directory_iterator(); it.increment(error)) {
            if (stopped_ || (shouldStop_ && shouldStop_())) {
                stopped_ = true;
                return true;
            }
            const std::string bytes = it->path().filename().native();
            if (bytes.empty() || bytes.front() == '.') continue; // hidden, with its subtree
            ++entries_;
            reportEntries();
            const auto name = utf8Name(bytes);
            if (!name) {
                diag::warning("Skipping an entry whose name is not valid UTF-8: " + printable(bytes));
                continue;
            }
            std::error_code statusError;
            // The link itself, never its target: symbolic links are neither kept nor entered.
            const fs::file_status status = it->symlink_status(statusError);
            if (statusError) continue;
            const QString path = childPath(directory, *name);
            if (fs::is_directory(status)) {
                out.push_back({*name, path, true});
            } else if (fs::is_regular_file(status)) {
                const QString extension = QFileInfo(*name).suffix().toLower();
                if (seams_.isSupportedExtension(extension)) out.push_back({*name, path, false});
            }
        }
        if (error) {
            lastError_ = error;
            return false;
        }
        return true;
    }

    void sortSiblings(std::vector<Listed>& entries) {
        std::sort(entries.begin(), entries.end(), [this](const Listed& a, const Listed& b) { return order_.less(a.name, b.name); });
    }

    // Pre-order over sorted siblings: the order of comparing paths component by component.
    void descend(const QString& directory, std::vector<FileSystemNode>& nodes) {
        std::vector<Listed> entries;
        const bool listed = list(directory, entries);
        if (!listed) {
            diag::warning("Cannot list \"" + directory.toStdString() + "\" (" + lastError_.message() +
                          "): its folders and files are kept as they are");
            // descend() runs right after the directory's own node was appended.
            if (!nodes.empty() && nodes.back().path == directory) nodes.back().listingFailed = true;
        }
        if (stopped_) return;
        sortSiblings(entries);
        for (const Listed& entry : entries) {
            if (stopped_) return;
            FileSystemNode node;
            node.path = entry.path;
            node.parentPath = directory;
            node.isDirectory = entry.isDirectory;
            if (entry.isDirectory) node.fileSystemId = seams_.fileSystemId(entry.path);
            nodes.push_back(std::move(node));
            if (entry.isDirectory) descend(entry.path, nodes);
        }
    }

    bool stopped() const { return stopped_; }
    int64_t entries() const { return entries_; }
    const std::error_code& lastError() const { return lastError_; }

private:
    void reportEntries() {
        const auto now = Clock::now();
        if (now - lastProgress_ <= progressInterval) return;
        lastProgress_ = now;
        if (onEntries_) onEntries_(entries_);
    }

    const FolderScannerSeams& seams_;
    const FolderScanner::StopTest& shouldStop_;
    const FolderScanner::Progress& onEntries_;
    NaturalOrder order_;
    Clock::time_point lastProgress_;
    int64_t entries_ = 0;
    bool stopped_ = false;
    std::error_code lastError_;
};

} // namespace

FolderScanner::FolderScanner(FolderScannerSeams seams) : seams_(std::move(seams)) {
    if (!seams_.fileSystemId) seams_.fileSystemId = [](const QString& path) { return fileSystemID(path); };
    if (!seams_.fingerprint)
        seams_.fingerprint = [](const QString& path) { return FileFingerprint::generate(nativePath(path)); };
    if (!seams_.readMetadata) seams_.readMetadata = [](const QString& path) { return AudioLoader::loadFastMetadata(path); };
    if (!seams_.isSupportedExtension)
        seams_.isSupportedExtension = [](const QString& extension) {
            return AudioLoader::supportedAudioExtensions().contains(extension);
        };
}

QString FolderScanner::directoryKey(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

int FolderScanner::defaultWorkerCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    return int(std::clamp(cores, 1u, 8u));
}

QString FolderScanner::assetKey(int64_t folderId, const QString& fileName) {
    return QString::number(folderId) + u'/' + fileName;
}

Result<FolderScanner::Enumeration> FolderScanner::enumerate(const QString& directory, const StopTest& shouldStop,
                                                            const Progress& onEntries) const {
    const QString root = directoryKey(directory);
    Walk walk(seams_, shouldStop, onEntries);
    Enumeration result;
    std::vector<Listed> top;
    if (!walk.list(root, top))
        return std::unexpected(VessaError::io(
            QObject::tr("The folder \"%1\" cannot be read: %2").arg(root, QString::fromStdString(walk.lastError().message())).toStdString()));
    // The top level was listed above; descend into it the same way as into every subdirectory.
    walk.sortSiblings(top);
    for (const Listed& entry : top) {
        if (walk.stopped()) break;
        FileSystemNode node;
        node.path = entry.path;
        node.parentPath = root;
        node.isDirectory = entry.isDirectory;
        if (entry.isDirectory) node.fileSystemId = seams_.fileSystemId(entry.path);
        result.nodes.push_back(std::move(node));
        if (entry.isDirectory) walk.descend(entry.path, result.nodes);
    }
    result.entryCount = walk.entries();
    result.stopped = walk.stopped() || (shouldStop && shouldStop());
    return result;
}

namespace {

// One file after its fingerprint.
struct FileResult {
    QString fileName;
    std::optional<QString> hash;       // none: it could not be fingerprinted
    const OldAssetRecord* atPlace = nullptr; // the old asset recorded under this file's folder and name
    bool unchanged = false;
    const OldAssetRecord* movedFrom = nullptr;
    bool needsMetadata = false;
    bool metadataRead = false;
    std::optional<AudioData> metadata;
    std::optional<QString> failure; // why it could not be fingerprinted or read
};

// Whether the name parses as a UCS file name (its fields then come from the name).
bool isUCSFileName(const QString& fileName) { return UCSManager::shared().parseFilename(fileName).has_value(); }

// Runs `handle` over [0, count), `workers` indices at a time; false when a stop ended it early.
// `onDone` gets the count of indices handled (one at a time).
bool runOnWorkers(size_t count, int workers, const FolderScanner::StopTest& shouldStop,
                  const std::function<void(size_t)>& handle, const std::function<void(size_t)>& onDone) {
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    std::atomic<bool> stop{false};
    std::mutex doneLock;
    const auto work = [&] {
        while (!stop.load()) {
            const size_t i = next.fetch_add(1);
            if (i >= count) return;
            if (shouldStop && shouldStop()) {
                stop = true;
                return;
            }
            handle(i);
            const size_t finished = done.fetch_add(1) + 1;
            if (!onDone) continue;
            std::lock_guard lock(doneLock);
            onDone(finished);
        }
    };
    const int threadCount = std::max(1, std::min<int>(workers, int(count)));
    if (threadCount <= 1) {
        work();
    } else {
        std::vector<std::jthread> threads;
        threads.reserve(size_t(threadCount));
        for (int t = 0; t < threadCount; ++t) threads.emplace_back(work);
    }
    return !stop.load();
}

} // namespace

FolderScanner::MetadataOutcome FolderScanner::readMetadata(const std::vector<DiskAudioFile>& files,
                                                           const QHash<QString, OldAssetRecord>& oldMap,
                                                           const QSet<int64_t>& unreadable, const StopTest& shouldStop,
                                                           const Progress& onFiles, int workers) const {
    MetadataOutcome outcome;
    std::vector<FileResult> results(files.size());
    // A file with one of these fingerprints may be an old asset moved: its metadata waits until
    // the pairing below has decided. Any other new or changed file is read at once.
    QSet<QString> oldHashes;
    for (const OldAssetRecord& old : oldMap)
        if (!unreadable.contains(old.id)) {
            oldHashes.insert(old.hash);
            if (!old.expectedHash.isEmpty()) oldHashes.insert(old.expectedHash);
        }

    auto lastProgress = Clock::now();
    int64_t lastReported = 0;
    const auto fingerprintDone = [&](size_t count) {
        if (!onFiles) return;
        const auto now = Clock::now();
        if ((count % 50 == 0 || now - lastProgress > progressInterval) && int64_t(count) > lastReported) {
            lastProgress = now;
            lastReported = int64_t(count);
            onFiles(lastReported);
        }
    };
    const auto readFile = [&](FileResult& result, const DiskAudioFile& file) {
        auto metadata = seams_.readMetadata(file.path);
        result.metadataRead = true;
        if (metadata) result.metadata = std::move(*metadata);
        else result.failure = QString::fromStdString(metadata.error().description());
    };
    const bool fingerprinted = runOnWorkers(files.size(), workers, shouldStop, [&](size_t i) {
        const DiskAudioFile& file = files[i];
        FileResult& result = results[i];
        result.fileName = QFileInfo(file.path).fileName();
        const auto old = oldMap.constFind(assetKey(file.folderId, result.fileName));
        if (old != oldMap.constEnd()) result.atPlace = &*old;
        auto fingerprint = seams_.fingerprint(file.path);
        if (!fingerprint) { // present but unreadable: its asset is kept until a later scan can read it
            result.failure = QString::fromStdString(fingerprint.error().description());
            return;
        }
        result.hash = QString::fromStdString(*fingerprint);
        if (result.atPlace && (result.atPlace->hash == *result.hash || result.atPlace->expectedHash == *result.hash)) {
            result.unchanged = true;
            return;
        }
        if (!oldHashes.contains(*result.hash)) readFile(result, file);
    }, fingerprintDone);
    if (!fingerprinted) {
        outcome.stopped = true;
        return outcome;
    }

    // Old assets whose sound is where it was, or whose file cannot be read there, stay as they are.
    for (const FileResult& result : results)
        if (result.atPlace && (result.unchanged || !result.hash)) {
            outcome.found.insert(result.atPlace->id);
            if (result.hash && *result.hash != result.atPlace->hash) outcome.adopted.insert(result.atPlace->id);
        }
    // The others, by fingerprint: each may have moved to a file that has its fingerprint.
    QHash<QString, std::vector<const OldAssetRecord*>> candidates;
    for (const OldAssetRecord& old : oldMap)
        if (!outcome.found.contains(old.id) && !unreadable.contains(old.id)) {
            candidates[old.hash].push_back(&old);
            if (!old.expectedHash.isEmpty() && old.expectedHash != old.hash) candidates[old.expectedHash].push_back(&old);
        }
    std::vector<size_t> unsettled;
    for (size_t i = 0; i < results.size(); ++i)
        if (results[i].hash && !results[i].unchanged && candidates.contains(*results[i].hash)) unsettled.push_back(i);
    if (!unsettled.empty()) {
        const NaturalOrder order;
        for (std::vector<const OldAssetRecord*>& olds : candidates)
            if (olds.size() > 1)
                std::sort(olds.begin(), olds.end(), [&order](const OldAssetRecord* a, const OldAssetRecord* b) {
                    if (a->path != b->path) return order.pathLess(a->path, b->path);
                    return a->id < b->id;
                });
        // Copies of one sound: the same name first, then path order; one file to one asset.
        QSet<int64_t> taken;
        for (const bool sameNameOnly : {true, false})
            for (const size_t i : unsettled) {
                FileResult& result = results[i];
                if (result.movedFrom) continue;
                const auto olds = candidates.constFind(*result.hash);
                for (const OldAssetRecord* old : *olds) {
                    if (taken.contains(old->id) || (sameNameOnly && old->fileName != result.fileName)) continue;
                    result.movedFrom = old;
                    taken.insert(old->id);
                    outcome.found.insert(old->id);
                    if (*result.hash != old->hash) outcome.adopted.insert(old->id);
                    break;
                }
            }
    }

    // What still needs reading: new and changed files not read yet, and renamed ones whose UCS
    // fields may have come from a name (their bext values then stand in).
    std::vector<size_t> toRead;
    for (size_t i = 0; i < results.size(); ++i) {
        FileResult& result = results[i];
        if (!result.hash || result.unchanged) continue;
        if (result.movedFrom)
            result.needsMetadata = result.movedFrom->fileName != result.fileName &&
                                   (isUCSFileName(result.movedFrom->fileName) || isUCSFileName(result.fileName));
        else
            result.needsMetadata = true;
        if (result.needsMetadata && !result.metadataRead) toRead.push_back(i);
    }
    if (!toRead.empty() &&
        !runOnWorkers(toRead.size(), workers, shouldStop, [&](size_t k) { readFile(results[toRead[k]], files[toRead[k]]); }, {})) {
        outcome = {};
        outcome.stopped = true;
        return outcome;
    }

    for (size_t i = 0; i < results.size(); ++i) {
        FileResult& result = results[i];
        const DiskAudioFile& file = files[i];
        // Said at the end of the scan, whatever becomes of its asset. A moved file whose
        // metadata could not be read still follows its asset, so it is not counted.
        if (result.failure && !result.movedFrom) outcome.unreadable.push_back({file.path, *result.failure});
        if (!result.hash || result.unchanged) continue;
        if (result.movedFrom) {
            MovedAsset moved{result.movedFrom->id, result.movedFrom->folderId, result.movedFrom->fileName, file.folderId,
                             result.fileName, std::nullopt};
            if (result.metadata) moved.bextUCS = result.metadata->ucsParsed;
            outcome.moved.push_back(std::move(moved));
            continue;
        }
        // The asset of this place, unless its sound went elsewhere: the same file with new content.
        const OldAssetRecord* place = result.atPlace && !outcome.found.contains(result.atPlace->id) ? result.atPlace : nullptr;
        if (!result.metadata) {
            if (place) outcome.found.insert(place->id); // unreadable now: kept as it was
            continue;
        }
        PendingAsset reading{std::move(*result.metadata), file.folderId, *result.hash, result.fileName};
        if (place) {
            outcome.found.insert(place->id);
            outcome.changed.push_back({place->id, std::move(reading)});
        } else {
            outcome.pending.push_back(std::move(reading));
        }
    }
    return outcome;
}

std::vector<MovedAsset> FolderScanner::findMovedOut(const std::vector<OldAssetRecord>& vanished,
                                                   const std::vector<OutsideFolder>& folders, const StopTest& shouldStop) const {
    std::vector<MovedAsset> moved;
    QSet<int64_t> sizes;
    for (const OldAssetRecord& old : vanished) sizes.insert(old.fileSize);
    // A file an interrupted write of ours replaced may have any size.
    const bool anySize = std::any_of(vanished.begin(), vanished.end(), [](const OldAssetRecord& old) { return !old.expectedHash.isEmpty(); });
    struct Candidate {
        QString path;
        QString fileName;
        int64_t folderId = 0;
        QString hash;
    };
    std::vector<Candidate> files;
    const FolderScanner::Progress noProgress;
    for (const OutsideFolder& folder : folders) {
        if (shouldStop && shouldStop()) return {};
        Walk walk(seams_, shouldStop, noProgress);
        std::vector<Listed> entries;
        if (!walk.list(folder.path, entries)) continue;
        for (const Listed& entry : entries) {
            if (entry.isDirectory || folder.knownNames.contains(entry.name)) continue;
            std::error_code error;
            const auto size = fs::file_size(nativePath(entry.path), error);
            if (error || (!anySize && !sizes.contains(int64_t(size)))) continue;
            files.push_back({entry.path, entry.name, folder.folderId, {}});
        }
    }
    if (files.empty()) return moved;
    QSet<QString> hashes;
    for (const OldAssetRecord& old : vanished) {
        hashes.insert(old.hash);
        if (!old.expectedHash.isEmpty()) hashes.insert(old.expectedHash);
    }
    std::vector<Candidate*> matching;
    for (Candidate& file : files) {
        if (shouldStop && shouldStop()) return {};
        auto fingerprint = seams_.fingerprint(file.path);
        if (!fingerprint) continue;
        file.hash = QString::fromStdString(*fingerprint);
        if (hashes.contains(file.hash)) matching.push_back(&file);
    }
    if (matching.empty()) return moved;

    const NaturalOrder order;
    std::sort(matching.begin(), matching.end(), [&order](const Candidate* a, const Candidate* b) { return order.pathLess(a->path, b->path); });
    QHash<QString, std::vector<const OldAssetRecord*>> candidates;
    for (const OldAssetRecord& old : vanished) {
        candidates[old.hash].push_back(&old);
        if (!old.expectedHash.isEmpty() && old.expectedHash != old.hash) candidates[old.expectedHash].push_back(&old);
    }
    for (std::vector<const OldAssetRecord*>& olds : candidates)
        std::sort(olds.begin(), olds.end(), [&order](const OldAssetRecord* a, const OldAssetRecord* b) {
            if (a->path != b->path) return order.pathLess(a->path, b->path);
            return a->id < b->id;
        });
    // Copies of one sound: the same name first, then path order; one file to one asset.
    QSet<int64_t> taken;
    QSet<const Candidate*> placed;
    for (const bool sameNameOnly : {true, false})
        for (const Candidate* file : matching) {
            if (placed.contains(file)) continue;
            for (const OldAssetRecord* old : candidates.value(file->hash)) {
                if (taken.contains(old->id) || (sameNameOnly && old->fileName != file->fileName)) continue;
                taken.insert(old->id);
                placed.insert(file);
                MovedAsset move{old->id, old->folderId, old->fileName, file->folderId, file->fileName, std::nullopt,
                                file->hash != old->hash};
                // As within the tree: a UCS name given up or taken lets the bext's UCS values stand in.
                if (old->fileName != file->fileName && (isUCSFileName(old->fileName) || isUCSFileName(file->fileName)))
                    if (auto metadata = seams_.readMetadata(file->path)) move.bextUCS = metadata->ucsParsed;
                moved.push_back(std::move(move));
                break;
            }
        }
    return moved;
}

AudioAsset newAssetRecord(const AudioData& fast, const QString& fileName, const QString& fileHash,
                          const QDateTime& dateAdded) {
    AudioAsset asset;
    asset.assetType = AssetType::unknown;
    asset.fileName = fileName;
    asset.fileHash = fileHash;
    // The file's properties and tag texts, under the same names as the asset's.
#define VESSA_FROM_FILE(type, name, ...) asset.name = fast.name;
    VESSA_ASSET_AUDIO_FIELDS(VESSA_FROM_FILE)
    VESSA_ASSET_TAG_TEXT_FIELDS(VESSA_FROM_FILE)
#undef VESSA_FROM_FILE
    asset.additionalMetadata = fast.additionalMetadata;
    asset.additionalMetadataText = fast.additionalMetadataText;
    asset.dateAdded = dateAdded;
    asset.isVectorized = false;
    asset.isFavorite = false;
    // applyParsed fills only empty fields, so the name's values win field by field.
    if (const auto parsed = UCSManager::shared().parseFilename(fileName)) UCSManager::applyParsed(*parsed, asset);
    if (fast.ucsParsed) UCSManager::applyParsed(*fast.ucsParsed, asset);
    return asset;
}

namespace {

using UCSField = std::optional<QString> AudioAsset::*;
constexpr UCSField ucsFields[] = {&AudioAsset::ucsCatID,          &AudioAsset::ucsFxName,         &AudioAsset::ucsCreatorID,
                                  &AudioAsset::ucsSourceID,       &AudioAsset::ucsUserCategory,   &AudioAsset::ucsVendorCategory,
                                  &AudioAsset::ucsUserData};

} // namespace

AudioAsset refreshedAssetRecord(AudioAsset stored, const AudioData& fast, const QString& fileHash) {
    // The file's part, as a new asset of the same name would have it.
    AudioAsset refreshed = newAssetRecord(fast, stored.fileName, fileHash, stored.dateAdded);
    refreshed.id = stored.id;
    refreshed.isFavorite = stored.isFavorite;
    for (const UCSField field : ucsFields) refreshed.*field = std::move(stored.*field);
    followFileUCS(refreshed, refreshed.fileName, fast.ucsParsed);
    return refreshed;
}

void followFileUCS(AudioAsset& asset, const QString& previousFileName, const std::optional<UCSParsedResult>& bextUCS) {
    AudioAsset before;
    if (const auto parsed = UCSManager::shared().parseFilename(previousFileName)) UCSManager::applyParsed(*parsed, before);
    AudioAsset now;
    if (const auto parsed = UCSManager::shared().parseFilename(asset.fileName)) UCSManager::applyParsed(*parsed, now);
    if (bextUCS) UCSManager::applyParsed(*bextUCS, now);
    AudioAsset bext;
    if (bextUCS) UCSManager::applyParsed(*bextUCS, bext);
    const auto holds = [](const std::optional<QString>& given, const QString& stored) { return given && *given == stored; };
    for (const UCSField field : ucsFields) {
        const QString stored = (asset.*field).value_or(QString()).trimmed();
        const bool fromFile = stored.isEmpty() || holds(before.*field, stored) || holds(bext.*field, stored);
        if (fromFile) asset.*field = now.*field;
    }
}

} // namespace vessa
