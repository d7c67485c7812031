#pragma once

// An open system clipboard, closed again when the session ends. Windows lets
// one thread at a time open it, so sessions are kept short.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sv::os::win {

class ClipboardSession {
 public:
  // OpenClipboard without an owner window, tried up to 11 times in a row
  // with Sleep(0) after each failed try. Nothing when every try failed; the
  // thread's last error then says why.
  [[nodiscard]] static std::optional<ClipboardSession> open();

  ClipboardSession(ClipboardSession&& other) noexcept : open_(other.open_) { other.open_ = false; }
  ClipboardSession& operator=(ClipboardSession&&) = delete;
  ~ClipboardSession();

  // EmptyClipboard. False (with the last error set) when refused.
  [[nodiscard]] bool empty();
  // Puts a copy of the bytes, in movable global memory, under the format.
  // False (with the last error set) when refused.
  [[nodiscard]] bool put(std::uint32_t format, std::string_view bytes);
  // A copy of the bytes held under the format; nothing when it is absent or
  // cannot be rendered (the last error then says why).
  [[nodiscard]] std::optional<std::string> bytes(std::uint32_t format) const;
  // The system's handle of the format's data (owned by the clipboard and
  // valid until the session ends); null when absent.
  [[nodiscard]] void* data_handle(std::uint32_t format) const;

 private:
  ClipboardSession() = default;
  bool open_ = true;
};

// The same as ClipboardSession::open, with up to three more series of tries
// after waits of 15, 35 and 75 ms, for writes that must not give up on short
// contention.
[[nodiscard]] std::optional<ClipboardSession> open_clipboard_patiently();

}  // namespace sv::os::win
