#pragma once

// Dragging items out of the panel into other applications: the payload a
// drag carries, its outcome, and the byte formats built for it. The drag
// itself belongs to each desktop (OLE drag and drop on Windows, Qt's drag on
// X11); what is here has no platform and is compiled into both builds.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sv::os {

struct DragOutFiles {
  std::vector<std::filesystem::path> paths;  // in the order of the item
};
struct DragOutText {
  std::string text;  // always offered
  std::optional<std::string> html;
  std::optional<std::string> rtf;
};
using DragOutPayload = std::variant<DragOutFiles, DragOutText>;

// "files", or for a text "html", "rtf" or "text" (html first).
[[nodiscard]] std::string_view drag_payload_kind(const DragOutPayload& payload);

enum class DragResult : std::uint8_t {
  Dropped,    // the target took a copy
  Refused,    // released over a target that took nothing
  Cancelled,  // Escape, or the drag was called off
};
[[nodiscard]] std::string_view drag_result_name(DragResult result);

struct DragReport {
  DragResult result = DragResult::Cancelled;
  std::uint32_t effect = 0;  // the drop effect the drag loop answered
  std::int32_t hresult = 0;  // its return code (0 where the loop has none)
  // The time of the Escape press that cancelled the drag.
  std::optional<std::int64_t> cancel_requested;
};
// "DragReport { result: Dropped, effect: 1, hresult: 262400, cancel_requested: None }".
[[nodiscard]] std::string debug_form(const DragReport& report);

// The "HTML Format" document a drag offers for `html` (without the
// terminating 0 byte the Windows object appends): a 105-byte header of four
// 10-digit offsets, then the html between the fragment comments of a
// minimal document. A 12-byte html gives StartHTML 105, EndHTML 185,
// StartFragment 139 and EndFragment 151.
[[nodiscard]] std::string drag_cf_html(std::string_view html);

// The lines of a files item (split at line feeds, each taken whole) that
// name an existing path, in their order.
[[nodiscard]] std::vector<std::filesystem::path> existing_paths(std::string_view lines);

}  // namespace sv::os
