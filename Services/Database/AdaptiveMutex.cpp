/*
 * Gives SQLite a table of mutex functions backed by pthread mutexes, most of them of glibc's
 * adaptive kind. SQLite calls mutexAlloc for each lock it wants and passes the pointer back to the
 * enter, try, leave and free functions, which cast it to Lock again. The table must be installed
 * before SQLite initialises.
 */
#include "Services/Database/AdaptiveMutex.h"

#include <atomic>
#include <new>

#include <sqlite3.h>

namespace vessa {

namespace {

// SQLite's sqlite3_mutex is opaque to its callers: each of ours is one of these.
struct Lock {
    pthread_mutex_t mutex;
};

// SQLite's static mutexes (ids 2 and up), each handed out as the same object every time.
constexpr int kStaticCount = 16;
// Initialised statically, so they are ready before mutexInit runs and need no teardown in
// mutexEnd.
Lock statics[kStaticCount] = {
    {PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP}, {PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP},
    {PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP}, {PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP},
    {PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP}, {PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP},
    {PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP}, {PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP},
    {PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP}, {PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP},
    {PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP}, {PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP},
    {PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP}, {PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP},
    {PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP}, {PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP},
};

Lock* asLock(sqlite3_mutex* mutex) { return reinterpret_cast<Lock*>(mutex); }
// Tells the shared array from heap locks by address, which is how mutexFree knows what it may
// delete.
bool isStatic(const Lock* lock) { return lock >= statics && lock < statics + kStaticCount; }

int mutexInit() { return SQLITE_OK; }
int mutexEnd() { return SQLITE_OK; }

sqlite3_mutex* mutexAlloc(int type) {
    if (type == SQLITE_MUTEX_FAST || type == SQLITE_MUTEX_RECURSIVE) {
        // Running out of memory has to come back as null, since an exception must not travel
        // through SQLite's C code.
        auto* lock = new (std::nothrow) Lock;
        if (!lock) return nullptr;
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        // A pthread mutex has one type, so a lock that its owner may take again is recursive and
        // does without the adaptive spin.
        pthread_mutexattr_settype(&attributes, type == SQLITE_MUTEX_RECURSIVE ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_ADAPTIVE_NP);
        pthread_mutex_init(&lock->mutex, &attributes);
        pthread_mutexattr_destroy(&attributes);
        return reinterpret_cast<sqlite3_mutex*>(lock);
    }
    // The static ids start at 2: id 2 gives statics[0], id 17 gives statics[15], and id 18 is
    // refused with null.
    if (type < 2 || type - 2 >= kStaticCount) return nullptr;
    return reinterpret_cast<sqlite3_mutex*>(&statics[type - 2]);
}

void mutexFree(sqlite3_mutex* mutex) {
    Lock* lock = asLock(mutex);
    if (!lock || isStatic(lock)) return;
    pthread_mutex_destroy(&lock->mutex);
    delete lock;
}

void mutexEnter(sqlite3_mutex* mutex) { pthread_mutex_lock(&asLock(mutex)->mutex); }
int mutexTry(sqlite3_mutex* mutex) { return pthread_mutex_trylock(&asLock(mutex)->mutex) == 0 ? SQLITE_OK : SQLITE_BUSY; }
void mutexLeave(sqlite3_mutex* mutex) { pthread_mutex_unlock(&asLock(mutex)->mutex); }

std::atomic<bool> installed{false};

} // namespace

int installAdaptiveSqliteMutexes() {
    // Held and not-held checks are for SQLite's debug builds only; it accepts their absence.
    static const sqlite3_mutex_methods methods = {mutexInit, mutexEnd,   mutexAlloc, mutexFree, mutexEnter,
                                                  mutexTry,  mutexLeave, nullptr,    nullptr};
    const int rc = sqlite3_config(SQLITE_CONFIG_MUTEX, &methods);
    // Set only on success, so a refused install leaves sqliteMutexesAreAdaptive() answering false.
    if (rc == SQLITE_OK) installed = true;
    return rc;
}

bool sqliteMutexesAreAdaptive() { return installed; }

} // namespace vessa
