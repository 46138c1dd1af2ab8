#include "sqliteVec/VectorScan.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <sqlite3.h>

#include "sqliteVec/VectorKernels.h"

namespace vessa::vecscan {

namespace {

constexpr std::size_t kVectorBytes = kDimensions * sizeof(float);
// Finalists are rescored exactly. Both the kernels' and vec0's float sums of 1024 squares are
// within 1024 * 2^-24 (6.2e-5) of the true sum, so a vector whose fast distance is more than
// (1 + 2 * 6.2e-5)^2 times the k-th smallest cannot be among the k nearest; 1e-3 is ample.
constexpr float kMargin = 1.001f;
constexpr int64_t kMaxK = 4096;

std::string lastErrno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// ---------------------------------------------------------------------------------------------
// Worker threads, shared by every scan of the process. The calling thread works too.

class ScanPool {
public:
    static ScanPool& shared() {
        static ScanPool pool(scanThreads());
        return pool;
    }

    unsigned size() const { return unsigned(threads_.size()) + 1; }

    // Runs fn(task, worker) for every task in [0, tasks); worker is in [0, size()).
    void run(std::size_t tasks, const std::function<void(std::size_t, unsigned)>& fn) {
        if (tasks == 0) return;
        std::lock_guard one(runMutex_);
        if (threads_.empty() || tasks == 1) {
            for (std::size_t t = 0; t < tasks; ++t) fn(t, 0);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            job_ = &fn;
            tasks_ = tasks;
            next_.store(0);
            busy_ = unsigned(threads_.size());
            ++generation_;
        }
        wake_.notify_all();
        work(0);
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return busy_ == 0; });
        job_ = nullptr;
    }

    ~ScanPool() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (auto& thread : threads_) thread.join();
    }

private:
    explicit ScanPool(unsigned count) {
        for (unsigned i = 1; i < count; ++i) threads_.emplace_back([this, i] { loop(i); });
    }

    void work(unsigned worker) {
        for (std::size_t t = next_.fetch_add(1); t < tasks_; t = next_.fetch_add(1)) (*job_)(t, worker);
    }

    void loop(unsigned worker) {
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
                if (stop_) return;
                seen = generation_;
            }
            work(worker);
            std::lock_guard lock(mutex_);
            if (--busy_ == 0) done_.notify_one();
        }
    }

    std::mutex runMutex_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(std::size_t, unsigned)>* job_ = nullptr;
    std::size_t tasks_ = 0;
    std::atomic<std::size_t> next_{0};
    unsigned busy_ = 0;
    uint64_t generation_ = 0;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// ---------------------------------------------------------------------------------------------
// vec0's slot table, read in the statement's snapshot.

struct Chunk {
    int64_t id = 0;
    std::vector<uint8_t> validity;
    std::vector<int64_t> rowids;
    bool valid(std::size_t slot) const { return (validity[slot >> 3] >> (slot & 7)) & 1; }
};

constexpr uint32_t kNoSlot = std::numeric_limits<uint32_t>::max();

struct SlotTable {
    std::vector<Chunk> chunks; // by chunk id, ascending (vec0's scan order)
    std::size_t chunkSize = 0;

    // Where each live rowid sits, as chunk index * chunkSize + slot: a filter's rowids become slots
    // without a pass over the whole table. Dense over [lowRowid, ...) while the rowids are not too
    // sparse for it (they are audioChunk ids, handed out in order), else sorted pairs.
    int64_t lowRowid = 0;
    std::vector<uint32_t> slotByRowid;
    std::vector<std::pair<int64_t, uint32_t>> sortedSlots;
    bool uniqueRowids = true; // false if a rowid is live in two slots (then filters test every slot)

    std::size_t slotCount() const { return chunks.size() * chunkSize; }
    std::size_t wordsPerChunk() const { return (chunkSize + 63) / 64; }
    void index();
    uint32_t slotOf(int64_t rowid) const {
        if (!slotByRowid.empty() || sortedSlots.empty()) {
            const uint64_t at = uint64_t(rowid) - uint64_t(lowRowid);
            return at < slotByRowid.size() ? slotByRowid[std::size_t(at)] : kNoSlot;
        }
        const auto it = std::lower_bound(sortedSlots.begin(), sortedSlots.end(), std::make_pair(rowid, uint32_t(0)));
        return it != sortedSlots.end() && it->first == rowid ? it->second : kNoSlot;
    }
};

void SlotTable::index() {
    int64_t low = std::numeric_limits<int64_t>::max(), high = std::numeric_limits<int64_t>::min();
    std::size_t live = 0;
    for (const Chunk& chunk : chunks)
        for (std::size_t s = 0; s < chunkSize; ++s)
            if (chunk.valid(s)) {
                low = std::min(low, chunk.rowids[s]);
                high = std::max(high, chunk.rowids[s]);
                ++live;
            }
    if (live == 0) return;
    lowRowid = low;
    const uint64_t span = uint64_t(high) - uint64_t(low) + 1;
    if (span <= 4 * uint64_t(live) + (1u << 16)) {
        slotByRowid.assign(std::size_t(span), kNoSlot);
        for (std::size_t c = 0; c < chunks.size(); ++c)
            for (std::size_t s = 0; s < chunkSize; ++s)
                if (chunks[c].valid(s)) {
                    uint32_t& slot = slotByRowid[std::size_t(uint64_t(chunks[c].rowids[s]) - uint64_t(low))];
                    if (slot != kNoSlot) uniqueRowids = false;
                    slot = uint32_t(c * chunkSize + s);
                }
        return;
    }
    sortedSlots.reserve(live);
    for (std::size_t c = 0; c < chunks.size(); ++c)
        for (std::size_t s = 0; s < chunkSize; ++s)
            if (chunks[c].valid(s)) sortedSlots.emplace_back(chunks[c].rowids[s], uint32_t(c * chunkSize + s));
    std::sort(sortedSlots.begin(), sortedSlots.end());
    for (std::size_t i = 1; i < sortedSlots.size(); ++i)
        if (sortedSlots[i].first == sortedSlots[i - 1].first) uniqueRowids = false;
}

std::optional<std::string> readSlotTable(sqlite3* db, SlotTable& out) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT chunk_id, validity, rowids FROM main.\"vec_chunks_chunks\" ORDER BY chunk_id",
                           -1, &statement, nullptr) != SQLITE_OK)
        return std::string("vessa_knn: cannot read the vector table: ") + sqlite3_errmsg(db);
    std::optional<std::string> error;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        Chunk chunk;
        chunk.id = sqlite3_column_int64(statement, 0);
        const auto* validity = static_cast<const uint8_t*>(sqlite3_column_blob(statement, 1));
        const int validityBytes = sqlite3_column_bytes(statement, 1);
        const auto* rowids = static_cast<const uint8_t*>(sqlite3_column_blob(statement, 2));
        const int rowidBytes = sqlite3_column_bytes(statement, 2);
        const std::size_t size = std::size_t(rowidBytes) / sizeof(int64_t);
        if (size == 0 || size % 8 != 0 || size > 65536 || std::size_t(validityBytes) != size / 8 ||
            (out.chunkSize != 0 && out.chunkSize != size) || chunk.id <= 0) {
            error = "vessa_knn: the vector table's chunk " + std::to_string(chunk.id) + " is malformed";
            break;
        }
        out.chunkSize = size;
        chunk.validity.assign(validity, validity + validityBytes);
        chunk.rowids.resize(size);
        std::memcpy(chunk.rowids.data(), rowids, size * sizeof(int64_t));
        out.chunks.push_back(std::move(chunk));
    }
    if (!error && rc != SQLITE_DONE)
        error = std::string("vessa_knn: cannot read the vector table: ") + sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    return error;
}

// One vec0 chunk's vector blob, open for reading. SQLite keeps the blob's page list once it has
// walked it, so reading many slots of one chunk through one handle walks it once.
class VectorBlob {
public:
    VectorBlob(sqlite3* db, int64_t chunkId, std::size_t chunkSize) : db_(db), chunkId_(chunkId) {
        if (sqlite3_blob_open(db, "main", "vec_chunks_vector_chunks00", "vectors", chunkId, 0, &blob_) != SQLITE_OK)
            error_ = "vessa_knn: cannot open vector chunk " + std::to_string(chunkId) + ": " + sqlite3_errmsg(db);
        else if (std::size_t(sqlite3_blob_bytes(blob_)) != chunkSize * kVectorBytes)
            error_ = "vessa_knn: vector chunk " + std::to_string(chunkId) + " does not hold float[1024] vectors";
    }
    ~VectorBlob() { sqlite3_blob_close(blob_); }
    VectorBlob(const VectorBlob&) = delete;
    VectorBlob& operator=(const VectorBlob&) = delete;

    // Reads `bytes` at `offset`.
    std::optional<std::string> read(std::size_t offset, std::size_t bytes, void* into) {
        if (error_) return error_;
        if (sqlite3_blob_read(blob_, into, int(bytes), int(offset)) != SQLITE_OK)
            return "vessa_knn: cannot read vector chunk " + std::to_string(chunkId_) + ": " + sqlite3_errmsg(db_);
        return std::nullopt;
    }

private:
    sqlite3* db_;
    int64_t chunkId_;
    sqlite3_blob* blob_ = nullptr;
    std::optional<std::string> error_;
};

// ---------------------------------------------------------------------------------------------
// The file of vectors beside the database. Layout: a 4 KiB header, then one block per vec0 chunk
// id (id 1 first): the rowid each slot was copied for and a bitmap of copied slots, padded to
// 4 KiB; the chunk's vectors as vec0 stores them; their compact codes (one byte a dimension); and
// each slot's CompactParams, padded to 4 KiB. A search reads the codes (a quarter of the bytes)
// and the vectors only of the few it cannot rule out. Written with pwrite (a full disk is
// an error, not a SIGBUS), read through a shared read-only map (page cache, not process memory).

struct Header {
    char magic[8];
    uint32_t version;
    uint32_t dimensions;
    uint64_t chunkSize;
    uint64_t device;
    uint64_t inode;
    uint64_t born; // the database file's birth time in ns (0 where the file system keeps none)
};
constexpr char kMagic[8] = {'V', 'S', 'V', 'E', 'C', 'T', 'R', 'S'};
constexpr uint32_t kVersion = 2; // 2: the compact codes
constexpr std::size_t kHeaderBytes = 4096;

class Mirror {
public:
    static std::shared_ptr<Mirror> open(const std::string& databasePath);
    ~Mirror() {
        if (map_) munmap(map_, mapBytes_);
        if (fd_ >= 0) ::close(fd_); // also drops the lock
    }

    std::shared_mutex lock;

    std::size_t metaBytes() const { return (chunkSize_ * 8 + chunkSize_ / 8 + 4095) / 4096 * 4096; }
    std::size_t codesOffset() const { return metaBytes() + chunkSize_ * kVectorBytes; }
    std::size_t paramsOffset() const { return codesOffset() + chunkSize_ * kDimensions; }
    std::size_t blockBytes() const {
        return paramsOffset() + (chunkSize_ * sizeof(CompactParams) + 4095) / 4096 * 4096;
    }
    std::size_t blockOffset(int64_t chunkId) const { return kHeaderBytes + std::size_t(chunkId - 1) * blockBytes(); }

    // Whether the map covers chunk `chunkId` of slots of `chunkSize` (shared lock held).
    bool covers(std::size_t chunkSize, int64_t chunkId) const {
        return chunkSize == chunkSize_ && blockOffset(chunkId + 1) <= mapBytes_;
    }
    const int64_t* rowids(int64_t chunkId) const {
        return reinterpret_cast<const int64_t*>(map_ + blockOffset(chunkId));
    }
    const uint8_t* copied(int64_t chunkId) const { return map_ + blockOffset(chunkId) + chunkSize_ * 8; }
    const float* vectors(int64_t chunkId) const {
        return reinterpret_cast<const float*>(map_ + blockOffset(chunkId) + metaBytes());
    }
    const int8_t* codes(int64_t chunkId) const {
        return reinterpret_cast<const int8_t*>(map_ + blockOffset(chunkId) + codesOffset());
    }
    const CompactParams* params(int64_t chunkId) const {
        return reinterpret_cast<const CompactParams*>(map_ + blockOffset(chunkId) + paramsOffset());
    }

    // Copies from vec0 every live slot the file lacks (exclusive lock held).
    std::optional<std::string> sync(sqlite3* db, const SlotTable& table);
    // Forgets every slot (exclusive lock held): the file no longer matches the database.
    std::optional<std::string> forget() { return reset(chunkSize_); }

    // Changes whenever a slot is copied or forgotten (read under either lock): a slot table found
    // wholly copied stays so until it changes.
    uint64_t generation() const { return generation_; }

private:
    std::optional<std::string> reset(std::size_t chunkSize);
    std::optional<std::string> grow(std::size_t bytes);
    std::optional<std::string> writeAll(const void* data, std::size_t bytes, std::size_t offset);

    int fd_ = -1;
    uint8_t* map_ = nullptr;
    std::size_t mapBytes_ = 0;
    std::size_t chunkSize_ = 0;
    Header header_{};
    uint64_t generation_ = 1;
};

std::shared_ptr<Mirror> Mirror::open(const std::string& databasePath) {
    struct statx database {};
    if (databasePath.empty() || statx(AT_FDCWD, databasePath.c_str(), 0, STATX_INO | STATX_BTIME, &database) != 0)
        return nullptr;
    auto mirror = std::make_shared<Mirror>();
    mirror->fd_ = ::open(mirrorPathFor(databasePath).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (mirror->fd_ < 0) return nullptr;
    // One process keeps the file; another (a second instance, a tool) scans vec0's blobs directly.
    if (flock(mirror->fd_, LOCK_EX | LOCK_NB) != 0) return nullptr;
    Header stored{};
    const bool readable = ::pread(mirror->fd_, &stored, sizeof stored, 0) == ssize_t(sizeof stored);
    mirror->header_ = Header{};
    std::memcpy(mirror->header_.magic, kMagic, sizeof kMagic);
    mirror->header_.version = kVersion;
    mirror->header_.dimensions = kDimensions;
    mirror->header_.device = (uint64_t(database.stx_dev_major) << 32) | database.stx_dev_minor;
    mirror->header_.inode = database.stx_ino;
    // With the inode, the birth time tells a new file that reuses a deleted one's inode.
    if (database.stx_mask & STATX_BTIME)
        mirror->header_.born = uint64_t(database.stx_btime.tv_sec) * 1'000'000'000u + database.stx_btime.tv_nsec;
    struct stat file {};
    if (fstat(mirror->fd_, &file) != 0) return nullptr;
    // A file written for another database (a restored or imported one has a new inode) starts over.
    if (readable && std::memcmp(stored.magic, kMagic, sizeof kMagic) == 0 && stored.version == kVersion &&
        stored.dimensions == kDimensions && stored.device == mirror->header_.device &&
        stored.inode == mirror->header_.inode && stored.born == mirror->header_.born && stored.chunkSize > 0 && stored.chunkSize % 8 == 0) {
        mirror->chunkSize_ = std::size_t(stored.chunkSize);
        mirror->header_.chunkSize = stored.chunkSize;
        if (mirror->grow(std::size_t(file.st_size))) return nullptr;
    } else if (mirror->reset(0)) {
        return nullptr;
    }
    return mirror;
}

std::optional<std::string> Mirror::writeAll(const void* data, std::size_t bytes, std::size_t offset) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (bytes > 0) {
        const ssize_t n = ::pwrite(fd_, p, bytes, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return lastErrno("vessa_knn: cannot write the vector file");
        p += n;
        bytes -= std::size_t(n);
        offset += std::size_t(n);
    }
    return std::nullopt;
}

std::optional<std::string> Mirror::reset(std::size_t chunkSize) {
    ++generation_;
    if (map_) munmap(map_, mapBytes_);
    map_ = nullptr;
    mapBytes_ = 0;
    if (ftruncate(fd_, 0) != 0) return lastErrno("vessa_knn: cannot reset the vector file");
    chunkSize_ = chunkSize;
    header_.chunkSize = chunkSize;
    std::vector<uint8_t> page(kHeaderBytes, 0);
    std::memcpy(page.data(), &header_, sizeof header_);
    if (auto error = writeAll(page.data(), page.size(), 0)) return error;
    return grow(kHeaderBytes);
}

// Maps `bytes` of the file, allocating disk space first so that later writes cannot fail half-way.
std::optional<std::string> Mirror::grow(std::size_t bytes) {
    if (bytes < kHeaderBytes) bytes = kHeaderBytes;
    if (bytes == mapBytes_ && map_) return std::nullopt;
    struct stat file {};
    if (fstat(fd_, &file) != 0) return lastErrno("vessa_knn: cannot read the vector file");
    if (std::size_t(file.st_size) < bytes && posix_fallocate(fd_, 0, off_t(bytes)) != 0)
        return std::string("vessa_knn: no room for the vector file");
    if (map_) munmap(map_, mapBytes_);
    map_ = nullptr;
    mapBytes_ = 0;
    void* p = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) return lastErrno("vessa_knn: cannot map the vector file");
    map_ = static_cast<uint8_t*>(p);
    mapBytes_ = bytes;
    return std::nullopt;
}

std::optional<std::string> Mirror::sync(sqlite3* db, const SlotTable& table) {
    if (table.chunks.empty()) return std::nullopt;
    if (chunkSize_ != table.chunkSize)
        if (auto error = reset(table.chunkSize)) return error;
    const int64_t last = table.chunks.back().id;
    if (blockOffset(last + 1) > mapBytes_)
        if (auto error = grow(blockOffset(last + 1))) return error;

    struct Pending {
        const Chunk* chunk;
        std::vector<uint32_t> slotIndexes;
    };
    std::vector<Pending> pending;
    std::vector<float> buffer;
    std::vector<int8_t> codes;
    std::vector<CompactParams> params;
    for (const Chunk& chunk : table.chunks) {
        Pending p{&chunk, {}};
        const int64_t* have = rowids(chunk.id);
        const uint8_t* done = copied(chunk.id);
        for (std::size_t s = 0; s < chunkSize_; ++s)
            if (chunk.valid(s) && !(((done[s >> 3] >> (s & 7)) & 1) && have[s] == chunk.rowids[s]))
                p.slotIndexes.push_back(uint32_t(s));
        if (p.slotIndexes.empty()) continue;
        const std::size_t block = blockOffset(chunk.id);
        const std::size_t base = block + metaBytes();
        if (p.slotIndexes.size() * 4 >= chunkSize_) {
            buffer.resize(chunkSize_ * kDimensions);
            if (auto error = VectorBlob(db, chunk.id, chunkSize_).read(0, chunkSize_ * kVectorBytes, buffer.data()))
                return error;
            if (auto error = writeAll(buffer.data(), chunkSize_ * kVectorBytes, base)) return error;
            // The codes of the whole chunk, quantized on the scan's threads (a first copy of a
            // large library quantizes every vector once).
            codes.resize(chunkSize_ * kDimensions);
            params.resize(chunkSize_);
            const float* floats = buffer.data();
            ScanPool::shared().run((chunkSize_ + 63) / 64, [&](std::size_t task, unsigned) {
                for (std::size_t s = task * 64; s < std::min(chunkSize_, task * 64 + 64); ++s)
                    quantize(floats + s * kDimensions, kDimensions, codes.data() + s * kDimensions, params[s]);
            });
            if (auto error = writeAll(codes.data(), codes.size(), block + codesOffset())) return error;
            if (auto error = writeAll(params.data(), params.size() * sizeof(CompactParams), block + paramsOffset()))
                return error;
        } else {
            buffer.resize(kDimensions);
            codes.resize(kDimensions);
            params.resize(1);
            VectorBlob blob(db, chunk.id, chunkSize_);
            for (uint32_t s : p.slotIndexes) {
                if (auto error = blob.read(s * kVectorBytes, kVectorBytes, buffer.data())) return error;
                if (auto error = writeAll(buffer.data(), kVectorBytes, base + s * kVectorBytes)) return error;
                quantize(buffer.data(), kDimensions, codes.data(), params[0]);
                if (auto error = writeAll(codes.data(), kDimensions, block + codesOffset() + s * kDimensions)) return error;
                if (auto error = writeAll(params.data(), sizeof(CompactParams),
                                          block + paramsOffset() + s * sizeof(CompactParams)))
                    return error;
            }
        }
        pending.push_back(std::move(p));
    }
    if (pending.empty()) return std::nullopt;
    ++generation_;
    // The vectors reach the disk before the slots that claim them: after a power cut a slot is
    // either missing (and copied again) or right.
    if (fdatasync(fd_) != 0) return lastErrno("vessa_knn: cannot flush the vector file");
    std::vector<uint8_t> meta(chunkSize_ * 8 + chunkSize_ / 8);
    for (const Pending& p : pending) {
        std::memcpy(meta.data(), rowids(p.chunk->id), meta.size());
        auto* ids = reinterpret_cast<int64_t*>(meta.data());
        uint8_t* bits = meta.data() + chunkSize_ * 8;
        for (uint32_t s : p.slotIndexes) {
            ids[s] = p.chunk->rowids[s];
            bits[s >> 3] = uint8_t(bits[s >> 3] | (1u << (s & 7)));
        }
        if (auto error = writeAll(meta.data(), meta.size(), blockOffset(p.chunk->id))) return error;
    }
    return std::nullopt;
}

std::shared_ptr<Mirror> mirrorFor(const std::string& databasePath) {
    static std::mutex mutex;
    static std::map<std::pair<uint64_t, uint64_t>, std::weak_ptr<Mirror>> open;
    struct stat database {};
    if (databasePath.empty() || ::stat(databasePath.c_str(), &database) != 0) return nullptr;
    const auto key = std::make_pair(uint64_t(database.st_dev), uint64_t(database.st_ino));
    std::lock_guard lock(mutex);
    if (auto existing = open[key].lock()) return existing;
    auto mirror = Mirror::open(databasePath);
    open[key] = mirror;
    return mirror;
}

// ---------------------------------------------------------------------------------------------
// The search itself.

// The rowids a search may return: from "rowid IN (...)", from the packed set of the third
// argument, or both (then only rowids in both).
class RowidFilter {
public:
    explicit RowidFilter(std::vector<int64_t> ids) {
        // SQLite hands an IN list over in order; sorting is only for other callers.
        if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        if (ids.empty()) {
            empty_ = true;
            return;
        }
        low_ = ids.front();
        const uint64_t span = uint64_t(ids.back()) - uint64_t(low_) + 1;
        if (span <= 64 * ids.size() + (1u << 20)) {
            bits_.assign(std::size_t(span / 64 + 1), 0);
            for (int64_t id : ids) {
                const uint64_t at = uint64_t(id) - uint64_t(low_);
                bits_[at >> 6] |= uint64_t(1) << (at & 63);
            }
            span_ = span;
        } else {
            sorted_ = std::move(ids);
        }
    }
    bool contains(int64_t id) const {
        if (empty_) return false;
        if (!bits_.empty()) {
            const uint64_t at = uint64_t(id) - uint64_t(low_);
            return at < span_ && ((bits_[at >> 6] >> (at & 63)) & 1);
        }
        return std::binary_search(sorted_.begin(), sorted_.end(), id);
    }

private:
    bool empty_ = false;
    int64_t low_ = 0;
    uint64_t span_ = 0;
    std::vector<uint64_t> bits_;
    std::vector<int64_t> sorted_;
};

struct Candidate {
    float fast;       // squared, any summation order
    float distance;   // vec0's distance, once known (negative before)
    uint32_t chunk;   // index into the slot table
    uint32_t slot;
};

struct Radius {
    bool present = false;
    bool inclusive = true;
    double value = 0;
    bool admits(float distance) const {
        if (!present) return true;
        return inclusive ? double(distance) <= value : double(distance) < value;
    }
};

struct Request {
    const float* queries = nullptr;
    int queryCount = 0;
    int64_t k = 0;
    Radius radius;
    // The slots a filtered search may score, one bit per slot (wordsPerChunk() words a chunk);
    // or, where a rowid is live in two slots, the rowids themselves.
    const uint64_t* allowedBits = nullptr;
    const RowidFilter* filter = nullptr;
};

// A filter's rowids (sorted, duplicates allowed) as bits over the table's slots. Sorted ids walk
// the dense index in order, so this costs about one pass over the ids.
std::vector<uint64_t> allowedSlots(const SlotTable& table, const int64_t* ids, std::size_t count) {
    const std::size_t words = table.wordsPerChunk();
    std::vector<uint64_t> bits(table.chunks.size() * words, 0);
    // With whole words per chunk (vec0's chunk sizes are), a slot's bit is its own index: the two
    // divisions by the chunk size cost more than the rest of the loop.
    const bool wholeWords = table.chunkSize % 64 == 0;
    auto set = [&](uint32_t slot) {
        if (wholeWords) {
            bits[slot >> 6] |= uint64_t(1) << (slot & 63);
            return;
        }
        const std::size_t c = slot / table.chunkSize, s = slot % table.chunkSize;
        bits[c * words + (s >> 6)] |= uint64_t(1) << (s & 63);
    };
    // Dense rowids, or sparse ones with few ids (then a search each beats walking every pair).
    if (!table.slotByRowid.empty() || table.sortedSlots.empty() || count * 32 < table.sortedSlots.size()) {
        for (std::size_t i = 0; i < count; ++i)
            if (const uint32_t slot = table.slotOf(ids[i]); slot != kNoSlot) set(slot);
        return bits;
    }
    // Sparse rowids: both lists are sorted, so one merge finds them all.
    const auto& pairs = table.sortedSlots;
    std::size_t at = 0;
    for (std::size_t i = 0; i < count && at < pairs.size(); ++i) {
        if (i > 0 && ids[i] == ids[i - 1]) continue;
        while (at < pairs.size() && pairs[at].first < ids[i]) ++at;
        if (at < pairs.size() && pairs[at].first == ids[i]) set(pairs[at].second);
    }
    return bits;
}

// The slots of chunk `c` the search scores, ascending, into `out`; returns their count.
std::size_t selectSlots(const SlotTable& table, const Request& request, std::size_t c, uint16_t* out) {
    const Chunk& chunk = table.chunks[c];
    std::size_t count = 0;
    if (request.allowedBits) {
        const std::size_t words = table.wordsPerChunk();
        const uint64_t* w = request.allowedBits + c * words;
        for (std::size_t i = 0; i < words; ++i)
            for (uint64_t b = w[i]; b; b &= b - 1) out[count++] = uint16_t(i * 64 + std::size_t(__builtin_ctzll(b)));
        return count;
    }
    for (std::size_t byte = 0; byte < table.chunkSize / 8; ++byte)
        for (unsigned b = chunk.validity[byte]; b; b &= b - 1) {
            const std::size_t s = byte * 8 + unsigned(__builtin_ctz(b));
            if (!request.filter || request.filter->contains(chunk.rowids[s])) out[count++] = uint16_t(s);
        }
    return count;
}

struct Row {
    int64_t rowid;
    float distance;
    int query;
    uint32_t chunk; // index into the slot table
    uint32_t slot;
};

// One worker's candidates for one query: every vector whose fast distance is within the margin of
// the k-th smallest seen so far (or of the radius), pruned when it grows.
struct Pool {
    std::vector<Candidate> items;
    float limit = std::numeric_limits<float>::infinity();

    void add(const Candidate& c, std::size_t k) {
        items.push_back(c);
        if (items.size() >= 2 * k + 256) prune(k);
    }
    void prune(std::size_t k) {
        if (items.size() <= k) return;
        std::nth_element(items.begin(), items.begin() + std::ptrdiff_t(k - 1), items.end(),
                         [](const Candidate& a, const Candidate& b) { return a.fast < b.fast; });
        limit = std::min(limit, items[k - 1].fast * kMargin);
        items.erase(std::remove_if(items.begin(), items.end(), [&](const Candidate& c) { return c.fast > limit; }),
                    items.end());
    }
};

float radiusLimit(const Radius& radius) {
    if (!radius.present) return std::numeric_limits<float>::infinity();
    if (radius.value < 0) return -1.0f;
    return float(radius.value * radius.value * double(kMargin)) + 1e-30f;
}

// Drops the candidates that cannot be among the k nearest.
void cut(std::vector<Candidate>& all, std::size_t k) {
    if (all.size() <= k) return;
    std::nth_element(all.begin(), all.begin() + std::ptrdiff_t(k - 1), all.end(),
                     [](const Candidate& a, const Candidate& b) { return a.fast < b.fast; });
    const float limit = all[k - 1].fast * kMargin + 1e-30f;
    all.erase(std::remove_if(all.begin(), all.end(), [&](const Candidate& c) { return c.fast > limit; }), all.end());
}

// Orders, cuts and reports one query's candidates exactly as vec0 would: distance, then earlier
// chunk first, then within a chunk the later slot first. Every candidate has vec0's distance.
void finish(std::vector<Candidate>& all, const Request& request, const SlotTable& table, int queryIndex,
            std::vector<Row>& out) {
    const std::size_t k = std::size_t(request.k);
    cut(all, k);
    all.erase(std::remove_if(all.begin(), all.end(), [&](const Candidate& c) { return !request.radius.admits(c.distance); }),
              all.end());
    std::sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) {
        if (a.distance != b.distance) return a.distance < b.distance;
        if (a.chunk != b.chunk) return a.chunk < b.chunk;
        return a.slot > b.slot;
    });
    if (all.size() > k) all.resize(k);
    for (const Candidate& c : all) out.push_back({table.chunks[c.chunk].rowids[c.slot], c.distance, queryIndex, c.chunk, c.slot});
}

// Whether the file holds every live slot of the table (shared lock held).
bool mirrorHolds(const Mirror& mirror, const SlotTable& table) {
    for (const Chunk& chunk : table.chunks)
        if (!mirror.covers(table.chunkSize, chunk.id)) return false;
    std::atomic<bool> missing{false};
    ScanPool::shared().run(table.chunks.size(), [&](std::size_t task, unsigned) {
        if (missing.load(std::memory_order_relaxed)) return;
        const Chunk& chunk = table.chunks[task];
        const int64_t* have = mirror.rowids(chunk.id);
        const uint8_t* copied = mirror.copied(chunk.id);
        for (std::size_t s = 0; s < table.chunkSize; ++s)
            if (chunk.valid(s) && !(((copied[s >> 3] >> (s & 7)) & 1) && have[s] == chunk.rowids[s])) {
                missing.store(true, std::memory_order_relaxed);
                return;
            }
    });
    return !missing.load();
}

// One candidate of a scan: bounds on its squared distance, from the compact codes.
struct Bounded {
    float low, high;
    uint32_t chunk, slot;
};

// A worker's candidates for one query: all whose lower bound is within the margin of the k-th
// smallest upper bound seen so far (or of the radius). A vector left out has a distance above k
// others' (or the radius), in true arithmetic and in vec0's float sums alike.
struct BoundedPool {
    std::vector<Bounded> items;
    float limit = std::numeric_limits<float>::infinity();
    // Where bounds overlap, more than 2k may survive a pruning; the next one then waits for twice
    // as many, so that pruning stays linear in the candidates.
    std::size_t pruneAt = 0;

    void add(const Bounded& c, std::size_t k) {
        items.push_back(c);
        if (items.size() >= std::max(2 * k + 256, pruneAt)) prune(k);
    }
    void prune(std::size_t k) {
        if (items.size() > k) {
            std::nth_element(items.begin(), items.begin() + std::ptrdiff_t(k - 1), items.end(),
                             [](const Bounded& a, const Bounded& b) { return a.high < b.high; });
            limit = std::min(limit, items[k - 1].high * kMargin);
            items.erase(std::remove_if(items.begin(), items.end(), [&](const Bounded& c) { return !(c.low <= limit); }),
                        items.end());
        }
        pruneAt = 2 * items.size();
    }
};

// A query's own numbers for the bounds.
struct QueryNorm {
    double squared, length;
};

// Bounds on |q - v|^2 from v's codes: with w = scale * codes, |q - w|^2 = |q|^2 - 2 scale q.codes
// + scale^2 |codes|^2, and |q - v| lies within the residual |v - w| of |q - w|. The float dot
// product of 1024 terms is within 1024 * 2^-24 * |q| |codes| of the true one (any order); the
// bound allows four times that, and a little for the doubles.
struct CompactTerms {
    double scale, codes2, codeLength, residual;
    explicit CompactTerms(const CompactParams& p)
        : scale(p.scale), codes2(p.codeNorm), codeLength(std::sqrt(double(p.codeNorm))), residual(p.residual) {}
    // |q - w|^2 as computed, and how far from the true value it may be.
    double near2(float dot, const QueryNorm& q) const { return q.squared - 2.0 * scale * double(dot) + scale * scale * codes2; }
    double slack(const QueryNorm& q) const {
        return 2.5e-4 * scale * q.length * codeLength + 1e-9 * (q.squared + scale * scale * codes2) + 1e-300;
    }
};

// Whether the vector's lower bound is surely above `reach`^2 (reach = the square root of a
// pool's limit): most vectors of a scan are ruled out here, without a square root of their own.
inline bool beyond(double near2, double slack, double residual, double reach) {
    const double t = reach + residual;
    return near2 < 1e300 && near2 - slack > t * t;
}

// Both bounds, squared; false where the numbers overflow.
bool compactBounds(const CompactTerms& v, double near2, double slack, float& low, float& high) {
    const double lowDistance = std::sqrt(std::max(0.0, near2 - slack)) - v.residual;
    const double highDistance = std::sqrt(std::max(0.0, near2) + slack) + v.residual;
    const double lo = lowDistance > 0 ? lowDistance * lowDistance * (1 - 1e-6) : 0.0;
    const double hi = highDistance * highDistance * (1 + 1e-6);
    if (!std::isfinite(lo) || !std::isfinite(hi) || hi > 1e38) return false;
    low = float(lo);
    high = float(hi);
    return true;
}

// Scans the file, which holds every live slot (mirrorHolds); the shared lock is held throughout.
// The codes of the slots the search may return first, then vec0's exact distances for those the
// bounds cannot rule out (a few hundred to a few thousand a query): the codes are a quarter of the
// vectors' bytes, which also spares a filtered search reading scattered 4 KiB vectors at half the
// memory's speed.
void scanMirror(const Mirror& mirror, const SlotTable& table, const Request& request, std::vector<Row>& out) {
    ScanPool& pool = ScanPool::shared();
    const unsigned workers = pool.size();
    const std::size_t q = std::size_t(request.queryCount);
    const std::size_t k = std::size_t(request.k);
    const float byRadius = radiusLimit(request.radius);
    std::vector<std::vector<BoundedPool>> pools(workers, std::vector<BoundedPool>(q));
    for (auto& perWorker : pools)
        for (BoundedPool& p : perWorker) p.limit = byRadius;
    std::vector<QueryNorm> norms(q);
    for (std::size_t j = 0; j < q; ++j) {
        double sum = 0;
        for (std::size_t i = 0; i < std::size_t(kDimensions); ++i) {
            const double x = request.queries[j * kDimensions + i];
            sum += x * x;
        }
        norms[j] = {sum, std::sqrt(sum)};
    }
    const CompactKernel compact = compactKernel();
    const FastKernel kernel = fastKernel();
    // Any worker's k-th smallest upper bound bounds the whole scan's: each worker takes the
    // smallest one found so far when it starts a chunk, and rules out more of its own.
    std::vector<std::atomic<float>> shared(q);
    for (auto& limit : shared) limit.store(byRadius, std::memory_order_relaxed);
    pool.run(table.chunks.size(), [&](std::size_t task, unsigned worker) {
        const int64_t id = table.chunks[task].id;
        const int8_t* codes = mirror.codes(id);
        const CompactParams* params = mirror.params(id);
        std::vector<BoundedPool>& mine = pools[worker];
        thread_local std::vector<double> reach;
        reach.resize(q);
        for (std::size_t j = 0; j < q; ++j) {
            const float own = mine[j].limit;
            float best = shared[j].load(std::memory_order_relaxed);
            while (own < best && !shared[j].compare_exchange_weak(best, own, std::memory_order_relaxed)) {
            }
            mine[j].limit = std::min(own, best);
            reach[j] = std::sqrt(double(mine[j].limit));
        }
        thread_local std::vector<float> dots;
        dots.resize(q);
        struct Bounds {
            float low, high;
        };
        thread_local std::vector<Bounds> bounds;
        bounds.resize(q);
        thread_local std::vector<uint16_t> selected;
        selected.resize(table.chunkSize);
        const std::size_t count = selectSlots(table, request, task, selected.data());
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t s = selected[i];
            // The codes two slots ahead, and their parameters: where slots are scattered, the
            // hardware's own prefetch stops at every page.
            constexpr std::size_t ahead = 2;
            if (i + ahead < count) {
                const char* next = reinterpret_cast<const char*>(codes + std::size_t(selected[i + ahead]) * kDimensions);
                for (std::size_t line = 0; line < std::size_t(kDimensions); line += 64) _mm_prefetch(next + line, _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(params + selected[i + ahead]), _MM_HINT_T0);
            }
            const CompactParams& p = params[s];
            bool bounded = !p.floatsOnly;
            if (bounded) {
                compact(codes + s * kDimensions, request.queries, request.queryCount, kDimensions, dots.data());
                const CompactTerms terms(p);
                for (std::size_t j = 0; j < q && bounded; ++j) {
                    const double near2 = terms.near2(dots[j], norms[j]), slack = terms.slack(norms[j]);
                    if (beyond(near2, slack, terms.residual, reach[j])) bounds[j].low = std::numeric_limits<float>::quiet_NaN();
                    else bounded = compactBounds(terms, near2, slack, bounds[j].low, bounds[j].high);
                }
            }
            if (!bounded) {
                // Numbers the codes cannot bound (non-finite or vast values): the floats' own
                // sums, as the unfiltered scan rates every vector, stand for both bounds.
                kernel(mirror.vectors(id) + s * kDimensions, request.queries, request.queryCount, kDimensions, dots.data());
                for (std::size_t j = 0; j < q; ++j) bounds[j].low = bounds[j].high = dots[j];
            }
            // Each slot once per query: a pool counting a vector twice would put its k-th
            // smallest upper bound too low. (A NaN lower bound is a vector ruled out.)
            for (std::size_t j = 0; j < q; ++j)
                if (bounds[j].low <= mine[j].limit) {
                    mine[j].add({bounds[j].low, bounds[j].high, uint32_t(task), uint32_t(s)}, k);
                    reach[j] = std::sqrt(double(mine[j].limit));
                }
        }
    });
    // Per query: the candidates of every worker, cut to those within the margin of the k-th
    // smallest upper bound, then scored exactly from the vectors.
    std::vector<std::vector<Candidate>> all(q);
    pool.run(q, [&](std::size_t query, unsigned) {
        BoundedPool merged;
        merged.limit = byRadius;
        for (auto& perWorker : pools) {
            auto& items = perWorker[query].items;
            merged.items.insert(merged.items.end(), items.begin(), items.end());
        }
        merged.prune(k);
        auto& list = merged.items;
        all[query].reserve(list.size());
        for (const Bounded& c : list) all[query].push_back({0.0f, -1.0f, c.chunk, c.slot});
    });
    // vec0's exact distances of the finalists, eight of one query at a time (one a lane, each in
    // vec0's order): the sum's chain of 1024 dependent adds is what bounds it.
    constexpr std::size_t kBlock = 16;
    std::vector<std::pair<std::size_t, std::size_t>> blocks;
    for (std::size_t query = 0; query < q; ++query)
        for (std::size_t at = 0; at < all[query].size(); at += kBlock) blocks.emplace_back(query, at);
    pool.run(blocks.size(), [&](std::size_t task, unsigned) {
        const auto [query, at] = blocks[task];
        auto& list = all[query];
        const std::size_t end = std::min(list.size(), at + kBlock);
        for (std::size_t group = at; group < end; group += 8) {
            const float* vectors[8];
            for (std::size_t j = 0; j < 8; ++j) {
                const Candidate& c = list[std::min(group + j, end - 1)]; // a short group repeats its last
                vectors[j] = mirror.vectors(table.chunks[c.chunk].id) + std::size_t(c.slot) * kDimensions;
            }
            float squared[8];
            exactSquaredEight(vectors, request.queries + query * kDimensions, kDimensions, squared);
            for (std::size_t j = 0; j < 8 && group + j < end; ++j) {
                Candidate& c = list[group + j];
                c.distance = exactRoot(squared[j]);
                c.fast = c.distance * c.distance;
            }
        }
    });
    std::vector<std::vector<Row>> rows(q);
    pool.run(q, [&](std::size_t query, unsigned) {
        finish(all[query], request, table, int(query), rows[query]);
    });
    for (auto& r : rows) out.insert(out.end(), r.begin(), r.end());
}

// Without the file (an in-memory database, a file another process holds): vec0's blobs, read
// chunk by chunk on this connection, scored exactly.
std::optional<std::string> scanBlobs(sqlite3* db, const SlotTable& table, const Request& request,
                                     std::vector<Row>& out) {
    const std::size_t q = std::size_t(request.queryCount);
    const std::size_t k = std::size_t(request.k);
    std::vector<Pool> pools(q);
    for (Pool& p : pools) p.limit = std::numeric_limits<float>::infinity();
    std::vector<float> buffer(table.chunkSize * kDimensions);
    std::vector<uint16_t> selected(table.chunkSize);
    for (std::size_t c = 0; c < table.chunks.size(); ++c) {
        const std::size_t count = selectSlots(table, request, c, selected.data());
        if (count == 0) continue;
        if (auto error = VectorBlob(db, table.chunks[c].id, table.chunkSize).read(0, buffer.size() * sizeof(float), buffer.data()))
            return error;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t s = selected[i];
            for (std::size_t j = 0; j < q; ++j) {
                const float distance = exactDistance(buffer.data() + s * kDimensions, request.queries + j * kDimensions);
                if (!request.radius.admits(distance)) continue;
                const float squared = distance * distance;
                if (squared <= pools[j].limit) pools[j].add({squared, distance, uint32_t(c), uint32_t(s)}, k);
            }
        }
    }
    for (std::size_t i = 0; i < q; ++i)
        finish(pools[i].items, request, table, int(i), out);
    return std::nullopt;
}

// The nearest vector of each query (of the first few) compared with vec0's own bytes: a database
// file overwritten in place by another program keeps its inode, and this is where it shows.
std::expected<bool, std::string> agreesWithVec0(sqlite3* db, const Mirror& mirror, const SlotTable& table,
                                                const std::vector<Row>& rows) {
    std::vector<float> stored(kDimensions);
    int checked = 0;
    for (std::size_t i = 0; i < rows.size() && checked < 8; ++i) {
        if (i > 0 && rows[i].query == rows[i - 1].query) continue;
        ++checked;
        const Chunk& chunk = table.chunks[rows[i].chunk];
        if (auto error = VectorBlob(db, chunk.id, table.chunkSize)
                             .read(std::size_t(rows[i].slot) * kVectorBytes, kVectorBytes, stored.data()))
            return std::unexpected(*error);
        if (std::memcmp(stored.data(), mirror.vectors(chunk.id) + std::size_t(rows[i].slot) * kDimensions, kVectorBytes) != 0)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The table-valued function.

enum Column { kDistance = 0, kQuery = 1, kQueries = 2, kK = 3, kAllowed = 4 };
enum Plan : int { kRadiusLE = 1, kRadiusLT = 2, kRowidIn = 4, kAllowedSet = 8 };

struct Table {
    sqlite3_vtab base{};
    sqlite3* db = nullptr;
    std::shared_ptr<Mirror> mirror;
    // vec0's slot table as last read, the database's state it was read in, and the file's
    // generation at which every live slot of it was found in the file (0: not yet).
    std::shared_ptr<const SlotTable> kept;
    unsigned slotsVersion = 0;
    int64_t slotsChanges = -1;
    uint64_t slotsInFile = 0;
};

// vec0's slot table as this statement sees it. Read once and kept on the connection while the
// database stays as it was: the pager's data version moves with every commit (this connection's
// or another's, in this process or not) and the change count with this connection's writes.
// Inside a write transaction it is read afresh, since a rollback takes back what the count saw.
std::expected<std::shared_ptr<const SlotTable>, std::string> slotTableFor(Table& table) {
    unsigned version = 0;
    const bool versioned = sqlite3_file_control(table.db, "main", SQLITE_FCNTL_DATA_VERSION, &version) == SQLITE_OK;
    const int64_t changes = sqlite3_total_changes64(table.db);
    const bool keep = versioned && sqlite3_txn_state(table.db, "main") != SQLITE_TXN_WRITE;
    if (keep && table.kept && table.slotsVersion == version && table.slotsChanges == changes) return table.kept;
    table.kept.reset();
    table.slotsInFile = 0;
    auto fresh = std::make_shared<SlotTable>();
    if (auto error = readSlotTable(table.db, *fresh)) return std::unexpected(*error);
    if (fresh->slotCount() >= kNoSlot) return std::unexpected(std::string("vessa_knn: the vector table is too large"));
    fresh->index();
    if (keep) {
        table.kept = fresh;
        table.slotsVersion = version;
        table.slotsChanges = changes;
    }
    return fresh;
}

struct Cursor {
    sqlite3_vtab_cursor base{};
    std::vector<Row> rows;
    std::size_t at = 0;
};

int setError(sqlite3_vtab* table, const std::string& message) {
    sqlite3_free(table->zErrMsg);
    table->zErrMsg = sqlite3_mprintf("%s", message.c_str());
    return SQLITE_ERROR;
}

int connect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** out, char**) {
    const int rc = sqlite3_declare_vtab(db, "CREATE TABLE x(distance REAL, query INTEGER, queries HIDDEN, k HIDDEN, allowed HIDDEN)");
    if (rc != SQLITE_OK) return rc;
    auto* table = new (std::nothrow) Table;
    if (!table) return SQLITE_NOMEM;
    table->db = db;
    const char* file = sqlite3_db_filename(db, "main");
    if (file && *file) table->mirror = mirrorFor(file);
    *out = &table->base;
    return SQLITE_OK;
}

int disconnect(sqlite3_vtab* base) {
    delete reinterpret_cast<Table*>(base);
    return SQLITE_OK;
}

int bestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
    int queries = -1, k = -1, radius = -1, rowid = -1, allowed = -1;
    int plan = 0;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (!c.usable) continue;
        if (c.iColumn == kQueries && c.op == SQLITE_INDEX_CONSTRAINT_EQ) queries = i;
        else if (c.iColumn == kK && c.op == SQLITE_INDEX_CONSTRAINT_EQ) k = i;
        else if (c.iColumn == kAllowed && c.op == SQLITE_INDEX_CONSTRAINT_EQ && allowed < 0) allowed = i;
        else if (c.iColumn == kDistance && radius < 0 &&
                 (c.op == SQLITE_INDEX_CONSTRAINT_LE || c.op == SQLITE_INDEX_CONSTRAINT_LT)) {
            radius = i;
            plan |= c.op == SQLITE_INDEX_CONSTRAINT_LE ? kRadiusLE : kRadiusLT;
        } else if (c.iColumn == -1 && c.op == SQLITE_INDEX_CONSTRAINT_EQ && rowid < 0 && sqlite3_vtab_in(info, i, -1)) {
            // Only "rowid IN (...)", as vec0: a join's "rowid = c.id" stays SQLite's to check, so
            // that the planner never runs the scan once per row of another table.
            rowid = i;
            plan |= kRowidIn;
        }
    }
    if (queries < 0 || k < 0) return SQLITE_CONSTRAINT;
    int argument = 1;
    info->aConstraintUsage[queries].argvIndex = argument++;
    info->aConstraintUsage[queries].omit = 1;
    info->aConstraintUsage[k].argvIndex = argument++;
    info->aConstraintUsage[k].omit = 1;
    if (radius >= 0) info->aConstraintUsage[radius].argvIndex = argument++; // SQLite checks it again
    if (rowid >= 0) {
        sqlite3_vtab_in(info, rowid, 1);
        info->aConstraintUsage[rowid].argvIndex = argument++;
        info->aConstraintUsage[rowid].omit = 1;
    }
    if (allowed >= 0) {
        info->aConstraintUsage[allowed].argvIndex = argument++;
        info->aConstraintUsage[allowed].omit = 1;
        plan |= kAllowedSet;
    }
    info->idxNum = plan;
    // As vec0 rates its nearest-neighbour plan, so that statements keep their shape.
    info->estimatedCost = 30.0;
    info->estimatedRows = 10;
    return SQLITE_OK;
}

int openCursor(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
    auto* cursor = new (std::nothrow) Cursor;
    if (!cursor) return SQLITE_NOMEM;
    *out = &cursor->base;
    return SQLITE_OK;
}

int closeCursor(sqlite3_vtab_cursor* base) {
    delete reinterpret_cast<Cursor*>(base);
    return SQLITE_OK;
}

int filter(sqlite3_vtab_cursor* base, int plan, const char*, int argc, sqlite3_value** argv) {
    auto* cursor = reinterpret_cast<Cursor*>(base);
    auto* table = reinterpret_cast<Table*>(base->pVtab);
    cursor->rows.clear();
    cursor->at = 0;
    if (argc < 2) return setError(&table->base, "vessa_knn: the query vectors and k are required");
    const int bytes = sqlite3_value_bytes(argv[0]);
    if (sqlite3_value_type(argv[0]) != SQLITE_BLOB || bytes <= 0 || std::size_t(bytes) % kVectorBytes != 0)
        return setError(&table->base, "vessa_knn: the query vectors must be a blob of float[1024] vectors");
    if (sqlite3_value_type(argv[1]) != SQLITE_INTEGER || sqlite3_value_int64(argv[1]) < 0)
        return setError(&table->base, "vessa_knn: k must be a non-negative integer");
    // vec0's own bound, so that a statement fails on both or on neither.
    if (sqlite3_value_int64(argv[1]) > kMaxK)
        return setError(&table->base, "vessa_knn: k is at most " + std::to_string(kMaxK));
    // The blob's bytes may not be aligned; the kernels load unaligned, but a copy keeps it simple.
    std::vector<float> queries(std::size_t(bytes) / sizeof(float));
    std::memcpy(queries.data(), sqlite3_value_blob(argv[0]), std::size_t(bytes));
    Request request;
    request.queries = queries.data();
    request.queryCount = int(std::size_t(bytes) / kVectorBytes);
    request.k = sqlite3_value_int64(argv[1]);
    int argument = 2;
    if (plan & (kRadiusLE | kRadiusLT)) {
        sqlite3_value* value = argv[argument++];
        if (sqlite3_value_type(value) == SQLITE_NULL) return SQLITE_OK; // distance <= NULL holds for no row
        request.radius = {true, (plan & kRadiusLE) != 0, sqlite3_value_double(value)};
    }
    // The filter's rowids, from "rowid IN (...)", the packed set, or both (then only rowids in both).
    std::optional<std::vector<int64_t>> inList;
    if (plan & kRowidIn) {
        sqlite3_value* value = argv[argument++];
        std::vector<int64_t> ids;
        sqlite3_value* item = nullptr;
        int rc = sqlite3_vtab_in_first(value, &item);
        while (rc == SQLITE_OK && item) {
            if (sqlite3_value_type(item) == SQLITE_INTEGER) ids.push_back(sqlite3_value_int64(item));
            rc = sqlite3_vtab_in_next(value, &item);
        }
        if (rc != SQLITE_OK && rc != SQLITE_DONE) return rc;
        inList = std::move(ids);
    }
    const int64_t* filterIds = nullptr;
    std::size_t filterCount = 0;
    if (plan & kAllowedSet) {
        sqlite3_value* value = argv[argument++];
        const int setBytes = sqlite3_value_bytes(value);
        if (sqlite3_value_type(value) != SQLITE_BLOB || setBytes % int(sizeof(int64_t)) != 0)
            return setError(&table->base, "vessa_knn: the allowed rowids must be a blob of 64-bit integers");
        const void* blob = sqlite3_value_blob(value);
        filterIds = static_cast<const int64_t*>(blob);
        filterCount = std::size_t(setBytes) / sizeof(int64_t);
        // The aggregate's blob is used where it lies; a bound one may be misaligned or in any order.
        const bool aligned = reinterpret_cast<uintptr_t>(blob) % alignof(int64_t) == 0;
        if (inList || !aligned || (filterCount > 0 && !std::is_sorted(filterIds, filterIds + filterCount))) {
            std::vector<int64_t> ids(filterCount);
            if (filterCount > 0) std::memcpy(ids.data(), blob, filterCount * sizeof(int64_t));
            std::sort(ids.begin(), ids.end());
            if (inList) {
                std::sort(inList->begin(), inList->end());
                std::vector<int64_t> both;
                std::set_intersection(ids.begin(), ids.end(), inList->begin(), inList->end(), std::back_inserter(both));
                ids = std::move(both);
            }
            inList = std::move(ids);
        }
    }
    if (inList) {
        // SQLite hands an IN list over in order; sorting is for the other ways in.
        if (!std::is_sorted(inList->begin(), inList->end())) std::sort(inList->begin(), inList->end());
        filterIds = inList->data();
        filterCount = inList->size();
    }
    const bool filtered = (plan & (kRowidIn | kAllowedSet)) != 0;
    if (request.k == 0 || (filtered && filterCount == 0)) return SQLITE_OK;

    auto current = slotTableFor(*table);
    if (!current) return setError(&table->base, current.error());
    const SlotTable& slotTable = **current;
    if (slotTable.chunks.empty()) return SQLITE_OK;
    request.k = std::min<int64_t>(request.k, int64_t(slotTable.slotCount()));
    std::vector<uint64_t> slotBits;
    std::optional<RowidFilter> rowids;
    if (filtered && slotTable.uniqueRowids) {
        slotBits = allowedSlots(slotTable, filterIds, filterCount);
        request.allowedBits = slotBits.data();
    } else if (filtered) {
        rowids.emplace(std::vector<int64_t>(filterIds, filterIds + filterCount));
        request.filter = &*rowids;
    }

    if (Mirror* mirror = table->mirror.get()) {
        // Only the connection's kept table may be marked as held by the file.
        const bool kept = table->kept.get() == &slotTable;
        bool stale = false;
        for (int attempt = 0; attempt < 3; ++attempt) {
            {
                std::shared_lock lock(mirror->lock);
                const bool held = (kept && table->slotsInFile == mirror->generation()) || mirrorHolds(*mirror, slotTable);
                if (held) {
                    if (kept) table->slotsInFile = mirror->generation();
                    scanMirror(*mirror, slotTable, request, cursor->rows);
                    auto same = agreesWithVec0(table->db, *mirror, slotTable, cursor->rows);
                    if (!same) return setError(&table->base, same.error());
                    if (*same) return SQLITE_OK;
                    stale = true;
                }
            }
            cursor->rows.clear();
            std::unique_lock lock(mirror->lock);
            std::optional<std::string> error;
            if (stale) error = mirror->forget();
            stale = false;
            if (!error) error = mirror->sync(table->db, slotTable);
            // The file cannot follow (a full disk, say): this search reads vec0's blobs instead.
            if (error) {
                lock.unlock();
                if (auto failed = scanBlobs(table->db, slotTable, request, cursor->rows)) return setError(&table->base, *failed);
                return SQLITE_OK;
            }
            // Another search may change the file between this sync and the next scan; the last
            // attempt scans under the exclusive lock so that it cannot.
            if (attempt == 2 && mirrorHolds(*mirror, slotTable)) {
                scanMirror(*mirror, slotTable, request, cursor->rows);
                return SQLITE_OK;
            }
        }
        cursor->rows.clear();
    }
    if (auto error = scanBlobs(table->db, slotTable, request, cursor->rows)) return setError(&table->base, *error);
    return SQLITE_OK;
}

int next(sqlite3_vtab_cursor* base) {
    ++reinterpret_cast<Cursor*>(base)->at;
    return SQLITE_OK;
}

int eof(sqlite3_vtab_cursor* base) {
    auto* cursor = reinterpret_cast<Cursor*>(base);
    return cursor->at >= cursor->rows.size();
}

int column(sqlite3_vtab_cursor* base, sqlite3_context* context, int index) {
    auto* cursor = reinterpret_cast<Cursor*>(base);
    const Row& row = cursor->rows[cursor->at];
    if (index == kDistance) sqlite3_result_double(context, double(row.distance));
    else if (index == kQuery) sqlite3_result_int(context, row.query);
    else sqlite3_result_null(context);
    return SQLITE_OK;
}

int rowid(sqlite3_vtab_cursor* base, sqlite3_int64* out) {
    auto* cursor = reinterpret_cast<Cursor*>(base);
    *out = cursor->rows[cursor->at].rowid;
    return SQLITE_OK;
}

sqlite3_module makeModule() {
    sqlite3_module m{};
    m.iVersion = 0;
    m.xCreate = nullptr; // eponymous only: used as vessa_knn(...), never created
    m.xConnect = connect;
    m.xBestIndex = bestIndex;
    m.xDisconnect = disconnect;
    m.xOpen = openCursor;
    m.xClose = closeCursor;
    m.xFilter = filter;
    m.xNext = next;
    m.xEof = eof;
    m.xColumn = column;
    m.xRowid = rowid;
    return m;
}

const sqlite3_module kModule = makeModule();

// ---------------------------------------------------------------------------------------------
// vessa_rowid_set(x): the aggregate that packs the rowids a search may return into one blob for
// vessa_knn's `allowed` argument. An IN list of a subquery makes SQLite build a b-tree of the ids
// and hand them over one by one, which cost more than scanning the vectors they allow.

// The ids gathered so far, in memory SQLite frees: the final blob hands the buffer over as it is.
struct RowidSet {
    int64_t* ids;
    std::size_t size;
    std::size_t capacity;
    bool sorted; // ascending so far (rowids usually come in rowid order)
};

void rowidSetStep(sqlite3_context* context, int, sqlite3_value** argv) {
    auto* state = static_cast<RowidSet*>(sqlite3_aggregate_context(context, sizeof(RowidSet)));
    if (!state) return sqlite3_result_error_nomem(context);
    sqlite3_value* value = argv[0];
    int64_t id = 0;
    if (sqlite3_value_type(value) == SQLITE_INTEGER) {
        id = sqlite3_value_int64(value);
    } else {
        const int type = sqlite3_value_numeric_type(value);
        if (type == SQLITE_NULL) return; // as in an IN list, a NULL allows nothing
        if (type == SQLITE_INTEGER) {
            id = sqlite3_value_int64(value);
        } else {
            const double real = sqlite3_value_double(value);
            if (type != SQLITE_FLOAT || !(real >= -9.2e18 && real <= 9.2e18) || double(int64_t(real)) != real)
                return sqlite3_result_error(context, "vessa_rowid_set: a rowid must be an integer", -1);
            id = int64_t(real);
        }
    }
    if (state->size == state->capacity) {
        const std::size_t capacity = state->capacity ? state->capacity * 2 : 1024;
        auto* grown = static_cast<int64_t*>(sqlite3_realloc64(state->ids, capacity * sizeof(int64_t)));
        if (!grown) return sqlite3_result_error_nomem(context);
        state->ids = grown;
        state->capacity = capacity;
    }
    if (state->size == 0) state->sorted = true;
    else if (id < state->ids[state->size - 1]) state->sorted = false;
    state->ids[state->size++] = id;
}

void rowidSetFinal(sqlite3_context* context) {
    auto* state = static_cast<RowidSet*>(sqlite3_aggregate_context(context, 0));
    if (!state || state->size == 0) {
        if (state) sqlite3_free(state->ids);
        return sqlite3_result_zeroblob(context, 0);
    }
    int64_t* ids = state->ids;
    if (!state->sorted) std::sort(ids, ids + state->size);
    const std::size_t size = std::size_t(std::unique(ids, ids + state->size) - ids);
    sqlite3_result_blob64(context, ids, size * sizeof(int64_t), sqlite3_free);
}

} // namespace

int registerVectorScan(sqlite3* db) {
    if (!db) return SQLITE_MISUSE;
    const int rc = sqlite3_create_module_v2(db, "vessa_knn", &kModule, nullptr, nullptr);
    if (rc != SQLITE_OK) return rc;
    return sqlite3_create_function_v2(db, "vessa_rowid_set", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr,
                                      rowidSetStep, rowidSetFinal, nullptr);
}

unsigned scanThreads() {
    if (const char* env = std::getenv("VESSA_SCAN_THREADS"); env && *env) {
        const long n = std::strtol(env, nullptr, 10);
        if (n >= 1 && n <= 1024) return unsigned(n);
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    unsigned cpus = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = unsigned(CPU_COUNT(&set));
    if (cpus == 0) cpus = std::max(1u, std::thread::hardware_concurrency());
    return cpus > 1 ? cpus - 1 : 1;
}

std::string mirrorPathFor(const std::string& databasePath) { return databasePath + "-vectors"; }

} // namespace vessa::vecscan
