#pragma once

// The check of an inline SVG group icon. The icon is drawn wherever groups
// are shown, so it may hold plain vector drawing only: a well-formed XML
// document whose root is <svg>, made of shapes, groups, gradients, clip paths
// and masks with their presentation attributes. Anything else is refused:
// scripts, event attributes, links and images, external references (url()
// may only point into the document), DOCTYPE, entity declarations, CDATA,
// processing instructions and entity references other than XML's own.

#include <optional>
#include <string>
#include <string_view>

namespace sv::core::db {

struct SvgViolation {
  enum class Kind {
    Malformed,   // not a well-formed document with an <svg> root
    NotAllowed,  // a construct outside the allow-list
  };
  Kind kind;
  std::string detail;  // what was found, for diagnostics
};

// Nothing when `svg` passes the allow-list.
[[nodiscard]] std::optional<SvgViolation> svg_icon_violation(std::string_view svg);

}  // namespace sv::core::db
