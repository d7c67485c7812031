/*
 * Parses version text into a SemVer, prints it and puts versions in order. The parser walks the
 * text once from left to right, and its helpers share the cursor `pos`, each leaving it on the
 * first character it did not take, so the next step decides what that character means. Two orders
 * build on the same identifier comparison: precedence ignores build metadata, and the full order
 * uses it to separate versions of equal precedence.
 */
#include "core/text/semver.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace sv::core::text {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool is_numeric(std::string_view identifier) {
  // all_of is true for an empty range, so emptiness needs its own test.
  return !identifier.empty() && std::all_of(identifier.begin(), identifier.end(), is_ascii_digit);
}

std::string describe_char(char c) { return fmt::format("'{}'", c); }

// Reads one of the three numbers of a version at `pos`.
Result<std::uint64_t> read_version_number(std::string_view text, std::size_t& pos,
                                          std::string_view part) {
  if (pos >= text.size()) {
    return fail(fmt::format("unexpected end of input while parsing {} version number", part));
  }
  if (!is_ascii_digit(text[pos])) {
    return fail(fmt::format("unexpected character {} while parsing {} version number",
                            describe_char(text[pos]), part));
  }
  const std::size_t start = pos;
  std::uint64_t value = 0;
  for (; pos < text.size() && is_ascii_digit(text[pos]); ++pos) {
    const auto digit = static_cast<std::uint64_t>(text[pos] - '0');
    // Tests before multiplying, as unsigned arithmetic would wrap silently. With
    // 1844674407370955161 read so far, a next digit 5 gives exactly the maximum and passes, while
    // 6 lowers the bound to 1844674407370955160 and fails.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return fail(fmt::format("value of {} version number exceeds u64::MAX", part));
    }
    value = value * 10 + digit;
  }
  // A single "0" is valid; "01" and "00" are not.
  if (text[start] == '0' && pos - start > 1) {
    return fail(fmt::format("invalid leading zero in {} version number", part));
  }
  return value;
}

// Reads dot-separated identifiers up to the end or to `stop`.
Result<std::vector<std::string>> read_identifiers(std::string_view text, std::size_t& pos,
                                                  std::string_view what,
                                                  bool numeric_without_leading_zero, char stop) {
  std::vector<std::string> identifiers;
  while (true) {
    const std::size_t start = pos;
    for (; pos < text.size() && is_identifier_char(text[pos]); ++pos) {
    }
    // No character was taken. A dot, the stop or the end here means a missing identifier, as in
    // "a..b" or after the last dot of "a."; another character is named in the error.
    if (pos == start) {
      if (pos < text.size() && text[pos] != '.' && text[pos] != stop) {
        return fail(fmt::format("unexpected character {} while parsing {}",
                                describe_char(text[pos]), what));
      }
      return fail(fmt::format("empty identifier segment in {}", what));
    }
    const std::string_view identifier = text.substr(start, pos - start);
    // With the flag set, "01" is refused, but "0" and "01a" pass.
    if (numeric_without_leading_zero && is_numeric(identifier) && identifier.size() > 1 &&
        identifier.front() == '0') {
      return fail(fmt::format("invalid leading zero in {}", what));
    }
    identifiers.emplace_back(identifier);
    // `pos` stays on the stop character, which the caller checks for itself.
    if (pos == text.size() || text[pos] == stop) return identifiers;
    if (text[pos] != '.') {
      return fail(
          fmt::format("unexpected character {} while parsing {}", describe_char(text[pos]), what));
    }
    ++pos;
  }
}

// `part` names the number after the dot, so a wrong character is reported against the one before
// it: "1x" fails with `part` "minor" and the text says "after major".
Result<void> expect_dot(std::string_view text, std::size_t& pos, std::string_view part) {
  if (pos >= text.size()) {
    return fail(fmt::format("unexpected end of input while parsing {} version number", part));
  }
  if (text[pos] != '.') {
    return fail(fmt::format("unexpected character {} after {} version number",
                            describe_char(text[pos]), part == "minor" ? "major" : "minor"));
  }
  ++pos;
  return {};
}

// Numeric identifiers of any length by value, without converting them; equal
// values (build metadata may carry leading zeros) by their length.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  const auto significant = [](std::string_view s) {
    const std::size_t first = s.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view{} : s.substr(first);
  };
  const std::string_view sa = significant(a), sb = significant(b);
  // Without leading zeros, more digits mean a larger value, and at equal length text order is
  // numeric order. "007" against "12" compares "7" with "12" and is less.
  if (sa.size() != sb.size()) return sa.size() <=> sb.size();
  if (const auto c = sa.compare(sb); c != 0) return c <=> 0;
  return a.size() <=> b.size();
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool na = is_numeric(a), nb = is_numeric(b);
  if (na && nb) return compare_numeric(a, b);
  // A numeric identifier ranks below one with letters or hyphens, so "99" comes before "a".
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (const auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  }
  // When the shared identifiers are equal the shorter list comes first: "alpha" before "alpha.1".
  return a.size() <=> b.size();
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  if (text.empty()) return fail("empty string, expected a semver version");
  SemVer version;
  std::size_t pos = 0;
  SV_TRY(version.major, read_version_number(text, pos, "major"));
  SV_TRY(expect_dot(text, pos, "minor"));
  SV_TRY(version.minor, read_version_number(text, pos, "minor"));
  SV_TRY(expect_dot(text, pos, "patch"));
  SV_TRY(version.patch, read_version_number(text, pos, "patch"));
  if (pos < text.size() && text[pos] == '-') {
    ++pos;
    SV_TRY(version.pre, read_identifiers(text, pos, "pre-release identifier", true, '+'));
  }
  if (pos < text.size() && text[pos] == '+') {
    ++pos;
    // A NUL byte cannot be part of an identifier. One that follows an identifier ends the list
    // early, and the check for leftover text below refuses it.
    SV_TRY(version.build, read_identifiers(text, pos, "build metadata", false, '\0'));
  }
  if (pos < text.size()) {
    return fail(fmt::format("unexpected character {} after patch version number",
                            describe_char(text[pos])));
  }
  return version;
}

// Empty lists add no "-" or "+". The identifiers are printed as they are, without checking them.
std::string semver_text(const SemVer& version) {
  std::string out = fmt::format("{}.{}.{}", version.major, version.minor, version.patch);
  if (!version.pre.empty()) out += fmt::format("-{}", fmt::join(version.pre, "."));
  if (!version.build.empty()) out += fmt::format("+{}", fmt::join(version.build, "."));
  return out;
}

std::strong_ordering semver_precedence(const SemVer& a, const SemVer& b) {
  if (const auto c = a.major <=> b.major; c != 0) return c;
  if (const auto c = a.minor <=> b.minor; c != 0) return c;
  if (const auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above its own pre-releases: 1.0.0-rc is less than 1.0.0. This has to come
  // before the list comparison, which would put the empty list first.
  if (a.pre.empty() != b.pre.empty()) {
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  return compare_identifiers(a.pre, b.pre);
}

std::strong_ordering semver_order(const SemVer& a, const SemVer& b) {
  if (const auto c = semver_precedence(a, b); c != 0) return c;
  // Here an empty list does come first, so 1.0.0 precedes 1.0.0+a. Builds "1" and "01" differ too,
  // by length, so only versions with identical parts compare equal.
  return compare_identifiers(a.build, b.build);
}

}  // namespace sv::core::text
