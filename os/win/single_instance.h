#pragma once

// One instance of the system per log-on, on Windows. The first instance owns
// the named mutex "<identifier>-sim" (no namespace prefix, so each log-on has
// its own) and a hidden top-level window of class "<identifier>-sic" named
// "<identifier>-siw". A later launch finds both and hands its working
// directory and command line to that window as one WM_COPYDATA message, in
// the payload of os/single_instance_common.h followed by a NUL byte.
//
// Windows tells the receiver nothing about who sent a message, so the check
// of the peer happens on the sending side: a later launch hands its command
// line only to a window whose process runs as the same user.

#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/error.h"
#include "os/single_instance_common.h"

namespace sv::os::win {

// dwData of the forwarding message: the only value the window accepts.
inline constexpr ULONG_PTR kForwardingMessageTag = 1542;

// The named mutex. Owned when this process created it or waited for it; a
// handle that is not owned (another process holds the mutex) can still wait.
// It must be released on the thread that owns it.
class SingleInstanceMutex {
 public:
  SingleInstanceMutex(HANDLE handle, bool owned) : handle_(handle), owned_(owned) {}
  ~SingleInstanceMutex();
  SingleInstanceMutex(SingleInstanceMutex&& other) noexcept;
  SingleInstanceMutex& operator=(SingleInstanceMutex&&) = delete;
  SingleInstanceMutex(const SingleInstanceMutex&) = delete;

  [[nodiscard]] bool owned() const { return owned_; }
  // Waits until the mutex is free and takes it; a holder that died leaves it
  // abandoned, which counts as taken. False on time-out.
  bool wait(std::chrono::milliseconds timeout);

 private:
  HANDLE handle_;
  bool owned_;
};

struct MutexCreation {
  SingleInstanceMutex mutex;
  bool already_exists;  // another instance created the name first
};
[[nodiscard]] Result<MutexCreation> create_single_instance_mutex(const std::string& mutex_name);

// An acquired single instance: the mutex and the window, which belongs to
// the thread that created it; that thread's message loop delivers the
// forwarded commands to the handler. Destroying the object (on that thread)
// is the tear-down: the window is destroyed, then the handler, and the mutex
// is released.
class SingleInstance {
 public:
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  [[nodiscard]] HWND window() const { return window_; }

 private:
  friend Result<std::unique_ptr<SingleInstance>> create_single_instance_window(
      const SingleInstanceNames&, SingleInstanceMutex, ForwardedCommandHandler);
  SingleInstance(SingleInstanceMutex mutex, std::unique_ptr<ForwardedCommandHandler> handler,
                 HWND window)
      : mutex_(std::move(mutex)), handler_(std::move(handler)), window_(window) {}

  SingleInstanceMutex mutex_;
  // Outlives the window, which points at it until it is destroyed.
  std::unique_ptr<ForwardedCommandHandler> handler_;
  HWND window_;
};

// Creates the instance window for `mutex`. On failure the mutex is released.
[[nodiscard]] Result<std::unique_ptr<SingleInstance>> create_single_instance_window(
    const SingleInstanceNames& names, SingleInstanceMutex mutex, ForwardedCommandHandler handler);

using Acquisition = std::variant<std::unique_ptr<SingleInstance>, Forwarded>;

// Takes the single instance, or hands this process's working directory and
// command line to the instance that holds it. When the holder shows no
// window within 2 seconds, this launch starts as a first instance anyway.
[[nodiscard]] Result<Acquisition> single_instance_acquire(std::string_view identifier,
                                                          ForwardedCommandHandler handler);

// Sends `command` to the instance window `window` and waits up to 5 seconds
// for its answer. Fails when the window belongs to a process of another
// user, when the payload is too long, when the window does not answer, and
// when it refuses the command.
[[nodiscard]] Result<void> send_forwarded_command(HWND window, const ForwardedCommand& command);

}  // namespace sv::os::win
