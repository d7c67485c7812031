// Noise XX handshake messages from a peer: the first byte picks the side and
// the message under test, the rest is what the peer sends. The honest
// messages before it come from a real peer, so the fuzzed one reaches every
// step of the pattern.
#include "core/sync/noise.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace noise = sv::core::sync::noise;

namespace {

constexpr std::string_view kPrologue = "fuzz";

noise::HandshakeState side(bool initiator) {
  auto key = noise::generate_private_key();
  if (!key) std::abort();
  auto state = noise::HandshakeState::create(*key, kPrologue, initiator);
  if (!state) std::abort();
  return std::move(*state);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // 0: the responder reads message 1; 1: the initiator reads message 2;
  // 2: the responder reads message 3.
  const int step = data[0] % 3;
  const std::string_view fuzzed(reinterpret_cast<const char*>(data) + 1, size - 1);
  noise::HandshakeState initiator = side(true);
  noise::HandshakeState responder = side(false);
  noise::HandshakeState* reader = &responder;
  if (step >= 1) {
    auto first = initiator.write_message();
    if (!first || !responder.read_message(*first)) std::abort();
    reader = &initiator;
  }
  if (step == 2) {
    auto second = responder.write_message();
    if (!second || !initiator.read_message(*second)) std::abort();
    (void)initiator.write_message();
    reader = &responder;
  }
  if (reader->read_message(fuzzed) && reader->is_complete()) (void)reader->split();
  return 0;
}
