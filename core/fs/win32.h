#pragma once

// Win32 kernel objects and errors for the core's Windows code: an owning
// holder of a handle and the system's text for an error code. Windows only.

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>

#include "core/error.h"

namespace sv::core::fs {

// An owned kernel handle, closed when it goes away. Move-only.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle)
      : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  [[nodiscard]] HANDLE get() const { return handle_; }
  [[nodiscard]] explicit operator bool() const { return handle_ != nullptr; }
  // Gives the handle up without closing it.
  [[nodiscard]] HANDLE release() { return std::exchange(handle_, nullptr); }
  void reset() {
    if (handle_ != nullptr) ::CloseHandle(std::exchange(handle_, nullptr));
  }

 private:
  HANDLE handle_ = nullptr;
};

// Security attributes whose access list grants the current user alone full
// access (and, for a folder, passes that on to what is created inside).
class OwnerOnlySecurity {
 public:
  enum class Inheritance { None, ToContents };
  [[nodiscard]] static Result<OwnerOnlySecurity> create(Inheritance inheritance);

  OwnerOnlySecurity(OwnerOnlySecurity&& other) noexcept
      : descriptor_(std::exchange(other.descriptor_, nullptr)) {}
  OwnerOnlySecurity& operator=(OwnerOnlySecurity&&) = delete;
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;
  ~OwnerOnlySecurity();

  // Not inherited by child processes.
  [[nodiscard]] SECURITY_ATTRIBUTES attributes() const {
    return SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), descriptor_, FALSE};
  }

 private:
  explicit OwnerOnlySecurity(PSECURITY_DESCRIPTOR descriptor) : descriptor_(descriptor) {}
  PSECURITY_DESCRIPTOR descriptor_;
};

// The system's message for a code (a Win32 error or an HRESULT), without the
// trailing line end; "unknown error" when the system has none.
[[nodiscard]] std::string windows_system_message(std::uint32_t code);

// The system's message for a Win32 error code, followed by the code:
// "Access is denied. (os error 5)".
[[nodiscard]] std::string windows_error_text(std::uint32_t code);

// The message of the calling thread's last error (GetLastError).
[[nodiscard]] inline Failure last_windows_error() {
  return fail(windows_error_text(::GetLastError()));
}

}  // namespace sv::core::fs
