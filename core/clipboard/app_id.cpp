/*
 * Turns executable paths into ids that stay equal across updates, and looks ids up in a list on
 * that basis. The whole path is lower-cased first, so the folder checks can use lower-case
 * literals, then cut at backslashes and rebuilt segment by segment. Lookup normalises both sides,
 * so list entries may be stored raw.
 */
#include "core/clipboard/app_id.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace sv::core::clipboard {
namespace {

// Keeps empty parts, and empty text gives one empty part. The views point into the text, which
// must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::string unicode_lower(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  std::string lowered;
  unicode.toLower(icu::Locale::getRoot()).toUTF8String(lowered);
  return lowered;
}

// "app-" followed by a version of digits and dots, such as "app-1.2.3".
bool is_versioned_app_folder(std::string_view segment) {
  if (!segment.starts_with("app-")) return false;
  const std::string_view version = segment.substr(4);
  return version.find('.') != std::string_view::npos &&
         std::all_of(version.begin(), version.end(),
                     [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

}  // namespace

std::string normalize_app_id(std::string_view id) {
  const std::string lowered = unicode_lower(id);
  std::string normalized;
  std::string_view previous;
  bool first = true;
  for (const std::string_view segment : split(lowered, '\\')) {
    if (!first) normalized += '\\';
    first = false;
    const std::vector<std::string_view> package_parts = split(segment, '_');
    if (previous == "windowsapps" && package_parts.size() == 5) {
      // name, version, architecture, resource id, publisher id
      normalized.append(package_parts[0]).append("_").append(package_parts[4]);
    } else if (is_versioned_app_folder(segment)) {
      normalized += "app-*";
    } else {
      normalized += segment;
    }
    // Holds the segment before replacement, as a view into "lowered".
    previous = segment;
  }
  return normalized;
}

bool app_id_in_list(const std::vector<std::string>& ids, std::string_view id) {
  const std::string wanted = normalize_app_id(id);
  return std::any_of(ids.begin(), ids.end(),
                     [&](const std::string& entry) { return normalize_app_id(entry) == wanted; });
}

}  // namespace sv::core::clipboard
