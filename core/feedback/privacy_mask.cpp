/*
 * Replaces the user's profile path and name in text by fixed marks. build_privacy_masker turns
 * both into RE2 patterns once, and mask_text applies them to a string, the profile first;
 * mask_json_strings does the same for each string value in a JSON tree. A match counts only if it
 * stands alone, which replace_standalone decides from the characters on both sides.
 */
#include "core/feedback/privacy_mask.h"

#include <unicode/uchar.h>

#include <vector>

#include "core/clipboard/regex_support.h"
#include "core/text/utf8.h"

namespace sv::core::feedback {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

Result<std::shared_ptr<const RE2>> compile_case_insensitive(const std::string& pattern,
                                                            std::string_view what) {
  RE2::Options options;
  options.set_case_sensitive(false);
  options.set_log_errors(false);
  std::shared_ptr<const RE2> re = std::make_shared<RE2>(pattern, options);
  if (!re->ok()) return fail(std::string(what) + " pattern does not compile: " + re->error());
  return re;
}

// The profile directory's parts, each quoted, joined by runs of either
// separator, behind an optional extended-length prefix ("\\?\"). A
// directory that starts with a separator (a POSIX home) keeps one in front.
std::optional<std::string> profile_pattern_text(std::string_view dir) {
  while (!dir.empty() && is_separator(dir.back())) dir.remove_suffix(1);
  // For "C:\Users\Ann\" the parts are "C:", "Users" and "Ann". Doubled separators give empty
  // parts, which are dropped.
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (at < dir.size()) {
    std::size_t end = at;
    while (end < dir.size() && !is_separator(dir[end])) ++end;
    if (end > at) parts.push_back(dir.substr(at, end - at));
    at = end + 1;
  }
  // Without a part the pattern would be just the optional prefix, which matches the empty text
  // everywhere.
  if (parts.empty()) return std::nullopt;
  std::string pattern = R"((?:[\\/]+\?[\\/]+)?)";
  if (is_separator(dir.front())) pattern += R"([\\/]+)";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) pattern += R"([\\/]+)";
    pattern += RE2::QuoteMeta(re2::StringPiece(parts[i].data(), parts[i].size()));
  }
  return pattern;
}

bool is_letter_or_digit(char32_t c) { return u_isalnum(static_cast<UChar32>(c)) != 0; }

// The scalar that ends just before `pos`, nothing at the start.
std::optional<char32_t> scalar_before(std::string_view text, std::size_t pos) {
  if (pos == 0) return std::nullopt;
  // Steps back over UTF-8 continuation bytes (10xxxxxx) to the first byte of the character: for
  // "ä", bytes C3 A4, from A4 to C3.
  std::size_t start = pos - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return core::text::decode_utf8(text, start);
}

std::optional<char32_t> scalar_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return std::nullopt;
  return core::text::decode_utf8(text, pos);
}

// Copies the text in pieces and puts the replacement in place of each match that neither neighbour
// continues. The offset "copied" marks the end of the input already dealt with; a skipped match
// does not move it, so its text is written with the next piece or the tail.
template <class Continues>
std::string replace_standalone(const RE2& pattern, std::string_view text,
                               std::string_view replacement, Continues continues) {
  std::string out;
  std::size_t copied = 0;
  clipboard::for_each_match(pattern, text, [&](const std::vector<std::string_view>& groups) {
    const std::size_t start = clipboard::offset_in(text, groups[0]);
    const std::size_t end = start + groups[0].size();
    const auto before = scalar_before(text, start);
    const auto after = scalar_at(text, end);
    // With the user name "Ann", "Annabel" is kept because "a" follows the match. At either end of
    // the text there is no neighbour, and that side does not hold the match back.
    if ((before && continues(*before)) || (after && continues(*after))) return true;
    out.append(text.substr(copied, start - copied));
    out.append(replacement);
    copied = end;
    return true;
  });
  out.append(text.substr(copied));
  return out;
}

}  // namespace

Result<PrivacyMasker> build_privacy_masker(const std::optional<std::string>& profile_dir,
                                           const std::optional<std::string>& user_name) {
  PrivacyMasker masker;
  if (profile_dir) {
    if (auto pattern = profile_pattern_text(*profile_dir)) {
      SV_TRY(masker.profile_pattern, compile_case_insensitive(*pattern, "the profile"));
    }
  }
  // An empty name would compile to a pattern that matches at every position.
  if (user_name && !user_name->empty()) {
    SV_TRY(masker.user_pattern, compile_case_insensitive(RE2::QuoteMeta(*user_name), "the user"));
  }
  return masker;
}

bool is_path_name_char(char32_t c) {
  return is_letter_or_digit(c) || c == '-' || c == '.' || c == '_';
}

bool is_word_char(char32_t c) { return is_letter_or_digit(c) || c == '_'; }

std::string mask_text(const PrivacyMasker& masker, std::string_view text) {
  std::string out(text);
  // The profile has to go first: with the name masked before it, "C:\Users\Ann\x" would become
  // "C:\Users\<user>\x" and the profile pattern would no longer match.
  if (masker.profile_pattern) {
    out = replace_standalone(*masker.profile_pattern, out, kProfileReplacement, is_path_name_char);
  }
  if (masker.user_pattern) {
    out = replace_standalone(*masker.user_pattern, out, kUserReplacement, is_word_char);
  }
  return out;
}

void mask_json_strings(const PrivacyMasker& masker, json::Document& value) {
  if (value.is_string()) {
    value = mask_text(masker, value.get_ref<const std::string&>());
  } else if (value.is_array() || value.is_object()) {
    for (auto& element : value) mask_json_strings(masker, element);
  }
}

}  // namespace sv::core::feedback
