#pragma once

// Shared support for the regular expressions of capture, detection and word
// fragments (RE2: linear-time matching).

#include <re2/re2.h>

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace sv::core::clipboard {

// The characters with the Unicode White_Space property, as the body of a
// character class ("[" + body + "]"). RE2's own \s knows ASCII white space only.
inline constexpr std::string_view kWhiteSpaceClassBody =
    "\\t\\n\\x0B\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}"
    "\\x{202F}\\x{205F}\\x{3000}";

// Compiles one of the program's own fixed patterns. These never fail; if one
// does, that is a programming error: `failure_message` is reported and the
// process aborts.
[[nodiscard]] std::unique_ptr<const RE2> compile_fixed_pattern(std::string_view pattern,
                                                               std::string_view failure_message);

// Byte offset of `part`, a view into `text`, from the start of `text`.
[[nodiscard]] inline std::size_t offset_in(std::string_view text, std::string_view part) {
  return static_cast<std::size_t>(part.data() - text.data());
}

// Calls `on_match(groups)` for every non-empty match of `re` in `text`, left
// to right and without overlaps; groups[0] is the whole match, groups[i] the
// i-th capture group (data() == nullptr when it took no part). `on_match`
// returns false to stop.
template <class OnMatch>
void for_each_match(const RE2& re, std::string_view text, OnMatch&& on_match) {
  std::vector<re2::StringPiece> groups(static_cast<std::size_t>(re.NumberOfCapturingGroups()) + 1);
  std::vector<std::string_view> views(groups.size());
  std::size_t pos = 0;
  while (pos <= text.size() && re.Match(text, pos, text.size(), RE2::UNANCHORED, groups.data(),
                                        static_cast<int>(groups.size()))) {
    const std::size_t start = offset_in(text, {groups[0].data(), groups[0].size()});
    if (groups[0].empty()) {
      // Step over one whole character so that the next search starts on a
      // character boundary.
      pos = start + 1;
      while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
      continue;
    }
    for (std::size_t i = 0; i < groups.size(); ++i) views[i] = {groups[i].data(), groups[i].size()};
    if (!on_match(views)) return;
    pos = start + groups[0].size();
  }
}

}  // namespace sv::core::clipboard
