#pragma once

// Text put into XML and HTML markup.

#include <string>
#include <string_view>

namespace sv::core::text {

// "&", "<", ">", '"' and "'" as XML entities, which HTML reads too.
[[nodiscard]] std::string xml_escape(std::string_view text);

}  // namespace sv::core::text
