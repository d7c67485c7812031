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
#include "core/db/item_kinds.h"
#include "core/db/models.h"
#include "core/error.h"
#include "core/settings/capture.h"
#include "core/settings/custom_rules.h"
#include "core/time/rfc3339.h"

namespace sv::core::clipboard {

// The platform that items captured by this build carry.
inline constexpr db::Platform kCapturePlatform = db::kBuildPlatform;

// A captured item is the record of a stored item: ingest fills it in, the
// watcher adds the source application and persist the group.
using CaptureRecord = db::ClipboardItem;

// How many characters of a text its summary keeps.
inline constexpr std::size_t kSummaryChars = 256;

// The text trimmed of white space and cut after kSummaryChars characters;
// nothing when it is blank.
[[nodiscard]] std::optional<std::string> text_preview_chars(std::string_view text);

// The record of a plain text as capture stores it: the text trimmed of
// white space as its content and search text, its detected sub-kind, its
// summary, its size in bytes and the content hash of the trimmed text, with a
// new id and the current time. Nothing when the text is blank.
[[nodiscard]] std::optional<CaptureRecord> plain_text_record(std::string_view text);

// The record of a snapshot, or nothing when the snapshot is not captured:
// its kind is switched off, it is larger than its size limit (logged at
// INFO), a custom ignore rule matches, it is sensitive while `collect_secrets`
// is off, or nothing of it is left to store. Size limits are applied before
// any rule or pattern looks at the text. An image's PNG is written to its
// origin file under `images_dir`; failing to write it is the only error.
//
// A rich text (HTML, RTF) whose plain text is blank is not captured from the
// clipboard (an image fragment, say). A record imported from another
// program's history may not know its plain text at all: with
// `RichWithoutText::Keep` it is stored in its rich form with empty plain
// text.
enum class RichWithoutText : std::uint8_t { Skip, Keep };
[[nodiscard]] Result<std::optional<CaptureRecord>> ingest_snapshot(
    const std::filesystem::path& images_dir, const ClipboardSnapshot& snapshot,
    const settings::Capture& capture, bool collect_secrets, bool copy_plain,
    const settings::CompiledRules& rules,
    RichWithoutText rich_without_text = RichWithoutText::Skip);

}  // namespace sv::core::clipboard
