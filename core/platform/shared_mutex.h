#pragma once
// A reader-writer lock. On Windows it is the system's slim reader/writer lock:
// std::shared_mutex there sits on winpthreads' rwlock, which does not hold up
// when several threads take a lock that was set up statically at once.

#ifdef _WIN32

namespace tarvine {

class SharedMutex {
 public:
  SharedMutex() = default;
  SharedMutex(const SharedMutex&) = delete;
  SharedMutex& operator=(const SharedMutex&) = delete;

  void lock();
  bool try_lock();
  void unlock();
  void lock_shared();
  bool try_lock_shared();
  void unlock_shared();

 private:
  void* lock_ = nullptr;  // an SRWLOCK: one pointer, all zero when free
};

}  // namespace tarvine

#else

#include <shared_mutex>

namespace tarvine {
using SharedMutex = std::shared_mutex;
}  // namespace tarvine

#endif
