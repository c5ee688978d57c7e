// A recursive lock for the portable code the filter runs: the platform's critical section in the
// Windows builds (as every other lock of the filter), a standard recursive mutex natively. With
// this toolchain's thread support a standard mutex on Windows leaks memory at every lock and an
// event at every contended lock, so it is not used there.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <mutex>
#endif

class CRecursiveLock {
public:
#ifdef _WIN32
    CRecursiveLock() { InitializeCriticalSection(&cs_); }
    ~CRecursiveLock() { DeleteCriticalSection(&cs_); }
    void lock() { EnterCriticalSection(&cs_); }
    void unlock() { LeaveCriticalSection(&cs_); }
#else
    CRecursiveLock() = default;
    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }
#endif
    CRecursiveLock(const CRecursiveLock&) = delete;
    CRecursiveLock& operator=(const CRecursiveLock&) = delete;

private:
#ifdef _WIN32
    CRITICAL_SECTION cs_;
#else
    std::recursive_mutex m_;
#endif
};

// Holds a lock for the life of a scope.
class CRecursiveLockGuard {
public:
    explicit CRecursiveLockGuard(CRecursiveLock& lock) : lock_(lock) { lock_.lock(); }
    ~CRecursiveLockGuard() { lock_.unlock(); }
    CRecursiveLockGuard(const CRecursiveLockGuard&) = delete;
    CRecursiveLockGuard& operator=(const CRecursiveLockGuard&) = delete;

private:
    CRecursiveLock& lock_;
};
