/*
 * Fills sixteen bytes from four 32-bit draws of std::random_device, overwrites six bits with the
 * version and variant, and prints the bytes as hex in groups of 8-4-4-4-12 digits.
 */
#include "core/db/uuid.h"

#include <array>
#include <cstdint>
#include <random>

#include <fmt/format.h>

namespace sv::core::db {

std::string random_uuid_v4() {
  // Not thread_local: see core/runtime/runtime.h.
  std::random_device device;
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::uint32_t word = device();
    // Lowest byte first: the word 0x11223344 is stored as 44 33 22 11.
    for (std::size_t j = 0; j < 4; ++j) bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  // The top two bits become 10, so 0xFF turns into 0xBF and the fourth group starts with 8, 9, a
  // or b.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return fmt::format("{:02x}", fmt::join(bytes.begin(), bytes.begin() + 4, "")) + "-" +
         fmt::format("{:02x}", fmt::join(bytes.begin() + 4, bytes.begin() + 6, "")) + "-" +
         fmt::format("{:02x}", fmt::join(bytes.begin() + 6, bytes.begin() + 8, "")) + "-" +
         fmt::format("{:02x}", fmt::join(bytes.begin() + 8, bytes.begin() + 10, "")) + "-" +
         fmt::format("{:02x}", fmt::join(bytes.begin() + 10, bytes.end(), ""));
}

}  // namespace sv::core::db
