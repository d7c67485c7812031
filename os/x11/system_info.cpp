/*
 * Collects facts about the machine, the user and the foreground process from system files, system
 * calls, the environment and the X display. The parsers take a text or a folder as their argument,
 * and read_system_info() at the end hands them the real paths. Each source is read on its own: a
 * missing file or a blank value leaves its field unset, and the remaining fields are still filled.
 */
#include "os/x11/system_info.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include "core/text/utf8.h"
#include "os/x11/connection.h"
#include "os/x11/foreground.h"

namespace sv::os::x11 {

namespace {

// Reads to the end of the stream and never asks for the size, because files under /proc report a
// size of 0. An empty file gives an empty string; only a file that cannot be opened gives nothing.
std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<std::string> non_blank(std::string_view text) {
  const std::string_view trimmed = core::text::trim_unicode_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Calls on_line(line) for each line of the text.
template <class OnLine>
void each_line(std::string_view text, OnLine&& on_line) {
  while (!text.empty()) {
    // A missing newline gives npos, which shrinks to the text's size, so the last line needs no
    // newline. The same cap below keeps remove_prefix inside the view.
    const std::size_t end = std::min(text.find('\n'), text.size());
    // The callback answers whether to go on; false ends the walk.
    if (!on_line(text.substr(0, end))) return;
    text.remove_prefix(std::min(end + 1, text.size()));
  }
}

// The value after "key:" on a "key<blanks>: value" line, trimmed.
std::optional<std::string_view> colon_value(std::string_view line, std::string_view key) {
  if (!line.starts_with(key)) return std::nullopt;
  std::string_view rest = line.substr(key.size());
  const std::size_t colon = rest.find(':');
  // Only blanks may stand before the colon. Otherwise the key "model" would also match "model name
  // : X", where " name" is left over.
  if (colon == std::string_view::npos ||
      rest.substr(0, colon).find_first_not_of(" \t") != std::string_view::npos) {
    return std::nullopt;
  }
  return core::text::trim_unicode_whitespace(rest.substr(colon + 1));
}

// Reads the leading digits and ignores what follows them: "16314480 kB" gives 16314480. Leading
// blanks, a sign, no digit at all or a number beyond 64 bits give nothing, so callers trim first.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// The foreground window's _NET_WM_PID on the display of $DISPLAY.
std::optional<unsigned> foreground_pid() {
  auto connection = Connection::open("");
  if (!connection) return std::nullopt;
  const auto window = active_window(**connection);
  if (!window) return std::nullopt;
  const auto property = (*connection)->read_property(*window, (*connection)->atom("_NET_WM_PID"));
  // Clients set this property themselves, so its format is checked before it is read as 32-bit
  // items, and 0 does not count as a process id.
  if (!property || property->format != 32) return std::nullopt;
  const auto items = property->items32();
  if (items.empty() || items.front() == 0) return std::nullopt;
  return items.front();
}

// An empty variable counts as unset.
std::optional<std::string> environment_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::string> os_release_name(std::string_view text) {
  std::optional<std::string> pretty;
  std::optional<std::string> name;
  // Runs through all lines, since NAME may stand before PRETTY_NAME. When a key is repeated, its
  // last line counts.
  each_line(text, [&](std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return true;
    const std::string_view key = line.substr(0, equals);
    std::string_view value = core::text::trim_unicode_whitespace(line.substr(equals + 1));
    // The size check keeps a lone quote from serving as both the opening and the closing one;
    // size() - 2 would then wrap around.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    if (key == "PRETTY_NAME") pretty = non_blank(value);
    if (key == "NAME") name = non_blank(value);
    return true;
  });
  return pretty ? pretty : name;
}

std::optional<std::string> cpuinfo_model(std::string_view text) {
  std::optional<std::string> model;
  each_line(text, [&](std::string_view line) {
    // The file repeats the model for each processor, so the first one that is not blank ends the
    // walk.
    if (const auto value = colon_value(line, "model name")) model = non_blank(*value);
    return !model;
  });
  return model;
}

std::optional<std::uint64_t> meminfo_total_bytes(std::string_view text) {
  std::optional<std::uint64_t> bytes;
  each_line(text, [&](std::string_view line) {
    if (const auto value = colon_value(line, "MemTotal")) {
      // The file's "kB" are units of 1024 bytes: 16314480 kB become 16706027520 bytes.
      if (const auto kib = parse_number(*value)) bytes = *kib * 1024;
    }
    return !bytes;
  });
  return bytes;
}

std::optional<std::vector<std::string>> drm_card_drivers(const std::filesystem::path& drm_dir) {
  // Keyed by number, so that card2 comes before card10, which the order of the names would
  // reverse.
  std::map<std::uint64_t, std::string> cards;
  std::error_code ec;
  // With the error code a folder that cannot be opened gives an empty loop and no exception.
  for (const auto& entry : std::filesystem::directory_iterator(drm_dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("card")) continue;
    const std::string_view digits = std::string_view(name).substr(4);
    // Connectors such as "card0-HDMI-A-1" share the folder and the prefix; anything but digits
    // after "card" rules them out.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
      continue;
    }
    // Only the link's own text is read, and its last part is the driver:
    // "../../bus/pci/drivers/i915" gives "i915". A card without the link is passed over.
    const auto driver = std::filesystem::read_symlink(entry.path() / "device" / "driver", ec);
    if (ec || driver.filename().empty()) continue;
    cards.emplace(*parse_number(digits), driver.filename().string());
  }
  std::vector<std::string> drivers;
  for (const auto& [number, driver] : cards) {
    // Keeps the place of a driver's first card: i915, amdgpu, i915 becomes i915, amdgpu.
    if (std::find(drivers.begin(), drivers.end(), driver) == drivers.end()) {
      drivers.push_back(driver);
    }
  }
  if (drivers.empty()) return std::nullopt;
  return drivers;
}

std::optional<std::string> dmi_model(const std::filesystem::path& dmi_dir) {
  const auto part = [&](const char* file) -> std::optional<std::string> {
    const auto text = read_small_file(dmi_dir / file);
    // The sysfs texts end with a newline, which non_blank trims; a blank file counts as a missing
    // one.
    return text ? non_blank(*text) : std::nullopt;
  };
  const auto vendor = part("sys_vendor");
  const auto product = part("product_name");
  if (vendor && product) return *vendor + " " + *product;
  return vendor ? vendor : product;
}

ForegroundProcess foreground_process_of(const std::filesystem::path& proc_dir, unsigned pid,
                                        unsigned own_euid) {
  ForegroundProcess foreground;
  const std::filesystem::path process = proc_dir / std::to_string(pid);
  std::error_code ec;
  // Reading the exe link of another user's process can be refused. The name then stays unset,
  // while the status file can still settle the privilege.
  const auto exe = std::filesystem::read_symlink(process / "exe", ec);
  if (!ec && !exe.filename().empty()) foreground.exe = exe.filename().string();
  const auto status = read_small_file(process / "status");
  std::optional<std::uint64_t> euid;
  if (status) {
    each_line(*status, [&](std::string_view line) {
      const auto uids = colon_value(line, "Uid");
      if (!uids) return true;
      // Real, effective, saved and file-system uids.
      std::string_view rest = *uids;
      // Drops the real uid to reach the effective one: "1000 0 0 0" leaves " 0 0 0", and
      // parse_number stops after the first 0.
      rest.remove_prefix(std::min(rest.find_first_of(" \t"), rest.size()));
      euid = parse_number(core::text::trim_unicode_whitespace(rest));
      return false;
    });
  }
  // Also reached when the process has ended in the meantime or its status has no readable Uid
  // line.
  if (!euid) {
    foreground.privilege = "likely-higher";
  } else {
    // Only root seen from a process that is not root is "higher"; another ordinary user, say 1001
    // seen from 1000, is still "same".
    foreground.privilege = (*euid == 0 && own_euid != 0) ? "higher" : "same";
  }
  return foreground;
}

}  // namespace sv::os::x11

namespace sv::os {

std::string_view system_platform_name() { return "linux"; }

SystemInfo read_system_info() {
  SystemInfo info;
  if (const auto text = x11::read_small_file("/etc/os-release")) {
    info.os_name = x11::os_release_name(*text);
  }
  // The release is the kernel's, not the distribution's.
  if (utsname names{}; uname(&names) == 0) info.os_version = x11::non_blank(names.release);
  info.model = x11::dmi_model("/sys/class/dmi/id");
  if (const auto text = x11::read_small_file("/proc/cpuinfo")) info.cpu = x11::cpuinfo_model(*text);
  // sysconf answers -1 on failure, which the cast would turn into a huge count.
  if (const long threads = sysconf(_SC_NPROCESSORS_ONLN); threads > 0) {
    info.cpu_threads = static_cast<std::uint32_t>(threads);
  }
  if (const auto text = x11::read_small_file("/proc/meminfo")) {
    info.memory_bytes = x11::meminfo_total_bytes(*text);
  }
  info.gpus = x11::drm_card_drivers("/sys/class/drm");
  info.elevated = geteuid() == 0;
  // Without a reachable display or an active window that names its process, the foreground stays
  // unset.
  if (const auto pid = x11::foreground_pid()) {
    info.foreground = x11::foreground_process_of("/proc", *pid, geteuid());
  }
  return info;
}

UserIdentity read_user_identity() {
  return {.profile_dir = x11::environment_text("HOME"), .user_name = x11::environment_text("USER")};
}

}  // namespace sv::os
