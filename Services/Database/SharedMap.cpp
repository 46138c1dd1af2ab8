#include "Services/Database/SharedMap.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

namespace vessa::sharedmap {

namespace {

constexpr int64_t kDropIntervalNs = 1'000'000'000;

struct Map {
    dev_t device = 0;
    ino_t inode = 0;
    const char* base = nullptr; // kMapBytes long; only the part within the file may be read
    int users = 0;
    std::atomic<int64_t> droppedAt{0}; // steady-clock nanoseconds of the last dropPages()
};

// Drops the map's page-table entries, not its pages: the page cache keeps them, and the next read
// of each faults the same page back in (for a shared file map, at any time, also beside readers).
// SQLite's own layer drops a connection's whole map wherever another connection has committed;
// this does the same for the shared one, at most once a second, so that what the process maps
// follows what it reads now rather than all it ever read (a sync of the vector scan's file after
// an indexing batch reads hundreds of MB of vector blocks once).
void dropPages(Map* map) {
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    int64_t last = map->droppedAt.load(std::memory_order_relaxed);
    if (now - last < kDropIntervalNs || !map->droppedAt.compare_exchange_strong(last, now)) return;
    madvise(const_cast<char*>(map->base), std::size_t(kMapBytes), MADV_DONTNEED);
}

std::mutex mapsMutex;
std::vector<Map*> maps; // a handful of files at most

sqlite3_vfs* lower = nullptr; // SQLite's own layer, which does everything but the maps
sqlite3_vfs layer;

// A main database file: this header, then the lower layer's file.
struct File {
    sqlite3_file base;
    const char* path;     // valid until xClose (SQLite's promise for the name given to xOpen)
    Map* map;             // null until the first fetch
    bool unmappable;      // the file could not be mapped: every fetch answers "read it"
    sqlite3_int64 limit;  // this connection's map limit; 0 maps nothing
    sqlite3_int64 size;   // the file's size as this connection last saw it; -1: to be read
};

constexpr std::size_t kHeaderBytes = (sizeof(File) + 15) & ~std::size_t(15);

sqlite3_file* lowerFile(sqlite3_file* file) { return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kHeaderBytes); }
File* asFile(sqlite3_file* file) { return reinterpret_cast<File*>(file); }

void release(Map* map) {
    std::lock_guard lock(mapsMutex);
    if (--map->users > 0) return;
    munmap(const_cast<char*>(map->base), std::size_t(kMapBytes));
    maps.erase(std::find(maps.begin(), maps.end(), map));
    delete map;
}

Map* makeMap(const struct stat& file, void* base) {
    auto* map = new Map;
    map->device = file.st_dev;
    map->inode = file.st_ino;
    map->base = static_cast<const char*>(base);
    return map;
}

// Finds or makes the map of the file the connection has open. The map's own descriptor is opened
// by path; SQLite's "has moved" check then confirms the path still names the connection's file.
void attach(File* f) {
    const int fd = ::open(f->path, O_RDONLY | O_CLOEXEC);
    struct stat opened {};
    if (fd < 0 || fstat(fd, &opened) != 0) {
        if (fd >= 0) ::close(fd);
        f->unmappable = true;
        return;
    }
    int moved = 1;
    sqlite3_file* below = lowerFile(&f->base);
    struct stat now {};
    if (below->pMethods->xFileControl(below, SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved != 0 ||
        ::stat(f->path, &now) != 0 || now.st_dev != opened.st_dev || now.st_ino != opened.st_ino) {
        ::close(fd);
        f->unmappable = true;
        return;
    }
    std::lock_guard lock(mapsMutex);
    auto found = std::find_if(maps.begin(), maps.end(),
                              [&](const Map* m) { return m->device == opened.st_dev && m->inode == opened.st_ino; });
    if (found == maps.end()) {
        void* base = mmap(nullptr, std::size_t(kMapBytes), PROT_READ, MAP_SHARED, fd, 0);
        if (base == MAP_FAILED) {
            ::close(fd);
            f->unmappable = true;
            return;
        }
        found = maps.insert(maps.end(), makeMap(opened, base));
    }
    ::close(fd); // the map keeps the file
    ++(*found)->users;
    f->map = *found;
}

// ---- the io methods of a main database file ----

int fileClose(sqlite3_file* file) {
    File* f = asFile(file);
    if (f->map) release(f->map);
    f->map = nullptr;
    sqlite3_file* below = lowerFile(file);
    return below->pMethods ? below->pMethods->xClose(below) : SQLITE_OK;
}

int fileRead(sqlite3_file* file, void* into, int amount, sqlite3_int64 offset) {
    sqlite3_file* below = lowerFile(file);
    return below->pMethods->xRead(below, into, amount, offset);
}

int fileWrite(sqlite3_file* file, const void* from, int amount, sqlite3_int64 offset) {
    sqlite3_file* below = lowerFile(file);
    return below->pMethods->xWrite(below, from, amount, offset);
}

int fileTruncate(sqlite3_file* file, sqlite3_int64 size) {
    sqlite3_file* below = lowerFile(file);
    const int rc = below->pMethods->xTruncate(below, size);
    // Nothing past the new end may be handed out from now on.
    File* f = asFile(file);
    if (rc == SQLITE_OK && f->size > size) f->size = size;
    return rc;
}

int fileSync(sqlite3_file* file, int flags) {
    sqlite3_file* below = lowerFile(file);
    return below->pMethods->xSync(below, flags);
}

int fileSize(sqlite3_file* file, sqlite3_int64* size) {
    sqlite3_file* below = lowerFile(file);
    return below->pMethods->xFileSize(below, size);
}

int fileLock(sqlite3_file* file, int level) {
    sqlite3_file* below = lowerFile(file);
    return below->pMethods->xLock(below, level);
}

int fileUnlock(sqlite3_file* file, int level) {
    sqlite3_file* below = lowerFile(file);
    return below->pMethods->xUnlock(below, level);
}

int fileCheckReservedLock(sqlite3_file* file, int* reserved) {
    sqlite3_file* below = lowerFile(file);
    return below->pMethods->xCheckReservedLock(below, reserved);
}

int fileControl(sqlite3_file* file, int op, void* argument) {
    File* f = asFile(file);
    if (op == SQLITE_FCNTL_MMAP_SIZE) {
        // As SQLite's layer answers: the previous limit out, a non-negative value in.
        const sqlite3_int64 wanted = *static_cast<sqlite3_int64*>(argument);
        *static_cast<sqlite3_int64*>(argument) = f->limit;
        if (wanted >= 0) f->limit = std::min<sqlite3_int64>(wanted, kMapBytes);
        return SQLITE_OK;
    }
    sqlite3_file* below = lowerFile(file);
    return below->pMethods->xFileControl(below, op, argument);
}

int fileSectorSize(sqlite3_file* file) {
    sqlite3_file* below = lowerFile(file);
    return below->pMethods->xSectorSize(below);
}

int fileDeviceCharacteristics(sqlite3_file* file) {
    sqlite3_file* below = lowerFile(file);
    return below->pMethods->xDeviceCharacteristics(below);
}

int fileShmMap(sqlite3_file* file, int region, int bytes, int extend, void volatile** at) {
    sqlite3_file* below = lowerFile(file);
    return below->pMethods->xShmMap(below, region, bytes, extend, at);
}

int fileShmLock(sqlite3_file* file, int offset, int n, int flags) {
    sqlite3_file* below = lowerFile(file);
    return below->pMethods->xShmLock(below, offset, n, flags);
}

void fileShmBarrier(sqlite3_file* file) {
    sqlite3_file* below = lowerFile(file);
    below->pMethods->xShmBarrier(below);
}

int fileShmUnmap(sqlite3_file* file, int deleteFlag) {
    sqlite3_file* below = lowerFile(file);
    return below->pMethods->xShmUnmap(below, deleteFlag);
}

int fileFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** page) {
    File* f = asFile(file);
    *page = nullptr; // "read it instead", always a valid answer
    const sqlite3_int64 end = offset + amount;
    if (offset < 0 || amount <= 0 || end > f->limit) return SQLITE_OK;
    if (!f->map && !f->unmappable) attach(f);
    if (!f->map) return SQLITE_OK;
    if (f->size < end) {
        // Unknown since SQLite last said the file may have changed, or the file has grown.
        sqlite3_int64 size = 0;
        if (fileSize(file, &size) != SQLITE_OK) return SQLITE_OK;
        f->size = size;
        if (size < end) return SQLITE_OK;
    }
    *page = const_cast<char*>(f->map->base + offset);
    return SQLITE_OK;
}

int fileUnfetch(sqlite3_file* file, sqlite3_int64, void* page) {
    // A page coming back needs nothing: the map outlives every page handed out. No page is
    // SQLite's "the file may have changed; drop the map": the shared map stays (it always shows
    // what the file holds), the size is read again before the next page, and the map's entries go.
    if (page) return SQLITE_OK;
    File* f = asFile(file);
    f->size = -1;
    if (f->map) dropPages(f->map);
    return SQLITE_OK;
}

const sqlite3_io_methods fileMethods = {
    3,
    fileClose,
    fileRead,
    fileWrite,
    fileTruncate,
    fileSync,
    fileSize,
    fileLock,
    fileUnlock,
    fileCheckReservedLock,
    fileControl,
    fileSectorSize,
    fileDeviceCharacteristics,
    fileShmMap,
    fileShmLock,
    fileShmBarrier,
    fileShmUnmap,
    fileFetch,
    fileUnfetch,
};

// ---- the layer's own methods: the lower layer's, except for opening main database files ----

int layerOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    // Journals, logs and temporary files are the lower layer's alone, at the start of the space.
    if (!(flags & SQLITE_OPEN_MAIN_DB) || !name) return lower->xOpen(lower, name, file, flags, outFlags);
    File* f = asFile(file);
    std::memset(f, 0, kHeaderBytes);
    sqlite3_file* below = lowerFile(file);
    below->pMethods = nullptr;
    const int rc = lower->xOpen(lower, name, below, flags, outFlags);
    if (rc != SQLITE_OK) {
        if (below->pMethods) below->pMethods->xClose(below);
        f->base.pMethods = nullptr;
        return rc;
    }
    // The lower layer must never map the file itself.
    sqlite3_int64 none = 0;
    below->pMethods->xFileControl(below, SQLITE_FCNTL_MMAP_SIZE, &none);
    f->path = name;
    f->size = -1;
    f->base.pMethods = &fileMethods;
    return SQLITE_OK;
}

int layerDelete(sqlite3_vfs*, const char* name, int syncDir) { return lower->xDelete(lower, name, syncDir); }
int layerAccess(sqlite3_vfs*, const char* name, int flags, int* out) { return lower->xAccess(lower, name, flags, out); }
int layerFullPathname(sqlite3_vfs*, const char* name, int n, char* out) { return lower->xFullPathname(lower, name, n, out); }
void* layerDlOpen(sqlite3_vfs*, const char* name) { return lower->xDlOpen(lower, name); }
void layerDlError(sqlite3_vfs*, int n, char* out) { lower->xDlError(lower, n, out); }
void (*layerDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return lower->xDlSym(lower, handle, symbol); }
void layerDlClose(sqlite3_vfs*, void* handle) { lower->xDlClose(lower, handle); }
int layerRandomness(sqlite3_vfs*, int n, char* out) { return lower->xRandomness(lower, n, out); }
int layerSleep(sqlite3_vfs*, int microseconds) { return lower->xSleep(lower, microseconds); }
int layerCurrentTime(sqlite3_vfs*, double* out) { return lower->xCurrentTime(lower, out); }
int layerGetLastError(sqlite3_vfs*, int n, char* out) { return lower->xGetLastError(lower, n, out); }
int layerCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return lower->xCurrentTimeInt64(lower, out); }
int layerSetSystemCall(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call) { return lower->xSetSystemCall(lower, name, call); }
sqlite3_syscall_ptr layerGetSystemCall(sqlite3_vfs*, const char* name) { return lower->xGetSystemCall(lower, name); }
const char* layerNextSystemCall(sqlite3_vfs*, const char* name) { return lower->xNextSystemCall(lower, name); }

int registerLayer() {
    if (sqlite3_initialize() != SQLITE_OK) return SQLITE_ERROR;
    lower = sqlite3_vfs_find("unix");
    if (!lower || lower->iVersion < 3) return SQLITE_ERROR;
    layer = sqlite3_vfs{};
    layer.iVersion = 3;
    layer.szOsFile = int(kHeaderBytes) + lower->szOsFile;
    layer.mxPathname = lower->mxPathname;
    layer.zName = kName;
    layer.xOpen = layerOpen;
    layer.xDelete = layerDelete;
    layer.xAccess = layerAccess;
    layer.xFullPathname = layerFullPathname;
    layer.xDlOpen = layerDlOpen;
    layer.xDlError = layerDlError;
    layer.xDlSym = layerDlSym;
    layer.xDlClose = layerDlClose;
    layer.xRandomness = layerRandomness;
    layer.xSleep = layerSleep;
    layer.xCurrentTime = layerCurrentTime;
    layer.xGetLastError = layerGetLastError;
    layer.xCurrentTimeInt64 = layerCurrentTimeInt64;
    layer.xSetSystemCall = layerSetSystemCall;
    layer.xGetSystemCall = layerGetSystemCall;
    layer.xNextSystemCall = layerNextSystemCall;
    return sqlite3_vfs_register(&layer, 1);
}

} // namespace

int install() {
    static const int rc = registerLayer();
    return rc;
}

int mapCount() {
    std::lock_guard lock(mapsMutex);
    return int(maps.size());
}

} // namespace vessa::sharedmap
