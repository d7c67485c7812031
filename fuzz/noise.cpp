// The Noise XX session with the fuzzer in the middle of both sides: two
// honest peers run the handshake, and before each message arrives the input
// may pass it on, flip a byte, cut it, lengthen it or replace it. Once both
// sides have completed, the input drives transport messages the same way:
// honest ones in either direction, changed ciphertexts, replays, other
// nonces and other associated data, each followed by the honest message.
//
// What must hold: a handshake completes on both sides only when no message
// was changed, and then both sides agree on the hash and on each other's
// static key; an honest transport message decrypts to its plaintext under
// the next nonce, and anything changed, replayed or misplaced fails.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "core/sync/noise.h"

namespace noise = sv::core::sync::noise;

namespace {

constexpr std::string_view kPrologue = "fuzz";

void expect(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

struct Peer {
  noise::SecretKey key;
  noise::PublicKey public_key;
};

const Peer& peer(bool initiator) {
  static const auto make = [] {
    Peer p{noise::generate_private_key().value(), {}};
    p.public_key = noise::public_key_of(p.key).value();
    return p;
  };
  static const Peer initiator_peer = make();
  static const Peer responder_peer = make();
  return initiator ? initiator_peer : responder_peer;
}

// What the fuzzer does to a message on its way; answers whether it changed.
bool tamper(std::string& message, FuzzedDataProvider& input) {
  const std::string before = message;
  switch (input.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:  // flip bits of one byte
      if (!message.empty()) {
        const auto at = input.ConsumeIntegralInRange<std::size_t>(0, message.size() - 1);
        message[at] = static_cast<char>(message[at] ^ input.ConsumeIntegralInRange<int>(1, 255));
      }
      break;
    case 1:  // cut
      message.resize(input.ConsumeIntegralInRange<std::size_t>(0, message.size()));
      break;
    case 2:  // lengthen
      message += input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(1, 64));
      break;
    case 3:  // replace
      message = input.ConsumeRandomLengthString(256);
      break;
    default:  // pass it on
      break;
  }
  return message != before;
}

// The plaintext of `ciphertext`, or nothing when it does not decrypt. The
// buffer fits this ciphertext: the crypto library writes it unchecked.
std::optional<std::string> decrypted(noise::CipherState& receiver, std::uint64_t nonce,
                                     std::string_view ad, std::string_view ciphertext) {
  std::string out(ciphertext.size(), '\0');
  if (!receiver.decrypt(nonce, ad, ciphertext, out.data())) return std::nullopt;
  out.resize(ciphertext.size() - noise::kTagLen);
  return out;
}

// One transport message from `sender` to `receiver`.
void transport_step(noise::CipherState& sender, std::uint64_t& send_nonce,
                    noise::CipherState& receiver, std::uint64_t& receive_nonce,
                    std::string& last_ciphertext, FuzzedDataProvider& input) {
  const std::string ad = input.ConsumeBool() ? std::string() : input.ConsumeRandomLengthString(16);
  const std::string plaintext = input.ConsumeRandomLengthString(512);
  std::string ciphertext(plaintext.size() + noise::kTagLen, '\0');
  expect(sender.encrypt(send_nonce, ad, plaintext, ciphertext.data()).has_value(),
         "an encryption failed");
  ++send_nonce;
  switch (input.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: {  // a changed copy first
      std::string changed = ciphertext;
      if (tamper(changed, input)) {
        expect(!decrypted(receiver, receive_nonce, ad, changed), "a changed ciphertext decrypted");
      }
      break;
    }
    case 1:  // the one before again, under the next nonce
      if (!last_ciphertext.empty()) {
        expect(!decrypted(receiver, receive_nonce, ad, last_ciphertext),
               "a replayed ciphertext decrypted");
      }
      break;
    case 2:  // under another nonce
      expect(!decrypted(receiver, receive_nonce + 1 + input.ConsumeIntegral<std::uint8_t>(), ad,
                        ciphertext),
             "a ciphertext decrypted under another nonce");
      break;
    case 3:  // with other associated data
      expect(!decrypted(receiver, receive_nonce, ad + "x", ciphertext),
             "a ciphertext decrypted with other associated data");
      break;
    default:
      break;
  }
  // What the sender sent decrypts in order.
  expect(decrypted(receiver, receive_nonce, ad, ciphertext) == plaintext,
         "an honest ciphertext did not decrypt to its plaintext");
  ++receive_nonce;
  last_ciphertext = std::move(ciphertext);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  auto initiator =
      noise::HandshakeState::create(peer(true).key, kPrologue, /*initiator=*/true).value();
  auto responder =
      noise::HandshakeState::create(peer(false).key, kPrologue, /*initiator=*/false).value();

  // -> e; <- e, ee, s, es; -> s, se.
  bool changed = false;
  noise::HandshakeState* writer = &initiator;
  noise::HandshakeState* reader = &responder;
  for (int step = 0; step < 3; ++step) {
    // A side that took a changed key may fail to write (a key of low order
    // gives no shared secret).
    auto message = writer->write_message();
    if (!message) {
      expect(changed, "an honest side could not write");
      return 0;
    }
    changed |= tamper(*message, input);
    if (!reader->read_message(*message)) {
      expect(changed, "an honest message was refused");
      return 0;
    }
    std::swap(writer, reader);
  }
  expect(initiator.is_complete() && responder.is_complete(), "the handshake did not complete");
  expect(!changed, "a handshake with a changed message completed");
  expect(initiator.handshake_hash() == responder.handshake_hash(), "the hashes differ");
  expect(initiator.remote_static() == peer(false).public_key &&
             responder.remote_static() == peer(true).public_key,
         "a side learned the wrong static key");

  auto initiator_ciphers = initiator.split().value();
  auto responder_ciphers = responder.split().value();
  std::uint64_t nonces[4] = {0, 0, 0, 0};  // initiator send/receive, responder send/receive
  std::string last[2];
  while (input.remaining_bytes() > 0) {
    if (input.ConsumeBool()) {
      transport_step(initiator_ciphers.send, nonces[0], responder_ciphers.receive, nonces[3],
                     last[0], input);
    } else {
      transport_step(responder_ciphers.send, nonces[2], initiator_ciphers.receive, nonces[1],
                     last[1], input);
    }
  }
  // Noise reserves the last nonce.
  std::string ciphertext(noise::kTagLen, '\0');
  expect(!initiator_ciphers.send.encrypt(std::numeric_limits<std::uint64_t>::max(), {}, {},
                                         ciphertext.data()),
         "the reserved nonce encrypted");
  return 0;
}
