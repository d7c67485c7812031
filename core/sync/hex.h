#pragma once

// Byte strings in sync messages and files are lower-case hexadecimal text,
// two digits a byte, high nibble first, nothing between the pairs. Readers
// accept either case.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace sv::core::sync {

[[nodiscard]] std::string to_hex(std::span<const std::uint8_t> bytes);

// The bytes of a hexadecimal text; a text of odd length, or one holding a
// character that is not a hexadecimal digit, fails with "invalid hex string".
[[nodiscard]] Result<std::vector<std::uint8_t>> decode_hex(std::string_view text);

}  // namespace sv::core::sync
