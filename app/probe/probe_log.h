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

namespace sv::app::probe {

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
// Writes "ime" with the input-method state of the panel window `panel` (its
// native handle): whether an input context is attached, its open status,
// its conversion mode, the composition string and the candidate window's
// style and position (null when it has none); "foreground" tells whether
// the panel is in front. X11 has no input-method state per window: nothing
// attached, closed, conversion 0, no composition and no candidate window.
void probe_log_ime_state(std::uint64_t panel, bool panel_in_front);
// Opens the input method of the panel window and switches it to native
// conversion; writes "ime_native" with "switched" telling whether both took.
// On X11 nothing can be switched: "switched" false.
void probe_log_ime_native(std::uint64_t panel);

}  // namespace sv::app::probe
