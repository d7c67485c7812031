#pragma once

// One instance of the system per user session. The first instance holds a
// named lock and serves a command channel; a later launch finds both, hands
// its working directory and command line over the channel and exits.
//
// On Linux (os/posix/single_instance.cpp) the lock is an flock on
// "<identifier>-sim.lock" and the channel a Unix socket "<identifier>-siw.sock",
// both in the user's runtime folder ($XDG_RUNTIME_DIR, private to the user).
// Each side checks with SO_PEERCRED that the other runs as the same user. The
// holder of an flock is alive, so a later launch never starts a second
// instance beside it: it hands over, takes the lock once it is free, or
// fails. The holder opens its channel again when someone removes it (a
// cleaner of temporary files), and serves every connection with a deadline of
// its own, so that a client that sends slowly holds up nobody else.
//
// On Windows (os/win/single_instance.cpp) the lock is the named mutex
// "<identifier>-sim" (no namespace prefix, so each log-on has its own) and the
// channel a hidden top-level window of class "<identifier>-sic" named
// "<identifier>-siw". A later launch hands its command line to that window as
// one WM_COPYDATA message, in the payload of os/single_instance_common.h
// followed by a NUL byte. Windows tells the receiver nothing about who sent a
// message, so the check of the peer happens on the sending side: a later
// launch hands its command line only to a window whose process runs as the
// same user.

#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>

#include "core/error.h"
#include "os/single_instance_common.h"

namespace sv::os {

#ifndef _WIN32
// The user's private runtime folder: $XDG_RUNTIME_DIR, or a folder of this
// user under the system's temporary folder when it is not set. Fails unless the
// folder belongs to this user and is closed to everyone else (mode 0700).
[[nodiscard]] Result<std::filesystem::path> single_instance_runtime_dir();
#endif

// The lock of the single instance. Owned when this process took it; a handle
// that is not owned (another process holds the lock) can still wait for it.
// On Windows it must be released on the thread that owns it.
class SingleInstanceMutex {
 public:
#ifdef _WIN32
  using Handle = HANDLE;  // the named mutex
#else
  using Handle = int;  // the descriptor of the locked file
#endif

  SingleInstanceMutex(Handle handle, bool owned) : handle_(handle), owned_(owned) {}
  ~SingleInstanceMutex();
  SingleInstanceMutex(SingleInstanceMutex&& other) noexcept;
  SingleInstanceMutex& operator=(SingleInstanceMutex&&) = delete;
  SingleInstanceMutex(const SingleInstanceMutex&) = delete;

  [[nodiscard]] bool owned() const { return owned_; }
  // Waits until the lock is free and takes it; false on time-out. A holder
  // that died has released it.
  bool wait(std::chrono::milliseconds timeout);

 private:
  Handle handle_;
  bool owned_;
};

struct MutexCreation {
  SingleInstanceMutex mutex;
  bool already_exists;  // another process holds the lock
};
[[nodiscard]] Result<MutexCreation> create_single_instance_mutex(const std::string& mutex_name);

// An acquired single instance: the lock and the command channel. On Linux a
// listener thread serves the channel; on Windows the window belongs to the
// thread that created it, whose message loop delivers the commands.
// Destroying it (on Windows, on that thread) is the tear-down: the channel
// closes and is removed, then the lock is released.
class SingleInstance {
 public:
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

#ifdef _WIN32
  [[nodiscard]] HWND window() const { return window_; }
#else
  [[nodiscard]] const std::filesystem::path& channel_path() const { return socket_path_; }
#endif

 private:
  friend Result<std::unique_ptr<SingleInstance>> open_single_instance_channel(
      const SingleInstanceNames&, SingleInstanceMutex, ForwardedCommandHandler);

#ifdef _WIN32
  SingleInstance(SingleInstanceMutex mutex, std::unique_ptr<ForwardedCommandHandler> handler,
                 HWND window)
      : mutex_(std::move(mutex)), handler_(std::move(handler)), window_(window) {}

  SingleInstanceMutex mutex_;
  // Outlives the window, which points at it until it is destroyed.
  std::unique_ptr<ForwardedCommandHandler> handler_;
  HWND window_;
#else
  SingleInstance(SingleInstanceMutex mutex, std::filesystem::path socket_path, int listen_fd,
                 int wake_fd, ForwardedCommandHandler handler);
  void listen_loop();
  // Opens the channel again when its socket file is gone or replaced.
  void keep_channel();
  // The command line of a connection that has sent all of it.
  void serve(int connection, const std::string& payload);

  SingleInstanceMutex mutex_;
  std::filesystem::path socket_path_;
  int listen_fd_;
  int wake_fd_;
  ForwardedCommandHandler handler_;
  // The socket file as bound: device and inode.
  std::pair<std::uint64_t, std::uint64_t> channel_identity_{};
  std::thread listener_;
#endif
};

// Opens the command channel for `mutex` (the socket on Linux, the window on
// Windows). On failure the mutex is released.
[[nodiscard]] Result<std::unique_ptr<SingleInstance>> open_single_instance_channel(
    const SingleInstanceNames& names, SingleInstanceMutex mutex, ForwardedCommandHandler handler);

using Acquisition = std::variant<std::unique_ptr<SingleInstance>, Forwarded>;

// Takes the single instance, or hands this process's working directory and
// command line to the instance that holds it. When the holder opens no
// channel within 2 seconds, this launch starts as a first instance anyway on
// Windows; on Linux it takes the lock if the holder has let it go by then,
// and otherwise fails.
[[nodiscard]] Result<Acquisition> single_instance_acquire(std::string_view identifier,
                                                          ForwardedCommandHandler handler);

#ifdef _WIN32
// dwData of the forwarding message: the only value the window accepts.
inline constexpr ULONG_PTR kForwardingMessageTag = 1542;

// Sends `command` to the instance window `window` and waits up to 5 seconds
// for its answer. Fails when the window belongs to a process of another
// user, when the payload is too long, when the window does not answer, and
// when it refuses the command.
[[nodiscard]] Result<void> send_forwarded_command(HWND window, const ForwardedCommand& command);
#endif

}  // namespace sv::os
