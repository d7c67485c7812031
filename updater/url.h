#pragma once

// Absolute URLs as the updater's addresses, manifests and redirects carry
// them, read by libcurl's URL parser.

#include <string>
#include <string_view>

#include "core/error.h"

namespace sv::updater {

// An absolute URL of any scheme, in the parser's normalised text.
class Url {
 public:
  // Fails with the URL parser's message ("Bad scheme", "Malformed input to a
  // URL function").
  [[nodiscard]] static Result<Url> parse(std::string_view text);

  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] const std::string& scheme() const { return scheme_; }
  [[nodiscard]] const std::string& host() const { return host_; }

  friend bool operator==(const Url&, const Url&) = default;

 private:
  std::string text_;
  std::string scheme_;  // lower case
  std::string host_;    // an IPv6 literal keeps its brackets
};

}  // namespace sv::updater
