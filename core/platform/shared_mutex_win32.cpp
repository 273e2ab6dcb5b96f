/*
 * Forwards each SharedMutex method to the matching call of the Windows slim reader/writer lock.
 * Such a lock is not recursive, and a shared hold must be released with unlock_shared, an
 * exclusive one with unlock.
 */
#include "core/platform/shared_mutex.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace tarvine {
namespace {

static_assert(sizeof(SRWLOCK) == sizeof(void*), "an SRWLOCK is one pointer");

// Uses the pointer member itself as the lock; its null start value equals SRWLOCK_INIT, so no
// setup call is needed.
PSRWLOCK srw(void*& storage) { return reinterpret_cast<PSRWLOCK>(&storage); }

}  // namespace

void SharedMutex::lock() { AcquireSRWLockExclusive(srw(lock_)); }
bool SharedMutex::try_lock() { return TryAcquireSRWLockExclusive(srw(lock_)) != 0; }
void SharedMutex::unlock() { ReleaseSRWLockExclusive(srw(lock_)); }
void SharedMutex::lock_shared() { AcquireSRWLockShared(srw(lock_)); }
bool SharedMutex::try_lock_shared() { return TryAcquireSRWLockShared(srw(lock_)) != 0; }
void SharedMutex::unlock_shared() { ReleaseSRWLockShared(srw(lock_)); }

}  // namespace tarvine
