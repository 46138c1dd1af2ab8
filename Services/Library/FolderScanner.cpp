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

struct Listed {
    QString name;
    QString path;
    bool isDirectory = false;
};

class Walk {
public:
    Walk(const FolderScannerSeams& seams, const FolderScanner::StopTest& shouldStop, const FolderScanner::Progress& onEntries)
        : seams_(seams), shouldStop_(shouldStop), onEntries_(onEntries), lastProgress_(Clock::now()) {
        // Qt's collator compares code points in the C locale, numeric mode or not: natural order
        // needs a real locale.
        if (QLocale().language() == QLocale::C) collator_.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        collator_.setNumericMode(true);
        collator_.setCaseSensitivity(Qt::CaseInsensitive);
    }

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
        std::sort(entries.begin(), entries.end(), [this](const Listed& a, const Listed& b) {
            const int order = collator_.compare(a.name, b.name);
            return order != 0 ? order < 0 : a.name < b.name;
        });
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
    QCollator collator_;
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

enum class FileOutcome { skipped, kept, unchanged, insert };

struct FileResult {
    FileOutcome outcome = FileOutcome::skipped;
    std::optional<int64_t> oldId;
    std::optional<PendingAsset> pending;
};

} // namespace

FolderScanner::MetadataOutcome FolderScanner::readMetadata(const std::vector<DiskAudioFile>& files,
                                                           const QHash<QString, OldAssetRecord>& oldMap,
                                                           const StopTest& shouldStop, const Progress& onFiles,
                                                           int workers) const {
    std::vector<FileResult> results(files.size());
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    std::atomic<bool> stop{false};
    std::mutex progressLock;
    auto lastProgress = Clock::now();
    int64_t lastReported = 0;

    const auto handle = [&](size_t i) {
        const DiskAudioFile& file = files[i];
        FileResult& result = results[i];
        const QString fileName = QFileInfo(file.path).fileName();
        const auto old = oldMap.constFind(assetKey(file.folderId, fileName));
        if (old != oldMap.constEnd()) result.oldId = old->id;
        auto fingerprint = seams_.fingerprint(file.path);
        if (!fingerprint) {
            // Present but unreadable: its asset is kept until a later scan can read it.
            result.outcome = result.oldId ? FileOutcome::kept : FileOutcome::skipped;
            return;
        }
        const QString hash = QString::fromStdString(*fingerprint);
        if (old != oldMap.constEnd() && old->hash == hash) {
            result.outcome = FileOutcome::unchanged;
            return;
        }
        auto metadata = seams_.readMetadata(file.path);
        if (!metadata) {
            result.outcome = result.oldId ? FileOutcome::kept : FileOutcome::skipped;
            return;
        }
        result.outcome = FileOutcome::insert;
        result.pending = PendingAsset{std::move(*metadata), file.folderId, hash, fileName};
    };

    const auto work = [&] {
        while (!stop.load()) {
            const size_t i = next.fetch_add(1);
            if (i >= files.size()) return;
            if (shouldStop && shouldStop()) {
                stop = true;
                return;
            }
            handle(i);
            const size_t count = done.fetch_add(1) + 1;
            if (!onFiles) continue;
            std::lock_guard lock(progressLock);
            const auto now = Clock::now();
            if ((count % 50 == 0 || now - lastProgress > progressInterval) && int64_t(count) > lastReported) {
                lastProgress = now;
                lastReported = int64_t(count);
                onFiles(lastReported);
            }
        }
    };

    const int threadCount = std::max(1, std::min<int>(workers, int(files.size())));
    if (threadCount <= 1) {
        work();
    } else {
        std::vector<std::jthread> threads;
        threads.reserve(size_t(threadCount));
        for (int t = 0; t < threadCount; ++t) threads.emplace_back(work);
    }

    MetadataOutcome outcome;
    outcome.stopped = stop.load();
    if (outcome.stopped) return outcome;
    for (FileResult& result : results) {
        switch (result.outcome) {
        case FileOutcome::skipped: break;
        case FileOutcome::kept:
        case FileOutcome::unchanged: outcome.found.insert(*result.oldId); break;
        case FileOutcome::insert:
            if (result.oldId) {
                outcome.found.insert(*result.oldId);
                outcome.changed.insert(*result.oldId);
            }
            outcome.pending.push_back(std::move(*result.pending));
            break;
        }
    }
    return outcome;
}

AudioAsset newAssetRecord(const AudioData& fast, const QString& fileName, const QString& fileHash,
                          const QDateTime& dateAdded) {
    AudioAsset asset;
    asset.assetType = AssetType::unknown;
    asset.fileName = fileName;
    asset.fileHash = fileHash;
    asset.format = fast.format;
    asset.duration = fast.duration;
    asset.sampleRate = fast.sampleRate;
    asset.channels = fast.channels;
    asset.bitrate = fast.bitrate;
    if (fast.bitDepth) asset.bitDepth = *fast.bitDepth;
    asset.fileSize = fast.fileSize;
    if (fast.bpm) asset.bpm = *fast.bpm;
    asset.title = fast.title;
    asset.artist = fast.artist;
    asset.genre = fast.genre;
    asset.comment = fast.comment;
    asset.albumTitle = fast.albumTitle;
    asset.grouping = fast.grouping;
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

} // namespace vessa
