#pragma once

// The masking of every text that leaves the machine in a feedback report:
// the user's profile directory becomes "%USERPROFILE%" and the user name
// "<user>", matched case-insensitively (RE2).

#include <re2/re2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json/node.h"

namespace sv::core::feedback {

inline constexpr std::string_view kProfileReplacement = "%USERPROFILE%";
inline constexpr std::string_view kUserReplacement = "<user>";

struct PrivacyMasker {
  // Either separator, repeated separators and the extended-length prefix of
  // Windows paths all match; none without a profile directory.
  std::shared_ptr<const RE2> profile_pattern;
  std::shared_ptr<const RE2> user_pattern;
};

// The masker for a profile directory and a user name (either may be absent
// or empty: its pattern is then left out). Fails when a pattern does not
// compile.
[[nodiscard]] Result<PrivacyMasker> build_privacy_masker(
    const std::optional<std::string>& profile_dir, const std::optional<std::string>& user_name);

// A Unicode letter or digit, "-", "." or "_": a character that continues a
// path name, so that a match next to it is part of a longer name.
[[nodiscard]] bool is_path_name_char(char32_t c);
// A Unicode letter or digit, or "_".
[[nodiscard]] bool is_word_char(char32_t c);

// The text with every profile match, then every user-name match, replaced,
// except matches that a path-name (for the profile) or word character (for
// the user name) continues on either side.
[[nodiscard]] std::string mask_text(const PrivacyMasker& masker, std::string_view text);

// Masks every string value of `value` in place; keys, numbers, booleans and
// null stay.
void mask_json_strings(const PrivacyMasker& masker, json::Document& value);

}  // namespace sv::core::feedback
