#pragma once

// Paths as text. The text of a path is always UTF-8, whatever the platform:
// path.string() would give the ANSI code page on Windows and garble every
// character outside it.

#include <filesystem>
#include <string>
#include <string_view>

#ifdef _WIN32
#include "core/text/wide.h"
#endif

namespace sv::core::fs {

// The path as UTF-8 text (on POSIX: its bytes as they are; on Windows an
// unpaired surrogate of a name becomes U+FFFD).
[[nodiscard]] inline std::string path_utf8(const std::filesystem::path& path) {
#ifdef _WIN32
  return text::to_utf8(path.native());
#else
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
#endif
}

template <class T>  // only a path itself: text would be read in the native encoding first
std::string path_utf8(const T&) = delete;

// The path that UTF-8 `text` names (on Windows, a byte that starts no
// well-formed sequence becomes U+FFFD).
[[nodiscard]] inline std::filesystem::path path_from_utf8(std::string_view text) {
#ifdef _WIN32
  return std::filesystem::path(core::text::to_wide(text));
#else
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
#endif
}

}  // namespace sv::core::fs
