#pragma once

// SPAKE2 over the Ed25519 group, in the form of the python "spake2" package
// (version 0.8), so that both ends of a pairing agree on the key:
//
//   w  = HKDF-SHA256(salt "", password, info "SPAKE2 pw", 48 bytes) as a
//        big-endian number, reduced modulo the group order
//   M, N = the package's fixed elements for the seeds "M" and "N"
//   side A (the dialer):   X* = x·B + w·M    side B (the listener): Y* = y·B + w·N
//   message = the side byte ('A' or 'B') and the 32-byte element
//   A: K = x·(Y* − w·N)    B: K = y·(X* − w·M)
//   key = SHA-256(SHA-256(pw) ‖ SHA-256(idA) ‖ SHA-256(idB) ‖ X* ‖ Y* ‖ K)
//
// The peer's element must be a canonical encoding of a point of the
// prime-order subgroup other than the identity, and must not be our own
// element sent back. Group operations are libsodium's.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/error.h"
#include "core/sync/noise.h"

namespace sv::core::sync {

inline constexpr std::size_t kSpakeElementLen = 32;
inline constexpr std::size_t kSpakeMessageLen = 1 + kSpakeElementLen;

enum class SpakeSide : char { A = 'A', B = 'B' };

using SpakeMessage = std::array<std::uint8_t, kSpakeMessageLen>;

// One side of one exchange. The secret scalar and the password scalar are
// wiped when it goes away.
class Spake2 {
 public:
  // Draws the secret scalar from the secure random source. The identities
  // are the fixed ones of LAN sync.
  static Spake2 start(SpakeSide side, std::string_view password);
  Spake2(Spake2&&) noexcept;
  Spake2& operator=(Spake2&&) = delete;
  ~Spake2();

  [[nodiscard]] const SpakeMessage& message() const { return message_; }

  // The shared key, or why the peer's message cannot be used: "spake
  // message has the wrong length", "spake message is not from the other
  // side", "spake message reflected", "spake message is no valid group
  // element".
  [[nodiscard]] Result<noise::SecretKey> finish(std::span<const std::uint8_t> peer_message);

 private:
  Spake2() = default;
  SpakeSide side_ = SpakeSide::A;
  std::array<std::uint8_t, 32> secret_{};
  std::array<std::uint8_t, 32> password_scalar_{};
  std::array<std::uint8_t, 32> password_digest_{};  // SHA-256 of the password
  SpakeMessage message_{};
};

// The dialer's side of a pairing with `code` as the password.
[[nodiscard]] Spake2 start_spake2_exchange(std::string_view code);

}  // namespace sv::core::sync
