#pragma once

// The full Unicode case mappings of UTF-8 text, language-neutral ("ß"
// upper-cases to "SS").

#include <string>
#include <string_view>

namespace sv::app::clipboard {

[[nodiscard]] std::string unicode_lower(std::string_view text);
[[nodiscard]] std::string unicode_upper(std::string_view text);

}  // namespace sv::app::clipboard
