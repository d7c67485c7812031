/*
 * Finds an icon's file by name and size in the installed themes. default_icon_search_paths turns
 * the environment and the GTK settings into lists of folders and preferred themes. find_icon
 * expands those themes with their parents, loads each index through load_theme, and lets
 * find_in_theme pick the closest size, one theme after another, before it tries the pixmap
 * folders. Index and settings files both go through read_ini, where an unreadable file is just an
 * empty one. Nothing is cached, so each find_icon call reads the indexes again.
 */
#include "os/x11/icon_theme.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <sstream>
#include <system_error>

#include "core/fs/guarded_read.h"

namespace sv::os::x11 {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFallbackTheme = "hicolor";
// The order is a preference: where a folder holds the same name as PNG and SVG, the PNG is taken.
constexpr std::string_view kIconExtensions[] = {".png", ".svg", ".xpm"};

std::string env_or(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  // A variable set to nothing counts as unset, as the XDG rules ask.
  return value != nullptr && *value != '\0' ? std::string(value) : std::move(fallback);
}

// Parts are trimmed of blanks and empty ones dropped, so "a, ,b" gives "a" and "b". A doubled or
// trailing separator therefore never yields an empty folder or theme name.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(separator, start), text.size());
    std::string part(text.substr(start, end - start));
    while (!part.empty() && part.back() == ' ') part.pop_back();
    while (!part.empty() && part.front() == ' ') part.erase(part.begin());
    if (!part.empty()) parts.push_back(std::move(part));
    start = end + 1;
  }
  return parts;
}

// The groups of an ini-style file: group name -> key -> value.
using IniGroups = std::map<std::string, std::map<std::string, std::string>>;

// Read guarded: a file that is no regular file of a sane size has no groups.
IniGroups read_ini(const fs::path& file) {
  IniGroups groups;
  auto text = core::fs::read_guarded_file(file, kMaxIconThemeFileBytes);
  if (!text) return groups;
  std::istringstream in(std::move(*text));
  std::string line;
  // Points into the map while lines are added. That holds because a std::map does not move its
  // entries when others are inserted.
  std::map<std::string, std::string>* group = nullptr;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      // A group that appears twice is continued, not replaced.
      group = &groups[line.substr(1, line.size() - 2)];
      continue;
    }
    const std::size_t equals = line.find('=');
    if (group == nullptr || equals == std::string::npos) continue;
    std::string key = line.substr(0, equals);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    std::string value = line.substr(equals + 1);
    while (!value.empty() && value.front() == ' ') value.erase(value.begin());
    // emplace keeps what is there, so the first of several lines with the same key counts.
    group->emplace(std::move(key), std::move(value));
  }
  return groups;
}

int int_or(const std::map<std::string, std::string>& keys, const std::string& key, int fallback) {
  const auto found = keys.find(key);
  if (found == keys.end()) return fallback;
  // stoi reads a leading number, so "48px" gives 48. Text without one and numbers outside the int
  // range throw, and the fallback is used.
  try {
    return std::stoi(found->second);
  } catch (const std::exception&) {
    return fallback;
  }
}

// One sized folder of a theme, as its index.theme describes it.
struct ThemeDir {
  // Serves twice: as the name of the group in index.theme and as the folder's path below the
  // theme.
  std::string subdir;
  int size = 0;
  int min_size = 0;
  int max_size = 0;
  int threshold = 2;
  enum class Type { Fixed, Scalable, Threshold } type = Type::Threshold;

  // In 64 bits: the sizes come from the theme's file and may lie anywhere in
  // the int range, where their differences do not fit an int.
  [[nodiscard]] std::int64_t distance(int wanted_size) const {
    const std::int64_t wanted = wanted_size;
    switch (type) {
      case Type::Fixed:
        return std::abs(size - wanted);
      case Type::Scalable:
        if (wanted < min_size) return min_size - wanted;
        if (wanted > max_size) return wanted - max_size;
        return 0;
      case Type::Threshold:
        // With Size 48, Threshold 2 and no MinSize or MaxSize, sizes 46 to 50 are at distance 0,
        // 40 is at 8 and 256 is at 208.
        if (wanted < std::int64_t{size} - threshold) return min_size - wanted;
        if (wanted > std::int64_t{size} + threshold) return wanted - max_size;
        return 0;
    }
    return std::numeric_limits<std::int64_t>::max();
  }
};

struct Theme {
  std::vector<ThemeDir> dirs;
  std::vector<std::string> inherits;
};

// The theme's index.theme from the first icon folder that has one.
std::optional<Theme> load_theme(const IconSearchPaths& paths, const std::string& name) {
  for (const fs::path& base : paths.icon_dirs) {
    const fs::path index = base / name / "index.theme";
    std::error_code error;
    if (!fs::is_regular_file(index, error)) continue;
    const IniGroups groups = read_ini(index);
    const auto header = groups.find("Icon Theme");
    // The first index found decides even when it is unusable; later icon folders are not tried for
    // this theme.
    if (header == groups.end()) return std::nullopt;
    Theme theme;
    if (const auto inherits = header->second.find("Inherits"); inherits != header->second.end()) {
      theme.inherits = split(inherits->second, ',');
    }
    const auto list = header->second.find("Directories");
    // A theme without folders of its own still counts, because its parents are to be searched.
    if (list == header->second.end()) return theme;
    for (const std::string& subdir : split(list->second, ',')) {
      const auto group = groups.find(subdir);
      // Folders for scaled displays repeat the sizes of the plain ones with larger pixels, so only
      // scale 1 is taken.
      if (group == groups.end() || int_or(group->second, "Scale", 1) != 1) continue;
      ThemeDir dir;
      dir.subdir = subdir;
      dir.size = int_or(group->second, "Size", 0);
      // Without MinSize and MaxSize a scalable folder matches its own Size only.
      dir.min_size = int_or(group->second, "MinSize", dir.size);
      dir.max_size = int_or(group->second, "MaxSize", dir.size);
      dir.threshold = int_or(group->second, "Threshold", 2);
      const auto type = group->second.find("Type");
      if (type != group->second.end() && type->second == "Fixed") dir.type = ThemeDir::Type::Fixed;
      if (type != group->second.end() && type->second == "Scalable") {
        dir.type = ThemeDir::Type::Scalable;
      }
      // A folder whose Size is missing, unreadable, zero or negative is left out, as no distance
      // could be measured from it.
      if (dir.size > 0) theme.dirs.push_back(std::move(dir));
    }
    return theme;
  }
  return std::nullopt;
}

std::optional<fs::path> existing_icon_file(const fs::path& stem_path) {
  for (const std::string_view extension : kIconExtensions) {
    fs::path file = stem_path;
    // Appended, not set with replace_extension, which would turn an icon named "a.b" into "a.png".
    file += extension;
    std::error_code error;
    if (fs::is_regular_file(file, error)) return file;
  }
  return std::nullopt;
}

std::optional<fs::path> find_in_theme(const IconSearchPaths& paths, const Theme& theme,
                                      const std::string& theme_name, std::string_view name,
                                      int size) {
  std::optional<fs::path> closest;
  std::int64_t closest_distance = std::numeric_limits<std::int64_t>::max();
  for (const ThemeDir& dir : theme.dirs) {
    const std::int64_t distance = dir.distance(size);
    // Of folders at the same distance the first listed wins, and the disk is not asked about
    // folders that cannot improve the result.
    if (distance >= closest_distance) continue;
    // One theme may be spread over several icon folders, so each is tried for this subfolder, the
    // user's own before the system's.
    for (const fs::path& base : paths.icon_dirs) {
      if (auto file = existing_icon_file(base / theme_name / dir.subdir / std::string(name))) {
        closest = std::move(file);
        closest_distance = distance;
        break;
      }
    }
    if (closest_distance == 0) break;
  }
  return closest;
}

// The GTK icon theme of the user's settings, when one is set.
std::optional<std::string> gtk_icon_theme() {
  const fs::path config = fs::path(env_or("XDG_CONFIG_HOME", env_or("HOME", "") + "/.config")) /
                          "gtk-3.0" / "settings.ini";
  const IniGroups groups = read_ini(config);
  const auto settings = groups.find("Settings");
  if (settings == groups.end()) return std::nullopt;
  const auto theme = settings->second.find("gtk-icon-theme-name");
  if (theme == settings->second.end() || theme->second.empty()) return std::nullopt;
  return theme->second;
}

}  // namespace

IconSearchPaths default_icon_search_paths() {
  const std::string home = env_or("HOME", "");
  const fs::path data_home = env_or("XDG_DATA_HOME", home + "/.local/share");
  std::vector<fs::path> data_dirs{data_home};
  for (const std::string& dir :
       split(env_or("XDG_DATA_DIRS", "/usr/local/share:/usr/share"), ':')) {
    data_dirs.emplace_back(dir);
  }
  IconSearchPaths paths;
  paths.icon_dirs.push_back(data_home / "icons");
  if (!home.empty()) paths.icon_dirs.push_back(fs::path(home) / ".icons");
  // Starts at 1 because the data home, at index 0, is already in the list, ahead of ~/.icons.
  for (std::size_t i = 1; i < data_dirs.size(); ++i) {
    paths.icon_dirs.push_back(data_dirs[i] / "icons");
  }
  for (const fs::path& dir : data_dirs) {
    paths.pixmap_dirs.push_back(dir / "pixmaps");
    paths.application_dirs.push_back(dir / "applications");
  }
  if (auto theme = gtk_icon_theme()) paths.themes.push_back(std::move(*theme));
  // May repeat the theme GTK names; find_icon skips a theme it already has.
  paths.themes.emplace_back("Adwaita");
  return paths;
}

std::optional<fs::path> find_icon(const IconSearchPaths& paths, std::string_view name, int size) {
  // The name becomes part of a path, so one that could lead out of the folder being searched is
  // turned away.
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
    return std::nullopt;
  }
  // Themes in order: each preferred theme with what it inherits, depth
  // first, and hicolor after all of them.
  std::vector<std::string> order;
  // A stack whose top is its back, hence the reversed filling here and for the parents below. With
  // themes A and B, where A inherits C and D, the order becomes A, C, D, B.
  std::vector<std::string> pending(paths.themes.rbegin(), paths.themes.rend());
  std::map<std::string, Theme> loaded;
  while (!pending.empty()) {
    std::string theme_name = std::move(pending.back());
    pending.pop_back();
    // The check for known themes also ends cycles, such as two themes that inherit each other.
    // hicolor is passed over wherever it is named, so that it cannot come before another theme.
    if (theme_name == kFallbackTheme ||
        std::find(order.begin(), order.end(), theme_name) != order.end()) {
      continue;
    }
    std::optional<Theme> theme = load_theme(paths, theme_name);
    if (!theme) continue;
    order.push_back(theme_name);
    for (auto parent = theme->inherits.rbegin(); parent != theme->inherits.rend(); ++parent) {
      pending.push_back(*parent);
    }
    loaded.emplace(theme_name, std::move(*theme));
  }
  if (std::optional<Theme> fallback = load_theme(paths, std::string(kFallbackTheme))) {
    order.emplace_back(kFallbackTheme);
    loaded.emplace(std::string(kFallbackTheme), std::move(*fallback));
  }
  for (const std::string& theme_name : order) {
    // The lookup with at() cannot fail, since a theme enters the order and the map together.
    if (auto file = find_in_theme(paths, loaded.at(theme_name), theme_name, name, size)) {
      return file;
    }
  }
  for (const fs::path& dir : paths.pixmap_dirs) {
    // Pixmap folders say nothing about sizes, so the asked size plays no part here.
    if (auto file = existing_icon_file(dir / std::string(name))) return file;
  }
  return std::nullopt;
}

}  // namespace sv::os::x11
