/*
 * Puts together the Windows name for a report from optional texts alone, without asking the system
 * for anything.
 */
#include "os/system_info.h"

#include <charconv>

namespace sv::os {

namespace {

constexpr std::uint64_t kFirstWindows11Build = 22000;

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end must be reached as well, or a text such as "22000x" would pass as 22000.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> windows_os_name(std::optional<std::string> product_name,
                                           std::optional<std::string_view> build_text,
                                           std::optional<std::string> display_version) {
  if (!product_name) return std::nullopt;
  std::string name = std::move(*product_name);
  // A missing or unreadable build leaves the product name as it is.
  const auto build = build_text ? parse_u32(*build_text) : std::nullopt;
  if (build && *build >= kFirstWindows11Build) {
    constexpr std::string_view kOld = "Windows 10";
    constexpr std::string_view kNew = "Windows 11";
    // The search goes on behind the replaced text, so each occurrence is handled once.
    for (std::size_t at = name.find(kOld); at != std::string::npos;
         at = name.find(kOld, at + kNew.size())) {
      name.replace(at, kOld.size(), kNew);
    }
  }
  if (display_version) name += " " + *display_version;
  return name;
}

}  // namespace sv::os
