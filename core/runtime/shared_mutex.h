#pragma once

// A std::shared_mutex that is ready before its first use. With mingw-w64, a
// std::shared_mutex is a winpthreads read-write lock that sets itself up at
// its first use; when threads first use a new one at the same time, it can
// let two writers in at once. This one is set up by its constructor. Use it
// for every shared mutex of the program.

#include <shared_mutex>

namespace sv::core::runtime {

class SharedMutex : public std::shared_mutex {
 public:
  SharedMutex() {
    lock();
    unlock();
  }
};

}  // namespace sv::core::runtime
