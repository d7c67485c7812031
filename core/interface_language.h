#pragma once

// The language the program speaks to its user: the texts of its windows and
// the errors it reports. The settings store the user's choice
// (appearance.language); the core and the UI both read it as this type.

#include <cstdint>
#include <string_view>

namespace sv::core {

enum class InterfaceLanguage : std::uint8_t { ZhCN, EnUS };

// The language's tag: "zh-CN", "en-US".
[[nodiscard]] constexpr std::string_view language_tag(InterfaceLanguage language) {
  return language == InterfaceLanguage::EnUS ? "en-US" : "zh-CN";
}

}  // namespace sv::core
