#pragma once

// Pieces of a colour-text parser (hex forms and the rgb(), rgba(), hsl() and
// hsla() functions): each reads one number of a colour and gives it in 0..1,
// or nothing for text that is not such a number.

#include <cstddef>
#include <optional>
#include <string_view>

namespace sv::ui {

// The hex digit at byte `at`, x 17 / 255 ("f" is 1.0).
[[nodiscard]] std::optional<float> parse_hex_nibble(std::string_view text, std::size_t at);
// The two hex digits from byte `at`, / 255 ("80" is about 0.502).
[[nodiscard]] std::optional<float> parse_hex_byte(std::string_view text, std::size_t at);
// The text trimmed of white space as a finite float.
[[nodiscard]] std::optional<float> parse_finite_number(std::string_view text);
// "50%" is 0.5, "128" is 128 / 255; clamped to 0..1.
[[nodiscard]] std::optional<float> parse_channel(std::string_view text);
// Only a percentage: "50%" is 0.5, "50" is nothing; clamped to 0..1.
[[nodiscard]] std::optional<float> parse_percent(std::string_view text);

}  // namespace sv::ui
