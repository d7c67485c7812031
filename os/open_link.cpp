/*
 * Decides whether a text may go to the desktop's opener and in what form. The text is trimmed,
 * checked for forbidden bytes, then matched against the mailto, www and http(s) prefixes in turn;
 * what matches none of them is refused. Accepted links are returned as owned copies, with their
 * letter case kept.
 */
#include "os/open_link.h"

#include <algorithm>
#include <cctype>

namespace sv::os {
namespace {

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
  // The size check must come first, since std::equal reads as many characters from the text as the
  // prefix has.
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Bytes that never belong in a link handed over as one argument.
bool has_unsafe_byte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Compared as unsigned: where char is signed, UTF-8 bytes from 0x80 up would be negative and
    // count as control characters.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || byte == ' ' || c == '"';
  });
}

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The address part of a mailto link as the core writes it: letters, digits,
// "-", ".", "_", "~", "@" and percent escapes.
bool is_encoded_address(std::string_view address) {
  if (address.empty()) return false;
  for (std::size_t i = 0; i < address.size(); ++i) {
    const char c = address[i];
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' ||
        c == '~' || c == '@') {
      continue;
    }
    // Both hex digits must lie inside the address: in "a%2" the escape starts at 1, and 1 + 2 is
    // not below the size 3, so it is refused.
    if (c == '%' && i + 2 < address.size() && is_hex(address[i + 1]) && is_hex(address[i + 2])) {
      i += 2;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

Result<std::string> link_for_opening(std::string_view text) {
  const std::string_view link = trim(text);
  if (link.empty()) return fail("nothing to open");
  // Runs before the scheme is looked at, so the rule holds for each kind of link.
  if (has_unsafe_byte(link))
    return fail("the link holds white space, control characters or quotes");
  if (starts_with_ascii_nocase(link, "mailto:")) {
    if (!is_encoded_address(link.substr(7))) return fail("the e-mail link is not encoded");
    return std::string(link);
  }
  if (starts_with_ascii_nocase(link, "www.")) {
    if (link.size() == 4) return fail("the link has no host");
    return "https://" + std::string(link);
  }
  for (const std::string_view scheme :
       {std::string_view("http://"), std::string_view("https://")}) {
    if (!starts_with_ascii_nocase(link, scheme)) continue;
    const std::string_view rest = link.substr(scheme.size());
    if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') {
      return fail("the link has no host");
    }
    return std::string(link);
  }
  return fail("only web and e-mail links are opened");
}

}  // namespace sv::os
