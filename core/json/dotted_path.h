#pragma once

#include <string_view>

#include "core/json/node.h"

namespace sv::core::json {

// Whether a patch reaches the dotted key path ("clipboard.history"): true with
// no patch at all; otherwise the path is walked from the patch, false when an
// object lacks the next key, true when the parts run out or a value that is
// not an object is met first (setting "clipboard" to null covers
// "clipboard.history").
[[nodiscard]] bool json_has_dotted_path(const Document* patch, std::string_view path);

}  // namespace sv::core::json
