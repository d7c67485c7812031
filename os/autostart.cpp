/*
 * Builds and reads the texts behind starting the program at login or elevated, working on strings
 * and bytes alone: the callers do the storing and launching. For Windows these are command lines,
 * a scheduled task's definition and checks on what the system reports; for XDG desktops, a desktop
 * file's name and contents. The task passes one fixed argument, so admin_task_serves tells whether
 * a start fits it, while elevated_parameters carries arguments of any kind.
 */
#include "os/autostart.h"

#include <algorithm>

#include "core/text/markup.h"
#include "core/text/utf16.h"
#include "os/command_line.h"

namespace sv::os {
namespace {

constexpr std::string_view kProductName = "Skelvoran";

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

// The result is a view into the argument. A carriage return is cut only at the end, where a CRLF
// line keeps it after the split at the line feed.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

std::string autostart_name(std::string_view identifier, std::string_view default_identifier,
                           bool portable) {
  std::string name(identifier == default_identifier ? kProductName : identifier);
  if (portable) name += " Portable";
  return name;
}

std::string autostart_command(std::string_view executable) {
  return quote_windows_argument(executable) + " " + std::string(kAutoLaunchArgument);
}

std::string admin_task_name(std::string_view identifier, std::string_view default_identifier) {
  if (identifier == default_identifier) return std::string(kProductName) + "Admin";
  return std::string(identifier) + ".admin";
}

// Only the last eight bytes count: in a 12-byte value the first four are ignored, and one nonzero
// byte after them means no. A shorter value, even an empty one, allows the start.
bool startup_approved_allows(std::span<const std::uint8_t> value) {
  if (value.size() < 8) return true;
  const auto tail = value.last(8);
  return std::all_of(tail.begin(), tail.end(), [](std::uint8_t byte) { return byte == 0; });
}

// The declaration says UTF-16 but the string returned is UTF-8, so it has to pass through
// admin_task_file_bytes before it is written to a file.
std::string admin_task_xml(std::string_view executable) {
  std::string xml;
  xml += "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n";
  xml += "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n";
  xml += "  <Principals>\n";
  xml += "    <Principal id=\"Author\">\n";
  xml += "      <LogonType>InteractiveToken</LogonType>\n";
  xml += "      <RunLevel>HighestAvailable</RunLevel>\n";
  xml += "    </Principal>\n";
  xml += "  </Principals>\n";
  xml += "  <Settings>\n";
  xml += "    <MultipleInstancesPolicy>Parallel</MultipleInstancesPolicy>\n";
  // Left out, the scheduler's defaults would refuse to start the task on battery power and stop it
  // after three days; PT0S below means no time limit.
  xml += "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n";
  xml += "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n";
  xml += "    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\n";
  xml += "    <Priority>4</Priority>\n";
  xml += "  </Settings>\n";
  xml += "  <Actions Context=\"Author\">\n";
  xml += "    <Exec>\n";
  xml += "      <Command>" + core::text::xml_escape(executable) + "</Command>\n";
  xml += "      <Arguments>" + std::string(kAdminRestartedArgument) + "</Arguments>\n";
  xml += "    </Exec>\n";
  xml += "  </Actions>\n";
  xml += "</Task>\n";
  return xml;
}

std::string admin_task_file_bytes(std::string_view executable) {
  // The byte order mark comes first and each unit goes out low byte first, so the file begins FF
  // FE 3C 00.
  const std::u16string units = u"\uFEFF" + core::text::utf8_to_utf16(admin_task_xml(executable));
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (const char16_t unit : units) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// The task's command line is fixed, so any other argument would be lost on the way. An empty list
// is served.
bool admin_task_serves(std::span<const std::string> arguments) {
  return std::all_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
    return argument == kAdminRestartedArgument || argument == kAutoLaunchArgument;
  });
}

std::string elevated_parameters(std::span<const std::string> arguments) {
  std::string parameters;
  for (const std::string& argument : arguments) {
    // Dropped here and added once at the end, so repeated restarts don't pile up copies.
    if (argument == kAdminRestartedArgument) continue;
    parameters += quote_windows_argument(argument);
    parameters += ' ';
  }
  parameters += quote_windows_argument(kAdminRestartedArgument);
  return parameters;
}

bool task_listing_names(std::string_view listing, std::string_view executable) {
  // An empty needle is found in every text and would always match.
  if (executable.empty()) return false;
  return ascii_lowered(listing).find(ascii_lowered(executable)) != std::string::npos;
}

// Characters outside the kept set vanish, slashes included, so the result is a single path
// component: "Skelvoran Portable" gives skelvoran-portable.desktop.
std::string xdg_autostart_file_name(std::string_view name) {
  std::string file;
  for (const char c : name) {
    const char lower = ascii_lower(c);
    if (lower == ' ') {
      file += '-';
    } else if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == '.' ||
               lower == '_' || lower == '-') {
      file += lower;
    }
  }
  if (file.empty()) file = "skelvoran";
  return file + ".desktop";
}

// Escapes in two layers, undone by the reader in reverse order: the Exec quoting first, the string
// value second. One backslash in the argument thus becomes two inside the quotes and four in the
// file.
std::string desktop_exec_argument(std::string_view argument) {
  // Reserved characters of the Exec key make quoting necessary; inside the
  // quotes four characters take a backslash.
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  const bool needs_quotes =
      argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
  std::string exec = needs_quotes ? "\"" : "";
  for (const char c : argument) {
    // A single percent sign would start a field code such as %f.
    if (c == '%') {
      exec += "%%";
      continue;
    }
    if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) exec += '\\';
    exec += c;
  }
  if (needs_quotes) exec += '"';
  // The Exec key is a string value, whose own escapes come on top.
  std::string value;
  for (const char c : exec) {
    if (c == '\\') {
      value += "\\\\";
    } else if (c == '\n') {
      value += "\\n";
    } else if (c == '\t') {
      value += "\\t";
    } else if (c == '\r') {
      value += "\\r";
    } else {
      value += c;
    }
  }
  return value;
}

std::string xdg_autostart_entry(const AutostartEntry& entry) {
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + entry.name + "\n";
  text += "Exec=" + desktop_exec_argument(entry.executable.string()) + " " +
          std::string(kAutoLaunchArgument) + "\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

// The first disabling line in the main group decides, and no later line can undo it. Empty
// contents, or a file without these keys, count as enabled.
bool xdg_autostart_entry_enabled(std::string_view contents) {
  bool in_main_group = false;
  while (!contents.empty()) {
    const std::size_t end = contents.find('\n');
    const std::string_view line = trim_blanks(contents.substr(0, end));
    // On a last line without a line feed, end + 1 would wrap to 0 and the loop would never finish.
    contents = end == std::string_view::npos ? std::string_view() : contents.substr(end + 1);
    if (line.starts_with('[')) {
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trim_blanks(line.substr(0, equals));
    const std::string_view value = trim_blanks(line.substr(equals + 1));
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return true;
}

Error elevation_not_available() { return Error("elevation is not available on this desktop"); }

}  // namespace sv::os
