#include "os/x11/desktop_entry.h"

#include <cstdlib>
#include <system_error>
#include <vector>

#include "core/fs/guarded_read.h"
#include "core/fs/path_text.h"

namespace sv::os::x11 {
namespace fs = std::filesystem;

namespace {

// The first word of an Exec value: quoted words lose their quotes and the
// backslash escapes inside them.
std::string first_word(std::string_view exec) {
  std::size_t i = exec.find_first_not_of(' ');
  if (i == std::string_view::npos) return {};
  std::string word;
  if (exec[i] == '"') {
    for (++i; i < exec.size() && exec[i] != '"'; ++i) {
      if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
      word += exec[i];
    }
    return word;
  }
  const std::size_t end = exec.find(' ', i);
  return std::string(exec.substr(i, end == std::string_view::npos ? exec.size() - i : end - i));
}

// A program named in an entry as the file it runs: absolute names as they
// are, other names looked up in PATH; symbolic links resolved.
std::optional<fs::path> resolved_program(const std::string& program) {
  if (program.empty()) return std::nullopt;
  std::vector<fs::path> candidates;
  if (program.front() == '/') {
    candidates.emplace_back(program);
  } else if (program.find('/') == std::string::npos) {
    const char* path_env = std::getenv("PATH");
    std::string_view dirs = path_env != nullptr ? path_env : "/usr/local/bin:/usr/bin:/bin";
    while (!dirs.empty()) {
      const std::size_t colon = dirs.find(':');
      const std::string_view dir = dirs.substr(0, colon);
      if (!dir.empty()) candidates.push_back(fs::path(dir) / program);
      dirs.remove_prefix(colon == std::string_view::npos ? dirs.size() : colon + 1);
    }
  }
  for (const fs::path& candidate : candidates) {
    std::error_code error;
    fs::path real = fs::canonical(candidate, error);
    if (!error) return real;
  }
  return std::nullopt;
}

// The text of a desktop file, read guarded: anything that is no regular file
// of a sane size (a FIFO, a device) counts as an empty file, so that one bad
// file costs only its own entry.
std::string read_text(const fs::path& file) {
  auto text = core::fs::read_guarded_file(file, kMaxDesktopFileBytes);
  return text ? std::move(*text) : std::string();
}

}  // namespace

std::optional<DesktopEntry> parse_desktop_entry(std::string_view text) {
  DesktopEntry entry;
  bool in_entry = false;
  bool application = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    const std::size_t equals = line.find('=');
    if (!in_entry || equals == std::string_view::npos) continue;
    std::string_view key = line.substr(0, equals);
    while (key.ends_with(' ')) key.remove_suffix(1);
    std::string_view value = line.substr(equals + 1);
    while (value.starts_with(' ')) value.remove_prefix(1);
    if (key == "Type") application = value == "Application";
    if (key == "Hidden" && value == "true") return std::nullopt;
    if (key == "Exec") entry.program = first_word(value);
    if (key == "TryExec") entry.try_exec = std::string(value);
    if (key == "Icon") entry.icon = std::string(value);
  }
  if (!application) return std::nullopt;
  return entry;
}

std::optional<DesktopEntry> desktop_entry_for_executable(const IconSearchPaths& paths,
                                                         const fs::path& executable) {
  std::error_code error;
  const fs::path target = fs::canonical(executable, error);
  if (error) return std::nullopt;
  const std::string file_name = core::fs::path_utf8(executable.filename()) + ".desktop";
  std::optional<DesktopEntry> named_after;
  for (const fs::path& dir : paths.application_dirs) {
    std::error_code walk_error;
    for (fs::recursive_directory_iterator it(dir, walk_error), end; !walk_error && it != end;
         it.increment(walk_error)) {
      if (it->path().extension() != ".desktop") continue;
      std::optional<DesktopEntry> entry = parse_desktop_entry(read_text(it->path()));
      if (!entry) continue;
      for (const std::string& program : {entry->program, entry->try_exec}) {
        if (resolved_program(program) == target) return entry;
      }
      if (!named_after && it->path().filename() == file_name) named_after = std::move(entry);
    }
  }
  return named_after;
}

}  // namespace sv::os::x11
