/*
 * Names drag payloads and results, writes a report as text, builds the HTML document offered in a
 * drag and filters a list of paths. The functions keep no state, so they can be called in any
 * order.
 */
#include "os/drag_out.h"

#include <fmt/format.h>

#include <array>
#include <system_error>

namespace sv::os {

std::string_view drag_payload_kind(const DragOutPayload& payload) {
  if (std::holds_alternative<DragOutFiles>(payload)) return "files";
  // With files ruled out above, text is the one alternative left.
  const auto& text = std::get<DragOutText>(payload);
  if (text.html) return "html";
  if (text.rtf) return "rtf";
  return "text";
}

std::string_view drag_result_name(DragResult result) {
  switch (result) {
    case DragResult::Dropped:
      return "Dropped";
    case DragResult::Refused:
      return "Refused";
    case DragResult::Cancelled:
      // Shares the return below, which also answers for a value outside the enum.
      break;
  }
  return "Cancelled";
}

std::string debug_form(const DragReport& report) {
  return fmt::format(
      "DragReport {{ result: {}, effect: {}, hresult: {}, cancel_requested: {} }}",
      drag_result_name(report.result), report.effect, report.hresult,
      report.cancel_requested ? fmt::format("Some({})", *report.cancel_requested) : "None");
}

std::string drag_cf_html(std::string_view html) {
  constexpr std::string_view kHeader =
      "Version:0.9\r\nStartHTML:0000000000\r\nEndHTML:0000000000\r\n"
      "StartFragment:0000000000\r\nEndFragment:0000000000\r\n";
  constexpr std::string_view kPrefix = "<html><body>\r\n<!--StartFragment-->";
  constexpr std::string_view kSuffix = "<!--EndFragment-->\r\n</body></html>";
  std::string buffer;
  buffer.reserve(html.size() + kHeader.size() + kPrefix.size() + kSuffix.size() + 1);
  // The header goes in first with zeros, because the end offsets are known only once the html has
  // been appended.
  buffer += kHeader;
  const std::size_t start_html = buffer.size();
  buffer += kPrefix;
  const std::size_t start_fragment = buffer.size();
  buffer += html;
  const std::size_t end_fragment = buffer.size();
  buffer += kSuffix;
  const std::size_t end_html = buffer.size();
  const std::array<std::pair<std::string_view, std::size_t>, 4> offsets = {{
      {"StartHTML", start_html},
      {"EndHTML", end_html},
      {"StartFragment", start_fragment},
      {"EndFragment", end_fragment},
  }};
  for (const auto& [name, value] : offsets) {
    // The header's placeholder is the first occurrence: an html that holds
    // the same text comes after it.
    const std::string placeholder = fmt::format("{}:0000000000", name);
    const std::size_t at = buffer.find(placeholder);
    // The zero-padded number is as long as the zeros it replaces, so the measured offsets stay
    // true: 105 becomes 0000000105.
    buffer.replace(at, placeholder.size(), fmt::format("{}:{:010}", name, value));
  }
  return buffer;
}

std::vector<std::filesystem::path> existing_paths(std::string_view lines) {
  std::vector<std::filesystem::path> paths;
  while (true) {
    const std::size_t end = lines.find('\n');
    const std::string_view line = lines.substr(0, end);
    std::error_code error;
    // The error_code overload makes a path that cannot be queried count as missing instead of
    // throwing.
    if (!line.empty() && std::filesystem::exists(std::filesystem::path(line), error)) {
      paths.emplace_back(line);
    }
    // Checked after the line is handled, so a last line without a line feed still counts.
    if (end == std::string_view::npos) break;
    lines.remove_prefix(end + 1);
  }
  return paths;
}

}  // namespace sv::os
