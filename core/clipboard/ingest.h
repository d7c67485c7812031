#pragma once

// Ingest: one clipboard snapshot becomes the record of a new item, after the
// capture switches, the size limits, the custom rules and the sensitive-
// content check have had their say.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/clipboard/backend.h"
#include "core/error.h"
#include "core/settings/capture.h"
#include "core/settings/custom_rules.h"
#include "core/settings/item_enums.h"
#include "core/time/rfc3339.h"

namespace sv::core::clipboard {

// The platform that items captured by this build carry.
#ifdef _WIN32
inline constexpr settings::Platform kCapturePlatform = settings::Platform::Windows;
#else
inline constexpr settings::Platform kCapturePlatform = settings::Platform::Linux;
#endif

// A captured item, with the fields of a stored item in their order. The
// watcher fills in the source application and persist the group.
struct CaptureRecord {
  std::string id;  // a random version-4 UUID, hyphenated, lower case
  settings::ClipboardKind kind = settings::ClipboardKind::Text;
  std::optional<settings::ClipboardSubKind> sub_kind;
  std::optional<std::string> group_id;
  std::optional<std::string> source_app_id;
  // The chosen text form, the image file name, or the paths one per line.
  std::string content;
  bool has_original = false;
  std::string content_hash;
  std::optional<std::string> search_text;
  std::optional<std::string> summary;
  std::optional<std::string> file_types;  // "d" or "f" per path, joined with ","
  std::optional<std::int64_t> size;       // bytes of the content (text) or of the PNG
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  std::int64_t use_count = 1;
  bool is_favorite = false;
  bool is_pinned = false;
  bool is_sensitive = false;
  settings::Platform platform = kCapturePlatform;
  std::optional<std::string> note;
  time::UtcTime created_at;
  time::UtcTime updated_at;
  std::optional<std::string> origin_device_id;
  std::optional<std::string> source_app_name;
  std::optional<std::string> source_app_icon_file;
  friend bool operator==(const CaptureRecord&, const CaptureRecord&) = default;
};

// How many characters of a text its summary keeps.
inline constexpr std::size_t kSummaryChars = 256;

// The text trimmed of white space and cut after kSummaryChars characters;
// nothing when it is blank.
[[nodiscard]] std::optional<std::string> text_preview_chars(std::string_view text);

// The record of a snapshot, or nothing when the snapshot is not captured:
// its kind is switched off, it is larger than its size limit (logged at
// INFO), a custom ignore rule matches, it is sensitive while `collect_secrets`
// is off, or nothing of it is left to store. Size limits are applied before
// any rule or pattern looks at the text. An image's PNG is written to its
// origin file under `images_dir`; failing to write it is the only error.
[[nodiscard]] Result<std::optional<CaptureRecord>> ingest_snapshot(
    const std::filesystem::path& images_dir, const ClipboardSnapshot& snapshot,
    const settings::Capture& capture, bool collect_secrets, bool copy_plain,
    const settings::CompiledRules& rules);

}  // namespace sv::core::clipboard
