#pragma once

// The platform probe's event log: one JSON object per line, appended to the
// file that SKELVORAN_PROBE_LOG names, for an outside test driver to read.
// Each line holds "event", "pid", "ticks" and "ticks_per_second" and then the
// event's own fields. Until the log is opened every event is skipped.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace sv::app::selftest {

inline constexpr std::string_view kProbeLogVariable = "SKELVORAN_PROBE_LOG";

// Opens `path` for appending, creating it when missing. Only the first
// successful call installs the log; later ones keep the first.
[[nodiscard]] Result<void> open_probe_log(const std::filesystem::path& path);

// Writes one event line. `fields` is empty or the event's own members, each
// written as a comma, the quoted key, a colon and the value.
void probe_log_event(std::string_view event, std::string_view fields = {});

// A text as a JSON string, quotes included; a text that is not valid UTF-8
// becomes "".
[[nodiscard]] std::string probe_json_string(std::string_view text);
// Writes the event with ,"detail":<the text as a JSON string>.
void probe_log_detail(std::string_view event, std::string_view detail);

}  // namespace sv::app::selftest
