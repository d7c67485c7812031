#pragma once

// The platform probe's event log: one JSON object per line, appended to the
// file that SKELVORAN_PROBE_LOG names, for an outside test driver to read.
// Each line holds "event", "pid", "ticks" and "ticks_per_second" and then the
// event's own fields. Until the log is opened every event is skipped.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace sv::app::selftest {

inline constexpr std::string_view kProbeLogVariable = "SKELVORAN_PROBE_LOG";

// Opens `path` for appending, creating it when missing. Only the first
// successful call installs the log; later ones keep the first.
[[nodiscard]] Result<void> open_probe_log(const std::filesystem::path& path);

// Whether a log is open: callers skip gathering the fields of an event that
// would be dropped.
[[nodiscard]] bool probe_log_open();

// Writes one event line. `fields` is empty or the event's own members, each
// written as a comma, the quoted key, a colon and the value.
void probe_log_event(std::string_view event, std::string_view fields = {});

// A text as a JSON string, quotes included; a text that is not valid UTF-8
// becomes "".
[[nodiscard]] std::string probe_json_string(std::string_view text);
// Writes the event with ,"detail":<the text as a JSON string>.
void probe_log_detail(std::string_view event, std::string_view detail);
// Writes "pasted": the paste's kind ("item", "plain", "quick", ...), the
// item, whether it went as plain text, whether the panel showed, the window
// the chord was typed into (0 for none) and the time the paste took.
void probe_log_pasted(std::string_view kind, std::string_view id, bool plain,
                      std::uint64_t foreground, bool panel_was_visible,
                      std::chrono::nanoseconds elapsed);
// Writes "read_now" for a read of the clipboard on demand: the id of the
// stored item and whether an existing item was copied again, or "id":null
// alone when nothing was stored.
void probe_log_read_now(std::optional<std::string_view> stored_id, bool deduplicated);
// Writes "read_now" with the "error" alone.
void probe_log_read_now_failed(std::string_view error);
// Writes "display_power" with the "state" "on" or "off".
void probe_log_display_power(bool on);
// Writes "ime" for a window system without an input-method state per window
// (X11): nothing attached, closed, conversion 0, no composition and no
// candidate window; "foreground" tells whether the panel is in front.
void probe_log_ime_state(bool panel_in_front);
// Writes "ime_native" with "switched" false: no input method per window can
// be switched here.
void probe_log_ime_native();

}  // namespace sv::app::selftest
