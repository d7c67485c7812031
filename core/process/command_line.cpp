#include "core/process/command_line.h"

namespace sv::core::process {
namespace {

// Writes `text` into `out` with every double quote escaped by a backslash
// and the backslashes right before it doubled; other backslashes stay as
// they are. Answers the run of backslashes left open at the end.
std::size_t append_escaped_quotes(std::string& out, std::string_view text) {
  std::size_t backslashes = 0;
  for (const char c : text) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(2 * backslashes + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    out += c;
    backslashes = 0;
  }
  return backslashes;
}

}  // namespace

std::string quote_windows_argument(std::string_view text) {
  if (text.empty()) return "\"\"";
  if (text.find_first_of("\t\n\r \"") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  const std::size_t trailing = append_escaped_quotes(out, text);
  out.append(2 * trailing, '\\');
  out += '"';
  return out;
}

std::string quote_installer_argument(std::string_view text) {
  const bool enclose = text.empty() || text.find_first_of("\t /") != std::string_view::npos;
  std::string out = enclose ? "\"" : "";
  const std::size_t trailing = append_escaped_quotes(out, text);
  out.append(enclose ? 2 * trailing : trailing, '\\');
  if (enclose) out += '"';
  return out;
}

std::string windows_command_line(std::string_view program,
                                 const std::vector<std::string>& arguments) {
  std::string line = quote_windows_argument(program);
  for (const std::string& argument : arguments) {
    line += ' ';
    line += quote_windows_argument(argument);
  }
  return line;
}

}  // namespace sv::core::process
