/*
 * Computes BLAKE3 digests as hex text; both public functions pass their pieces through one shared
 * helper.
 */
#include "core/clipboard/content_hash.h"

#include <blake3.h>

#include <array>
#include <cstdint>
#include <initializer_list>

#include "core/db/item_kinds_json.h"

namespace sv::core::clipboard {
namespace {

std::string blake3_hex_of(std::initializer_list<std::string_view> pieces) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  // Updates in sequence hash the same bytes as the joined text would, so the kind can go in front
  // of the content without copying it.
  for (const std::string_view piece : pieces) {
    blake3_hasher_update(&hasher, piece.data(), piece.size());
  }
  std::array<std::uint8_t, BLAKE3_OUT_LEN> digest{};
  blake3_hasher_finalize(&hasher, digest.data(), digest.size());

  constexpr std::string_view kHex = "0123456789abcdef";
  std::string hex;
  hex.reserve(digest.size() * 2);
  for (const std::uint8_t byte : digest) {
    // The high half of the byte comes first: 0x3f becomes "3f".
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0x0f];
  }
  return hex;
}

}  // namespace

std::string blake3_hex(std::string_view bytes) { return blake3_hex_of({bytes}); }

std::string content_hash(db::ClipboardKind kind, std::string_view content) {
  return blake3_hex_of({json::enum_name(kind), ":", content});
}

}  // namespace sv::core::clipboard
