#pragma once

// The Noise protocol "Noise_XX_25519_ChaChaPoly_BLAKE2s" (Noise Protocol
// Framework, revision 34) on OpenSSL 3: X25519 key agreement,
// ChaCha20-Poly1305 with Noise's nonce layout, BLAKE2s-256 with HMAC-BLAKE2s
// for HKDF.
//
//   -> e
//   <- e, ee, s, es
//   -> s, se
//
// HandshakeState runs the three messages of the XX pattern with empty
// payloads; Split() then gives one CipherState per direction. Transport
// ciphers take their nonce from the caller, so the sending and the receiving
// half of a connection each keep their own counter and need no lock.
//
// Key material lives in SecretKey, which wipes its bytes when destroyed;
// nothing here logs.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"

struct evp_cipher_ctx_st;

namespace sv::core::sync::noise {

inline constexpr std::size_t kKeyLen = 32;
inline constexpr std::size_t kHashLen = 32;
inline constexpr std::size_t kTagLen = 16;

using PublicKey = std::array<std::uint8_t, kKeyLen>;
using HandshakeHash = std::array<std::uint8_t, kHashLen>;

// 32 secret bytes (a private key or a cipher key), wiped on destruction.
class SecretKey {
 public:
  SecretKey() = default;
  explicit SecretKey(const std::array<std::uint8_t, kKeyLen>& bytes) : bytes_(bytes) {}
  SecretKey(const SecretKey&) = default;
  SecretKey& operator=(const SecretKey&) = default;
  ~SecretKey();

  [[nodiscard]] const std::array<std::uint8_t, kKeyLen>& bytes() const { return bytes_; }
  [[nodiscard]] std::uint8_t* data() { return bytes_.data(); }

 private:
  std::array<std::uint8_t, kKeyLen> bytes_{};
};

// A new X25519 private key from the secure random source.
[[nodiscard]] Result<SecretKey> generate_private_key();
// The X25519 public key of a private key.
[[nodiscard]] Result<PublicKey> public_key_of(const SecretKey& private_key);

// One direction's transport cipher: ChaCha20-Poly1305 under a fixed key, no
// associated data, the nonce named by each call. A nonce of 2^64 - 1 is
// reserved by Noise and fails.
class CipherState {
 public:
  static Result<CipherState> create(const SecretKey& key);
  CipherState(CipherState&&) noexcept;
  CipherState& operator=(CipherState&&) noexcept;
  ~CipherState();

  // Writes plaintext.size() + kTagLen bytes to `out`.
  [[nodiscard]] Result<void> encrypt(std::uint64_t nonce, std::string_view ad,
                                     std::string_view plaintext, char* out);
  // Writes ciphertext.size() - kTagLen bytes to `out`; fails on a ciphertext
  // shorter than the tag or a tag that does not match.
  [[nodiscard]] Result<void> decrypt(std::uint64_t nonce, std::string_view ad,
                                     std::string_view ciphertext, char* out);

 private:
  struct ContextDeleter {
    void operator()(evp_cipher_ctx_st* ctx) const;
  };
  CipherState(const SecretKey& key, evp_cipher_ctx_st* ctx);

  SecretKey key_;
  std::unique_ptr<evp_cipher_ctx_st, ContextDeleter> ctx_;
};

// The two transport ciphers of one side of a connection.
struct TransportCiphers {
  CipherState send;
  CipherState receive;
};

// The XX handshake of one side.
class HandshakeState {
 public:
  // `prologue` is mixed into the handshake hash; both sides must use the
  // same one.
  static Result<HandshakeState> create(const SecretKey& local_static, std::string_view prologue,
                                       bool initiator);
  HandshakeState(HandshakeState&&) noexcept;
  HandshakeState& operator=(HandshakeState&&) noexcept;
  ~HandshakeState();

  [[nodiscard]] bool is_complete() const;
  [[nodiscard]] bool is_my_turn() const;

  // The next handshake message, with an empty payload.
  [[nodiscard]] Result<std::string> write_message();
  // Takes the peer's next handshake message; a payload it carries is
  // authenticated and ignored.
  [[nodiscard]] Result<void> read_message(std::string_view message);

  // The peer's static key, once its message has carried it.
  [[nodiscard]] const std::optional<PublicKey>& remote_static() const;
  [[nodiscard]] const HandshakeHash& handshake_hash() const;

  // After the last message: the ciphers of this side.
  [[nodiscard]] Result<TransportCiphers> split() const;

 private:
  struct State;
  explicit HandshakeState(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace sv::core::sync::noise
