/*
 * Writes tags and the bext chunk into a temporary copy of an audio file, proves the copy against
 * the original and swaps it in. write() takes the path's lock, measures the original, fills the
 * copy, edits it, then compares audio properties and data chunks before it commits. The order
 * matters: the tag step edits what the fill step left, and the new fingerprint is taken after the
 * last edit. Failures come back as VessaError values, and an early return destroys the transaction
 * before the lock is let go.
 */
#include "Services/Metadata/SafeMetadataWrite.h"

#include "Extensions/CrashPoint.h"
#include "Services/Metadata/BEXTFileCodec.h"
#include "Services/Metadata/FileFingerprint.h"
#include "Services/Metadata/MetadataFileWriter.h"
#include "Services/Metadata/RIFFWalker.h"
#include "Services/Metadata/TagFileSniffer.h"

#include <taglib/audioproperties.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace vessa::SafeMetadataWrite {

namespace {

// One lock per real path, kept while anyone holds or waits for it.
class PathLocks {
public:
    class Guard {
    public:
        Guard(PathLocks& locks, std::string key) : locks_(locks), key_(std::move(key)) { locks_.acquire(key_); }
        ~Guard() { locks_.release(key_); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        PathLocks& locks_;
        std::string key_;
    };

private:
    void acquire(const std::string& key) {
        std::unique_lock lock(mutex_);
        // The reference stays good while other paths are added or erased, since std::map nodes do
        // not move. Counting the user before the wait keeps release() from erasing this entry
        // under a waiter.
        Entry& entry = entries_[key];
        ++entry.users;
        changed_.wait(lock, [&] { return !entry.held; });
        entry.held = true;
    }
    void release(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto found = entries_.find(key);
        found->second.held = false;
        // With one holder and one waiter users is 2; the holder's release leaves 1, so the entry
        // stays for the waiter, whose own release erases it. The notify reaches waiters of other
        // paths too; those whose entry is still held sleep on.
        if (--found->second.users == 0) entries_.erase(found);
        changed_.notify_all();
    }
    struct Entry {
        int users = 0;
        bool held = false;
    };
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Entry> entries_;
};

PathLocks& pathLocks() {
    static PathLocks locks;
    return locks;
}

std::mutex hookMutex;
std::function<void(const std::filesystem::path&)> hookWhileLocked;

// Turns a path into the lock's map key: symlinks are resolved, so a link and its target share one
// lock. When canonical fails, for instance because the file is missing, the absolute path with its
// dots folded serves instead.
std::string lockKey(const std::filesystem::path& path) {
    std::error_code ec;
    auto real = std::filesystem::canonical(path, ec);
    if (!ec) return real.string();
    return std::filesystem::absolute(path, ec).lexically_normal().string();
}

struct AudioShape {
    int sampleRate = 0;
    int channels = 0;
    int lengthMilliseconds = 0;
    bool operator==(const AudioShape&) const = default;
};

Result<AudioShape> audioShape(const std::filesystem::path& path) {
    auto handle = TagFileSniffer::open(path, true, true);
    if (!handle) return std::unexpected(handle.error());
    const TagLib::AudioProperties* properties = handle->file->audioProperties();
    if (!properties) return std::unexpected(VessaError::decode("The audio of " + path.string() + " cannot be read."));
    return AudioShape{properties->sampleRate(), properties->channels(), properties->lengthInMilliseconds()};
}

struct DataChunk {
    uint64_t offset = 0;
    uint64_t size = 0;
};

// The "data" chunk of a RIFF file; none for another file.
Result<std::optional<DataChunk>> dataChunkOf(int fd) {
    char magic[4] = {};
    // A file shorter than four bytes counts as not RIFF too, and compareDataChunks then has
    // nothing to compare.
    if (::pread(fd, magic, 4, 0) != 4 || std::memcmp(magic, "RIFF", 4) != 0) return std::optional<DataChunk>();
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::unexpected(fileError(errno, "the copy"));
    auto walker = BEXTFileCodec::RIFFWalker::create(fd, static_cast<uint64_t>(info.st_size));
    if (!walker) return std::unexpected(walker.error());
    while (true) {
        auto next = walker->nextChunk();
        if (!next) return std::unexpected(next.error());
        if (!*next) return std::optional<DataChunk>();
        if ((*next)->id == "data") return std::optional(DataChunk{(*next)->offset, (*next)->size});
    }
}

// The message promises an untouched file, so this is for failures found before commit().
VessaError checkFailed(const std::string& path, const std::string& what) {
    return VessaError::io("The rewritten copy of " + path + " did not pass its check (" + what + "); the file was left as it was.");
}

// Whether two descriptors hold the same bytes in their data chunks.
Result<void> compareDataChunks(int original, int copy, const std::string& path) {
    auto before = dataChunkOf(original);
    if (!before) return std::unexpected(before.error());
    if (!*before) return {};
    auto after = dataChunkOf(copy);
    if (!after) return std::unexpected(after.error());
    // The offsets are left out of the test, since chunks that grow ahead of the audio shift it;
    // the size must match.
    if (!*after || (*after)->size != (*before)->size) return std::unexpected(checkFailed(path, "audio data size"));
    constexpr size_t piece = 1 << 20;
    std::vector<char> a(piece), b(piece);
    for (uint64_t done = 0; done < (*before)->size;) {
        // For 2.5 MiB of audio the lengths are 1 MiB, 1 MiB and 0.5 MiB. pread leaves both file
        // positions alone, and a short read is an error, because the chunk sizes say the bytes
        // must be there.
        const size_t length = static_cast<size_t>(std::min<uint64_t>(piece, (*before)->size - done));
        if (::pread(original, a.data(), length, static_cast<off_t>((*before)->offset + done)) != static_cast<ssize_t>(length) ||
            ::pread(copy, b.data(), length, static_cast<off_t>((*after)->offset + done)) != static_cast<ssize_t>(length))
            return std::unexpected(fileError(errno ? errno : EIO, path));
        if (std::memcmp(a.data(), b.data(), length) != 0) return std::unexpected(checkFailed(path, "audio data"));
        done += length;
    }
    return {};
}

} // namespace

bool isBextDue(const AudioAsset& record, const std::filesystem::path& path) {
    return BEXTFileCodec::hasSupportedExtension(path) && MetadataFileWriter::ucsDescription(record).has_value();
}

void setHookWhileLocked(std::function<void(const std::filesystem::path&)> hook) {
    std::lock_guard lock(hookMutex);
    hookWhileLocked = std::move(hook);
}

Result<MetadataWriteOutcome> write(const AudioAsset& record, const std::filesystem::path& path, MetadataWriteParts parts,
                                   UserFileIO& ops, const BeforeReplace& beforeReplace) {
    // Declared before the transaction, so destroyed after it: the temporary file is dealt with
    // before the next writer of this path gets in.
    PathLocks::Guard guard(pathLocks(), lockKey(path));
    const bool bext = parts.bextWhenDue && isBextDue(record, path);
    if (!parts.basicTags && !bext) return std::unexpected(VessaError::invalidArgument("Nothing to write into " + path.string() + "."));

    // A file no tag class accepts is refused before anything is copied.
    if (parts.basicTags)
        if (auto type = TagFileSniffer::sniff(path); !type) return std::unexpected(type.error());
    // Baseline for the later check of the copy; a file whose audio properties cannot be read is
    // refused here, before a temporary file exists.
    auto shape = audioShape(path);
    if (!shape) return std::unexpected(shape.error());

    auto tx = SafeFileReplace::begin(path, "tags", ops);
    if (!tx) return std::unexpected(tx.error());
    std::optional<std::string> oldFingerprint;
    if (beforeReplace) {
        auto before = FileFingerprint::generate(tx->targetPath());
        if (!before) return std::unexpected(before.error());
        oldFingerprint = std::move(*before);
    }
    // The bext writer fills the temporary file itself; without it the original is copied whole, so
    // the tag step below finds a complete file in both cases.
    if (bext) {
        if (auto written = MetadataFileWriter::writeUCSToBEXTInto(record, *tx); !written) return std::unexpected(written.error());
    } else if (auto copied = tx->fillWithCopy(); !copied) {
        return std::unexpected(copied.error());
    }
    // Passed after a plain copy as well, when no bext was due.
    crashPoint("metadata.bextCopied");
    if (parts.basicTags)
        if (auto tagged = MetadataFileWriter::writeBasicTagsInto(record, *tx); !tagged) return std::unexpected(tagged.error());
    crashPoint("metadata.tagged");
    {
        // Copied under the mutex and called without it, so a hook may itself call
        // setHookWhileLocked without a deadlock.
        std::function<void(const std::filesystem::path&)> hook;
        {
            std::lock_guard lock(hookMutex);
            hook = hookWhileLocked;
        }
        if (hook) hook(path);
    }

    auto copyShape = audioShape(tx->tempPath());
    if (!copyShape) return std::unexpected(checkFailed(tx->targetPath(), "it no longer opens"));
    if (!(*copyShape == *shape)) return std::unexpected(checkFailed(tx->targetPath(), "sample rate, channels or length"));
    if (auto same = compareDataChunks(tx->sourceFd(), tx->tempFd(), tx->targetPath()); !same) return std::unexpected(same.error());

    // The copy's identity is the file's once it is renamed; taken now, so that no failure can
    // follow a successful replace.
    auto fingerprint = FileFingerprint::generate(tx->tempPath());
    if (!fingerprint) return std::unexpected(fingerprint.error());
    struct stat info {};
    // Read after the last edit, so the callback and the returned outcome carry the size of the
    // file that is renamed.
    if (::fstat(tx->tempFd(), &info) != 0) return std::unexpected(fileError(errno, tx->tempPath()));
    crashPoint("metadata.checked");
    if (beforeReplace) {
        if (auto noted = beforeReplace({tx->targetPath(), *oldFingerprint, *fingerprint, static_cast<int64_t>(info.st_size)});
            !noted)
            return std::unexpected(noted.error());
        crashPoint("metadata.noted");
    }
    if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
    crashPoint("metadata.replaced");
    return MetadataWriteOutcome{*fingerprint, static_cast<int64_t>(info.st_size), bext};
}

} // namespace vessa::SafeMetadataWrite
