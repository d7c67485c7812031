#include "os/command_line.h"

namespace sv::os {

std::string quote_windows_argument(std::string_view text) {
  if (text.empty()) return "\"\"";
  if (text.find_first_of("\t\n\r \"") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : text) {
    if (c == '\\') {
      ++backslashes;
    } else if (c == '"') {
      out.append(2 * backslashes + 1, '\\');
      out += c;
      backslashes = 0;
    } else {
      out.append(backslashes, '\\');
      out += c;
      backslashes = 0;
    }
  }
  out.append(2 * backslashes, '\\');
  out += '"';
  return out;
}

}  // namespace sv::os
