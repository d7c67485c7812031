#pragma once

// The hand-off record "update-handoff.json" that an installation leaves in
// the environment data directory for the next start: read once and deleted
// at once, so that a hand-off is judged by exactly one start.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/time/rfc3339.h"
#include "updater/handoff/handoff.h"

namespace sv::app::update {

using sv::updater::kHandoffRecordFile;

struct HandoffRecord {
  std::uint32_t version = 0;  // of the record's format; 1 is the only one
  std::string from;           // the version that handed off
  std::string to;             // the version being installed
  std::string kind;           // "nsis" or "portable"
  core::time::UtcTime at;
};

// The record of `text`: a JSON object with "version", "from", "to", "kind"
// and "at", or the same five values as an array, of format version 1. None
// for anything else, trailing characters after the value included.
[[nodiscard]] std::optional<HandoffRecord> parse_handoff_record(std::string_view text);

// Reads the record at `path` and deletes the file as soon as it was read,
// whether it parses or not; a failed deletion logs the WARN line "remove
// {path} failed: {error}" under skelvoran_updater::handoff, and the record
// is still answered. What cannot be read (no file, a directory of that
// name) gives none, silently.
[[nodiscard]] std::optional<HandoffRecord> take_handoff_record(const std::filesystem::path& path);

// The version an earlier hand-off was to install when the running version
// is another: that installation did not take.
[[nodiscard]] std::optional<std::string> version_that_did_not_take(
    const std::optional<HandoffRecord>& record, std::string_view running_version);

}  // namespace sv::app::update
