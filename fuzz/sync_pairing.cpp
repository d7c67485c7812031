// What a pairing peer controls: the SPAKE2 message in a pair hello or a
// challenge, and the confirmation value; and what a user types as a code.
// Any input is refused or used without a crash; a used SPAKE2 message is
// exactly 33 bytes from the other side, and a normalised code is six digits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/sync/hex.h"
#include "core/sync/pairing.h"
#include "core/sync/spake2.h"
#include "core/sync/wire.h"

namespace pairing = sv::core::sync;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto code = pairing::normalize_pairing_code(text)) {
    if (code->size() != 6) std::abort();
    for (const char c : *code) {
      if (c < '0' || c > '9') std::abort();
    }
  }

  static const pairing::ConfirmationMac expected{};
  (void)pairing::mac_matches_hex(expected, text);

  // The raw bytes as a message, and the text as a header that may carry one.
  auto listener = pairing::Spake2::start(pairing::SpakeSide::B, "123456");
  if (listener.finish(std::span(data, size)) && (size != 33 || data[0] != 'A')) std::abort();
  if (const auto message = pairing::deserialize_sync_message(text)) {
    if (const auto* hello = std::get_if<pairing::Message::Hello>(&message->kind)) {
      if (const auto* pair = std::get_if<pairing::Intent::Pair>(&hello->intent.kind)) {
        if (const auto bytes = pairing::decode_hex(pair->spake)) {
          auto fresh = pairing::Spake2::start(pairing::SpakeSide::B, "123456");
          (void)fresh.finish(*bytes);
        }
      }
    }
  }
  return 0;
}
