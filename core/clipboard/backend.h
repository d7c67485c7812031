#pragma once

// The clipboard access interface through which capture reads the system
// clipboard and item operations write to it. Each platform implements it
// (os/x11, os/win); MemoryClipboardBackend (memory_backend.h) serves tests.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/error.h"

namespace sv::core::clipboard {

// A clipboard format that `ClipboardBackend::has` can test.
struct ClipboardFormat {
  enum class Kind : std::uint8_t {
    Text,
    Html,
    Rtf,
    Image,  // the "PNG" format when offered, else the platform's bitmap
    Files,
    Named,  // a format registered under `name`
  };

  Kind kind = Kind::Text;
  std::string name;  // only for Kind::Named

  static ClipboardFormat of(Kind standard) { return {standard, {}}; }
  static ClipboardFormat named(std::string format_name) {
    return {Kind::Named, std::move(format_name)};
  }
  friend bool operator==(const ClipboardFormat&, const ClipboardFormat&) = default;
};

// The name of the format under which a PNG file is offered as it is.
inline constexpr std::string_view kPngFormatName = "PNG";

// One entry of a multi-format write; entries are put in list order.
struct ClipboardContent {
  enum class Format : std::uint8_t { Text, Rtf, Html };

  Format format = Format::Text;
  std::string data;
  friend bool operator==(const ClipboardContent&, const ClipboardContent&) = default;
};

// An image read from the clipboard, encoded as PNG.
struct ClipboardImage {
  std::string png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const ClipboardImage&, const ClipboardImage&) = default;
};

// What one clipboard read found. Exactly one of the three forms.
struct TextSnapshot {
  std::string text;
  std::optional<std::string> html;
  std::optional<std::string> rtf;
  friend bool operator==(const TextSnapshot&, const TextSnapshot&) = default;
};
struct ImageSnapshot {
  ClipboardImage image;  // width and height both greater than 0
  friend bool operator==(const ImageSnapshot&, const ImageSnapshot&) = default;
};
struct FilesSnapshot {
  std::vector<std::string> paths;  // none empty
  friend bool operator==(const FilesSnapshot&, const FilesSnapshot&) = default;
};

struct ClipboardSnapshot {
  std::variant<TextSnapshot, ImageSnapshot, FilesSnapshot> content;
  friend bool operator==(const ClipboardSnapshot&, const ClipboardSnapshot&) = default;
};

// Reads that trying again cannot mend: the content is larger than the read
// limit, or its owner did not finish handing it over within the whole time a
// read may take. A capture lets the change go instead of reading it again.
inline constexpr std::string_view kReadLimitText =
    "the clipboard content is larger than the read limit of ";
inline constexpr std::string_view kReadDeadlineText =
    "the clipboard owner did not finish sending within the read's limit of ";

[[nodiscard]] inline Error read_limit_error(std::uint64_t limit) {
  return Error(std::string(kReadLimitText) + std::to_string(limit) + " bytes");
}
[[nodiscard]] inline Error read_deadline_error(std::chrono::milliseconds limit) {
  return Error(std::string(kReadDeadlineText) + std::to_string(limit.count()) + " ms");
}
[[nodiscard]] inline bool read_is_final(const Error& error) {
  return std::any_of(error.chain().begin(), error.chain().end(), [](const std::string& message) {
    return message.starts_with(kReadLimitText) || message.starts_with(kReadDeadlineText);
  });
}

// Every operation opens and closes the system clipboard by itself, so other
// processes may change the clipboard between two calls. Errors are the
// backend's own texts.
class ClipboardBackend {
 public:
  virtual ~ClipboardBackend() = default;

  [[nodiscard]] virtual bool has(const ClipboardFormat& format) = 0;
  [[nodiscard]] virtual Result<std::string> read_text() = 0;
  // The HTML fragment (on Windows the part of the CF_HTML block between
  // StartFragment and EndFragment).
  [[nodiscard]] virtual Result<std::string> read_html() = 0;
  [[nodiscard]] virtual Result<std::string> read_rtf() = 0;
  [[nodiscard]] virtual Result<std::vector<std::string>> read_files() = 0;
  // The raw bytes of the "PNG" format.
  [[nodiscard]] virtual Result<std::string> read_png() = 0;
  // The clipboard image in whatever form it is offered, as PNG.
  [[nodiscard]] virtual Result<ClipboardImage> read_image() = 0;
  [[nodiscard]] virtual Result<void> write_text(std::string_view text) = 0;
  [[nodiscard]] virtual Result<void> write_contents(
      const std::vector<ClipboardContent>& contents) = 0;
  [[nodiscard]] virtual Result<void> write_files(const std::vector<std::string>& paths) = 0;
  [[nodiscard]] virtual Result<void> write_png(std::string_view png) = 0;
  // Whether the source marked the current content as secret: on X11 the
  // target "x-kde-passwordManagerHint" holding "secret"; on Windows the format
  // "ExcludeClipboardContentFromMonitorProcessing", or
  // "CanIncludeInClipboardHistory" holding 0. Password managers set it; a
  // marked change is never read into a snapshot, since capturing it would
  // store a secret in the clear.
  [[nodiscard]] virtual Result<bool> source_marked_secret() = 0;
  // The most bytes one read may take from another program. A backend that
  // receives the content in a stream of its own stops at the limit and fails
  // the read, so a huge clipboard cannot exhaust memory before the capture
  // limits look at it; one that is handed the content whole ignores it.
  virtual void set_read_limit(std::uint64_t /*max_bytes*/) {}
};

}  // namespace sv::core::clipboard
