// Mutexes for locks held a few instructions at a time by a crowd of threads: one that finds the
// lock held spins a moment (glibc's adaptive mutex) before it sleeps, where a plain mutex puts it
// to sleep at once and its wake-up costs two thread switches.
#pragma once

#include <pthread.h>

namespace vessa {

class AdaptiveMutex {
public:
    AdaptiveMutex() {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
        pthread_mutex_init(&mutex_, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    ~AdaptiveMutex() { pthread_mutex_destroy(&mutex_); }
    AdaptiveMutex(const AdaptiveMutex&) = delete;
    AdaptiveMutex& operator=(const AdaptiveMutex&) = delete;

    void lock() { pthread_mutex_lock(&mutex_); }
    bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }
    void unlock() { pthread_mutex_unlock(&mutex_); }

private:
    pthread_mutex_t mutex_;
};

// Makes SQLite's own mutexes adaptive ones (the shared-memory index's lock, taken twice by every
// read transaction, above all). Only before SQLite initialises; returns SQLite's result code
// (SQLITE_MISUSE once it has initialised, leaving its own mutexes in place).
int installAdaptiveSqliteMutexes();
// Whether SQLite runs on them in this process (the install came before SQLite initialised).
bool sqliteMutexesAreAdaptive();

} // namespace vessa
