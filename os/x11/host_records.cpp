/*
 * Parses raw property bytes and /proc names into numbers without touching the display or the file
 * system. Input of the wrong form gives an empty result rather than an error.
 */
#include "os/x11/host_records.h"

#include <charconv>
#include <cstring>
#include <system_error>

#include "core/text/utf8.h"

namespace sv::os::x11 {

std::vector<std::uint32_t> property_items32(std::uint8_t format, std::string_view bytes) {
  std::vector<std::uint32_t> items(format == 32 ? bytes.size() / 4 : 0);
  // Copying avoids reading through a misaligned pointer. Nine bytes in format 32 give two items,
  // and the ninth byte is ignored.
  if (!items.empty()) std::memcpy(items.data(), bytes.data(), items.size() * 4);
  return items;
}

std::optional<std::uint32_t> property_first_cardinal(std::uint8_t format, std::string_view bytes) {
  if (format != 32 || bytes.size() < 4) return std::nullopt;
  std::uint32_t item = 0;
  std::memcpy(&item, bytes.data(), 4);
  return item;
}

std::optional<std::uint32_t> proc_entry_pid(std::string_view name) {
  // The digit test rejects mixed names such as "12a" up front; from_chars below then rejects
  // numbers beyond 32 bits, such as 4294967296.
  if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  std::uint32_t pid = 0;
  const auto [last, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || last != name.data() + name.size()) return std::nullopt;
  return pid;
}

bool process_name_matches(std::string_view name, bool command_name,
                          std::string_view executable_name) {
  constexpr std::size_t kCommandNameBytes = 15;
  if (command_name && executable_name.size() > kCommandNameBytes) return false;
  return core::text::equals_ascii_ignore_case(name, executable_name);
}

std::optional<std::uint64_t> socket_link_inode(std::string_view target) {
  constexpr std::string_view kPrefix = "socket:[";
  if (!target.starts_with(kPrefix)) return std::nullopt;
  std::uint64_t inode = 0;
  const char* first = target.data() + kPrefix.size();
  // Parsing stops at the first character that is not a digit, so in "socket:[5489172]" the bracket
  // ends the number.
  const auto [last, error] = std::from_chars(first, target.data() + target.size(), inode);
  if (error != std::errc() || last == first) return std::nullopt;
  return inode;
}

}  // namespace sv::os::x11
