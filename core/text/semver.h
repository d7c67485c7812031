#pragma once

// Semantic versions (major.minor.patch, optional pre-release identifiers after
// "-" and build metadata after "+"), as installed extensions and update
// manifests carry them.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace sv::core::text {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers, empty for a release
  std::vector<std::string> build;  // build metadata identifiers

  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Parses the whole text strictly: no leading "v", no blanks, no leading
// zeros in the three numbers or in numeric pre-release identifiers. Errors
// name what was wrong ("unexpected end of input while parsing patch version
// number").
[[nodiscard]] Result<SemVer> parse_semver(std::string_view text);

// The text form: "1.2.3", "1.2.3-rc.1", "1.2.3-rc.1+build.5".
[[nodiscard]] std::string semver_text(const SemVer& version);

// Precedence: the numbers, then a release above its pre-releases, then the
// pre-release identifiers one by one (numeric ones numerically and below
// alphanumeric ones, which compare by bytes; a list that is the start of a
// longer one ranks lower). Build metadata takes no part.
[[nodiscard]] std::strong_ordering semver_precedence(const SemVer& a, const SemVer& b);

// Precedence, and for versions of equal precedence their build metadata in
// the same identifier-by-identifier way (no metadata first): a total order.
[[nodiscard]] std::strong_ordering semver_order(const SemVer& a, const SemVer& b);

}  // namespace sv::core::text
