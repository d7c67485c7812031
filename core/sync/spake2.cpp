/*
 * Runs one side of a SPAKE2 exchange: start prepares the message to send, and finish turns the
 * peer's message into the shared key. The two are tied by the object's state, since finish needs
 * the secret scalar, the password scalar, the password digest and the message that start stored;
 * it must therefore run on the same exchange whose message was sent. A peer message that cannot be
 * used comes back as an error, while a failed group operation on our own values aborts the
 * process.
 */
#include "core/sync/spake2.h"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/sync/labels.h"

namespace sv::core::sync {
namespace {

using Bytes32 = std::array<std::uint8_t, 32>;

// The elements of the seeds "M" and "N" in the python package's
// construction (HKDF-SHA256 of the seed with info "SPAKE2 arbitrary
// element", the first y on the curve from there, times 8). Fixed by the
// protocol: other elements would give every pairing a different key.
constexpr Bytes32 kElementM = {0x15, 0xcf, 0xd1, 0x8e, 0x38, 0x59, 0x52, 0x98, 0x2b, 0x6a, 0x8f,
                               0x8c, 0x78, 0x54, 0x96, 0x3b, 0x58, 0xe3, 0x43, 0x88, 0xc8, 0xe6,
                               0xda, 0xe8, 0x91, 0xdb, 0x75, 0x64, 0x81, 0xa0, 0x23, 0x12};
// Side A blinds with M and unblinds with N, side B the other way round; swapping them on one side
// only would make the keys differ.
constexpr Bytes32 kElementN = {0xf0, 0x4f, 0x2e, 0x7e, 0xb7, 0x34, 0xb2, 0xa8, 0xf8, 0xb4, 0x72,
                               0xea, 0xf9, 0xc3, 0xc6, 0x32, 0x57, 0x6a, 0xc6, 0x4a, 0xea, 0x65,
                               0x0b, 0x49, 0x6a, 0x8a, 0x20, 0xff, 0x00, 0xe5, 0x83, 0xc3};

[[noreturn]] void broken_group_operation() {
  // Only a broken libsodium or a corrupt constant gets here: there is no
  // key to fall back to.
  log::error(log::target::kSyncService, "a SPAKE2 group operation failed");
  std::abort();
}

// sodium_init returns 1 when the library is already initialised, so only a negative result is a
// failure and calling this for every exchange is fine.
void ensure_sodium() {
  if (sodium_init() < 0) broken_group_operation();
}

Bytes32 sha256(std::string_view data) {
  Bytes32 out{};
  crypto_hash_sha256(out.data(), reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return out;
}

// HKDF-SHA256 with an empty salt (a key of zeros), 48 bytes of output.
std::array<std::uint8_t, 48> hkdf_password(std::string_view password) {
  constexpr std::string_view kInfo = "SPAKE2 pw";
  Bytes32 prk{};
  const Bytes32 zeros{};
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, zeros.data(), zeros.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(password.data()),
                                password.size());
  crypto_auth_hmacsha256_final(&state, prk.data());

  // The expand step: block 1 is HMAC(prk, info, 1) and block 2 is HMAC(prk, block 1, info, 2). 48
  // bytes need two blocks of 32, and the last 16 bytes of the second are dropped.
  std::array<std::uint8_t, 64> blocks{};
  for (std::uint8_t i = 1; i <= 2; ++i) {
    crypto_auth_hmacsha256_init(&state, prk.data(), prk.size());
    if (i == 2) crypto_auth_hmacsha256_update(&state, blocks.data(), 32);
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(kInfo.data()),
                                  kInfo.size());
    crypto_auth_hmacsha256_update(&state, &i, 1);
    crypto_auth_hmacsha256_final(&state, blocks.data() + 32 * (i - 1));
  }
  std::array<std::uint8_t, 48> out{};
  std::copy_n(blocks.begin(), out.size(), out.begin());
  // sodium_memzero rather than memset, which the compiler may drop for buffers that are not read
  // again.
  sodium_memzero(prk.data(), prk.size());
  sodium_memzero(blocks.data(), blocks.size());
  return out;
}

// The password scalar: the 48 HKDF bytes as a big-endian number mod L.
Bytes32 password_scalar(std::string_view password) {
  auto expanded = hkdf_password(password);
  std::array<std::uint8_t, 64> little{};  // libsodium reduces little-endian 64-byte numbers
  // The last of the 48 bytes, the lowest of the big-endian number, lands in little[0]. The 16
  // bytes left at the top stay zero, so the value is unchanged before the reduction.
  std::reverse_copy(expanded.begin(), expanded.end(), little.begin());
  Bytes32 scalar{};
  crypto_core_ed25519_scalar_reduce(scalar.data(), little.data());
  sodium_memzero(expanded.data(), expanded.size());
  sodium_memzero(little.data(), little.size());
  return scalar;
}

// x·B + w·blind; the scalars are never zero in practice (a chance of 2^-252).
Bytes32 blinded_element(const Bytes32& secret, const Bytes32& pw, const Bytes32& blind) {
  Bytes32 xb{};
  Bytes32 wm{};
  Bytes32 sum{};
  // The noclamp variants use the scalars as they are. Clamping would set and clear bits of them,
  // and the element would no longer be the one the protocol defines.
  if (crypto_scalarmult_ed25519_base_noclamp(xb.data(), secret.data()) != 0 ||
      crypto_scalarmult_ed25519_noclamp(wm.data(), pw.data(), blind.data()) != 0 ||
      crypto_core_ed25519_add(sum.data(), xb.data(), wm.data()) != 0) {
    broken_group_operation();
  }
  return sum;
}

}  // namespace

Spake2 Spake2::start(SpakeSide side, std::string_view password) {
  ensure_sodium();
  Spake2 exchange;
  exchange.side_ = side;
  exchange.password_scalar_ = password_scalar(password);
  // finish hashes this digest into the key, so the password itself need not be kept.
  exchange.password_digest_ = sha256(password);
  // A zero secret would make the base point multiplication fail, and that aborts the process, so
  // another one is drawn.
  do {
    crypto_core_ed25519_scalar_random(exchange.secret_.data());
  } while (sodium_is_zero(exchange.secret_.data(), exchange.secret_.size()));
  const auto element = blinded_element(exchange.secret_, exchange.password_scalar_,
                                       side == SpakeSide::A ? kElementM : kElementN);
  exchange.message_[0] = static_cast<std::uint8_t>(side);
  std::copy(element.begin(), element.end(), exchange.message_.begin() + 1);
  return exchange;
}

Spake2::Spake2(Spake2&& other) noexcept
    : side_(other.side_),
      secret_(other.secret_),
      password_scalar_(other.password_scalar_),
      password_digest_(other.password_digest_),
      message_(other.message_) {
  // The arrays are copied, not moved, so the source's scalars are wiped here; its digest goes with
  // its destructor. finish must not be called on a moved-from exchange: multiplying by its zero
  // scalar fails and aborts.
  sodium_memzero(other.secret_.data(), other.secret_.size());
  sodium_memzero(other.password_scalar_.data(), other.password_scalar_.size());
}

Spake2::~Spake2() {
  sodium_memzero(secret_.data(), secret_.size());
  sodium_memzero(password_scalar_.data(), password_scalar_.size());
  sodium_memzero(password_digest_.data(), password_digest_.size());
}

Result<noise::SecretKey> Spake2::finish(std::span<const std::uint8_t> peer_message) {
  // This check comes first because the side byte and the copy of 32 bytes below rely on the
  // length.
  if (peer_message.size() != kSpakeMessageLen) return fail("spake message has the wrong length");
  const auto expected_side = side_ == SpakeSide::A ? SpakeSide::B : SpakeSide::A;
  if (peer_message[0] != static_cast<std::uint8_t>(expected_side)) {
    return fail("spake message is not from the other side");
  }
  Bytes32 inbound{};
  std::copy(peer_message.begin() + 1, peer_message.end(), inbound.begin());
  // Only the elements are compared, without the side byte: our own message with just that byte
  // changed would pass the check above.
  if (std::equal(inbound.begin(), inbound.end(), message_.begin() + 1)) {
    return fail("spake message reflected");
  }
  // Canonical, on the curve, in the prime-order subgroup, not of small order.
  if (crypto_core_ed25519_is_valid_point(inbound.data()) != 1) {
    return fail("spake message is no valid group element");
  }

  // K = secret · (inbound − w·unblind)
  const auto& unblind = side_ == SpakeSide::A ? kElementN : kElementM;
  Bytes32 wn{};
  Bytes32 unblinded{};
  noise::SecretKey shared_point;
  // The inputs are our own values or the element validated above, so a failure here is not an
  // error of the peer's message.
  if (crypto_scalarmult_ed25519_noclamp(wn.data(), password_scalar_.data(), unblind.data()) != 0 ||
      crypto_core_ed25519_sub(unblinded.data(), inbound.data(), wn.data()) != 0) {
    broken_group_operation();
  }
  // Fails when the unblinded element is the identity or of small order.
  if (crypto_scalarmult_ed25519_noclamp(shared_point.data(), secret_.data(), unblinded.data()) !=
      0) {
    return fail("spake message is no valid group element");
  }

  const auto* outbound = message_.data() + 1;
  // X* is side A's element and Y* side B's, whichever side runs this. Hashing "own, then peer's"
  // instead would give the two sides different keys.
  const auto* x_msg = side_ == SpakeSide::A ? outbound : inbound.data();
  const auto* y_msg = side_ == SpakeSide::A ? inbound.data() : outbound;
  // The identities are hashed to 32 bytes each, so the key's input is six fields of fixed width,
  // 192 bytes, with no ambiguity about where one ends. Their order must be the same on both ends.
  const auto id_a = sha256(kSpakeIdentityDialer);
  const auto id_b = sha256(kSpakeIdentityListener);
  crypto_hash_sha256_state hash;
  crypto_hash_sha256_init(&hash);
  crypto_hash_sha256_update(&hash, password_digest_.data(), password_digest_.size());
  crypto_hash_sha256_update(&hash, id_a.data(), id_a.size());
  crypto_hash_sha256_update(&hash, id_b.data(), id_b.size());
  crypto_hash_sha256_update(&hash, x_msg, kSpakeElementLen);
  crypto_hash_sha256_update(&hash, y_msg, kSpakeElementLen);
  crypto_hash_sha256_update(&hash, shared_point.bytes().data(), shared_point.bytes().size());
  noise::SecretKey key;
  crypto_hash_sha256_final(&hash, key.data());
  // The state can still hold parts of the hashed input, which includes the shared point.
  sodium_memzero(&hash, sizeof hash);
  return key;
}

Spake2 start_spake2_exchange(std::string_view code) { return Spake2::start(SpakeSide::A, code); }

}  // namespace sv::core::sync
