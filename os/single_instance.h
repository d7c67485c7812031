#pragma once

// One instance of the system per user session. The first instance holds a
// named lock and serves a command channel; a later launch finds both, hands
// its working directory and command line over the channel and exits.
//
// On Linux the lock is an flock on "<identifier>-sim.lock" and the channel a
// Unix socket "<identifier>-siw.sock", both in the user's runtime folder
// ($XDG_RUNTIME_DIR, private to the user). Each side checks with SO_PEERCRED
// that the other runs as the same user.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "core/error.h"
#include "os/single_instance_common.h"

namespace sv::os {

// ---- Lock and channel -----------------------------------------------------

// The user's private runtime folder: $XDG_RUNTIME_DIR, or a folder of this
// user under the system's temporary folder when it is not set. Fails unless the
// folder belongs to this user and is closed to everyone else (mode 0700).
[[nodiscard]] Result<std::filesystem::path> single_instance_runtime_dir();

// The lock of the single instance. Owned when this process took it; a handle
// that is not owned (another process holds the lock) can still wait for it.
class SingleInstanceMutex {
 public:
  SingleInstanceMutex(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~SingleInstanceMutex();
  SingleInstanceMutex(SingleInstanceMutex&& other) noexcept;
  SingleInstanceMutex& operator=(SingleInstanceMutex&&) = delete;
  SingleInstanceMutex(const SingleInstanceMutex&) = delete;

  [[nodiscard]] bool owned() const { return owned_; }
  // Waits until the lock is free and takes it; false on time-out. A holder
  // that died has released it.
  bool wait(std::chrono::milliseconds timeout);

 private:
  int fd_;
  bool owned_;
};

struct MutexCreation {
  SingleInstanceMutex mutex;
  bool already_exists;  // another process holds the lock
};
[[nodiscard]] Result<MutexCreation> create_single_instance_mutex(const std::string& mutex_name);

// An acquired single instance: the lock and the command channel with its
// listener thread. Destroying it is the tear-down: the listener stops, the
// channel is removed and the lock released.
class SingleInstance {
 public:
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  [[nodiscard]] const std::filesystem::path& channel_path() const { return socket_path_; }

 private:
  friend Result<std::unique_ptr<SingleInstance>> create_single_instance_window(
      const SingleInstanceNames&, SingleInstanceMutex, ForwardedCommandHandler);
  SingleInstance(SingleInstanceMutex mutex, std::filesystem::path socket_path, int listen_fd,
                 int wake_fd, ForwardedCommandHandler handler);
  void listen_loop();
  void serve(int connection);

  SingleInstanceMutex mutex_;
  std::filesystem::path socket_path_;
  int listen_fd_;
  int wake_fd_;
  ForwardedCommandHandler handler_;
  std::thread listener_;
};

// Opens the command channel for `mutex`. On failure the mutex is released.
[[nodiscard]] Result<std::unique_ptr<SingleInstance>> create_single_instance_window(
    const SingleInstanceNames& names, SingleInstanceMutex mutex, ForwardedCommandHandler handler);

using Acquisition = std::variant<std::unique_ptr<SingleInstance>, Forwarded>;

// Takes the single instance, or hands this process's working directory and
// command line to the instance that holds it. When the holder opens no
// channel within 2 seconds, this launch starts as a first instance anyway.
[[nodiscard]] Result<Acquisition> single_instance_acquire(std::string_view identifier,
                                                          ForwardedCommandHandler handler);

}  // namespace sv::os
