/*
 * Carries out the Noise XX handshake on OpenSSL and derives the two transport ciphers from it.
 * Both sides start from the same protocol name and prologue, then take turns with write_message
 * and read_message. Each step feeds a running hash and a chaining key held in
 * HandshakeState::State, and every encrypted field is bound to that hash, so sides whose
 * transcripts differ fail at the next tag. After the third message, split turns the chaining key
 * into one key per direction.
 */
#include "core/sync/noise.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <initializer_list>
#include <limits>

#include "core/sync/labels.h"

namespace sv::core::sync::noise {

namespace {

// Handed to OpenSSL through data() as a C string, so it has to stay a literal with its terminating
// zero.
constexpr std::string_view kDigestName = "BLAKE2S-256";
constexpr std::size_t kNonceLen = 12;

// These deleters let unique_ptr release the OpenSSL objects on every return path, early error
// returns included.
struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyContextDeleter {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct MdContextDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct MacContextDeleter {
  void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, PkeyContextDeleter>;

// A failure of the crypto library, with its own reason when it gave one.
Error crypto_error(std::string_view what) {
  const unsigned long code = ERR_get_error();
  // ERR_get_error took only the oldest entry. The rest are dropped so that a later, unrelated
  // failure does not report them.
  ERR_clear_error();
  // OpenSSL can fail without queueing an error, and some codes have no reason text, hence the two
  // null checks.
  const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
  Error error(reason != nullptr ? reason : "unknown error");
  return std::move(error).context(std::string(what));
}

const unsigned char* bytes_of(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

std::string_view view_of(const std::array<std::uint8_t, kKeyLen>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The fetched algorithms, looked up once for the life of the process.
const EVP_MD* blake2s() {
  // Initialising a local static is thread-safe. A failed fetch is kept as null for the whole
  // process, so the users check for null.
  static EVP_MD* const md = EVP_MD_fetch(nullptr, kDigestName.data(), nullptr);
  return md;
}
EVP_MAC* hmac_algorithm() {
  static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
  return mac;
}

// HASH(parts...), BLAKE2s-256 of the concatenation.
Result<HandshakeHash> blake2s_hash(std::initializer_list<std::string_view> parts) {
  std::unique_ptr<EVP_MD_CTX, MdContextDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || blake2s() == nullptr || EVP_DigestInit_ex2(ctx.get(), blake2s(), nullptr) != 1) {
    return fail(crypto_error("BLAKE2s is not available"));
  }
  for (const auto part : parts) {
    if (EVP_DigestUpdate(ctx.get(), part.data(), part.size()) != 1) {
      return fail(crypto_error("BLAKE2s failed"));
    }
  }
  HandshakeHash out{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), out.data(), &length) != 1 || length != out.size()) {
    return fail(crypto_error("BLAKE2s failed"));
  }
  return out;
}

// HMAC-BLAKE2s(key, parts...) into `out`.
Result<void> hmac_blake2s(const SecretKey& key, std::initializer_list<std::string_view> parts,
                          SecretKey& out) {
  // Without the algorithm the context stays null, and the check below reports that as an error.
  std::unique_ptr<EVP_MAC_CTX, MacContextDeleter> ctx(
      hmac_algorithm() != nullptr ? EVP_MAC_CTX_new(hmac_algorithm()) : nullptr);
  // A length of 0 makes OpenSSL measure the digest name itself. The cast only satisfies the
  // signature, as the name is just read.
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(
                                   OSSL_MAC_PARAM_DIGEST, const_cast<char*>(kDigestName.data()), 0),
                               OSSL_PARAM_construct_end()};
  if (!ctx || EVP_MAC_init(ctx.get(), key.bytes().data(), key.bytes().size(), params) != 1) {
    return fail(crypto_error("HMAC-BLAKE2s is not available"));
  }
  for (const auto part : parts) {
    if (EVP_MAC_update(ctx.get(), bytes_of(part), part.size()) != 1) {
      return fail(crypto_error("HMAC-BLAKE2s failed"));
    }
  }
  std::size_t length = 0;
  if (EVP_MAC_final(ctx.get(), out.data(), &length, kKeyLen) != 1 || length != kKeyLen) {
    return fail(crypto_error("HMAC-BLAKE2s failed"));
  }
  return {};
}

// HKDF(chaining_key, input_key_material) as the Noise protocol framework defines it, with
// two outputs.
Result<void> hkdf(const SecretKey& chaining_key, std::string_view input_key_material,
                  SecretKey& output1, SecretKey& output2) {
  SecretKey temp_key;
  // First condense the input into temp_key, then expand it: output1 is the HMAC of the byte 1,
  // output2 the HMAC of output1 followed by the byte 2. The second therefore needs the first to be
  // finished.
  SV_TRY(hmac_blake2s(chaining_key, {input_key_material}, temp_key));
  SV_TRY(hmac_blake2s(temp_key, {"\x01"}, output1));
  return hmac_blake2s(temp_key, {view_of(output1.bytes()), "\x02"}, output2);
}

Result<Pkey> private_pkey(const SecretKey& private_key) {
  Pkey key(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, private_key.bytes().data(), kKeyLen));
  if (!key) return fail(crypto_error("invalid X25519 private key"));
  return key;
}

// DH(private, public): the X25519 shared secret. The crypto library refuses
// a public key of small order, whose secret would be all zeros.
Result<SecretKey> x25519(const SecretKey& private_key, const PublicKey& public_key) {
  SV_TRY(const Pkey local, private_pkey(private_key));
  const Pkey peer(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, public_key.data(), public_key.size()));
  const PkeyContext ctx(EVP_PKEY_CTX_new(local.get(), nullptr));
  SecretKey shared;
  // Goes in as the buffer's capacity and comes back as the number of bytes written.
  std::size_t length = kKeyLen;
  if (!peer || !ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
      EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
      EVP_PKEY_derive(ctx.get(), shared.data(), &length) != 1 || length != kKeyLen) {
    return fail(crypto_error("noise key agreement failed"));
  }
  return shared;
}

}  // namespace

// A plain memset before the end of an object's life may be optimised away; OPENSSL_cleanse is not.
SecretKey::~SecretKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

Result<SecretKey> generate_private_key() {
  SecretKey key;
  // Any 32 bytes will do as a private key, because X25519 itself fixes the bits it needs. No check
  // or retry follows.
  if (RAND_priv_bytes(key.data(), static_cast<int>(kKeyLen)) != 1) {
    return fail(crypto_error("the secure random source failed"));
  }
  return key;
}

Result<PublicKey> public_key_of(const SecretKey& private_key) {
  SV_TRY(const Pkey key, private_pkey(private_key));
  PublicKey out{};
  std::size_t length = out.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), out.data(), &length) != 1 || length != out.size()) {
    return fail(crypto_error("invalid X25519 private key"));
  }
  return out;
}

// ---- CipherState -------------------------------------------------------------

void CipherState::ContextDeleter::operator()(evp_cipher_ctx_st* ctx) const {
  EVP_CIPHER_CTX_free(ctx);
}

// Takes ownership of `ctx`, which create has already checked for null.
CipherState::CipherState(const SecretKey& key, evp_cipher_ctx_st* ctx) : key_(key), ctx_(ctx) {}
// A moved-from cipher has lost its context and must not be used again. SecretKey has no move of
// its own, so the key bytes are copied and the source wipes its copy when destroyed.
CipherState::CipherState(CipherState&&) noexcept = default;
CipherState& CipherState::operator=(CipherState&&) noexcept = default;
CipherState::~CipherState() = default;

Result<CipherState> CipherState::create(const SecretKey& key) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return fail(crypto_error("ChaCha20-Poly1305 is not available"));
  return CipherState(key, ctx);
}

namespace {

// Noise's ChaChaPoly nonce: 32 zero bits, then the counter little-endian.
Result<std::array<unsigned char, kNonceLen>> nonce_bytes(std::uint64_t nonce) {
  if (nonce == std::numeric_limits<std::uint64_t>::max()) return fail("noise nonce exhausted");
  std::array<unsigned char, kNonceLen> out{};
  // The counter starts at byte 4, lowest byte first: nonce 258 (0x0102) gives four zeros, then 2,
  // 1 and six more zeros.
  for (std::size_t i = 0; i < 8; ++i) out[4 + i] = static_cast<unsigned char>(nonce >> (8 * i));
  return out;
}

}  // namespace

// Starts the context afresh for each message, feeds the associated data with no output buffer,
// then encrypts and appends the tag. A 5-byte plaintext fills 21 bytes of `out`: 0 to 4
// ciphertext, 5 to 20 tag. The caller must not use a nonce twice under one key, since that would
// repeat the key stream.
Result<void> CipherState::encrypt(std::uint64_t nonce, std::string_view ad,
                                  std::string_view plaintext, char* out) {
  SV_TRY(const auto iv, nonce_bytes(nonce));
  auto* const cipher_out = reinterpret_cast<unsigned char*>(out);
  int length = 0;
  int final_length = 0;
  if (EVP_CipherInit_ex2(ctx_.get(), EVP_chacha20_poly1305(), key_.bytes().data(), iv.data(), 1,
                         nullptr) != 1 ||
      (!ad.empty() && EVP_CipherUpdate(ctx_.get(), nullptr, &length, bytes_of(ad),
                                       static_cast<int>(ad.size())) != 1) ||
      EVP_CipherUpdate(ctx_.get(), cipher_out, &length, bytes_of(plaintext),
                       static_cast<int>(plaintext.size())) != 1 ||
      EVP_CipherFinal_ex(ctx_.get(), cipher_out + length, &final_length) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kTagLen),
                          cipher_out + plaintext.size()) != 1) {
    return fail(crypto_error("noise encryption failed"));
  }
  return {};
}

Result<void> CipherState::decrypt(std::uint64_t nonce, std::string_view ad,
                                  std::string_view ciphertext, char* out) {
  // Keeps the unsigned subtraction below from wrapping.
  if (ciphertext.size() < kTagLen) return fail("noise message shorter than its tag");
  SV_TRY(const auto iv, nonce_bytes(nonce));
  const std::string_view body = ciphertext.substr(0, ciphertext.size() - kTagLen);
  std::array<unsigned char, kTagLen> tag{};
  // OpenSSL takes the expected tag through a non-const pointer, hence the copy. It has to be set
  // before the final call, which does the comparison.
  std::copy_n(bytes_of(ciphertext) + body.size(), kTagLen, tag.begin());
  auto* const plain_out = reinterpret_cast<unsigned char*>(out);
  int length = 0;
  int final_length = 0;
  const bool ok = EVP_CipherInit_ex2(ctx_.get(), EVP_chacha20_poly1305(), key_.bytes().data(),
                                     iv.data(), 0, nullptr) == 1 &&
                  (ad.empty() || EVP_CipherUpdate(ctx_.get(), nullptr, &length, bytes_of(ad),
                                                  static_cast<int>(ad.size())) == 1) &&
                  EVP_CipherUpdate(ctx_.get(), plain_out, &length, bytes_of(body),
                                   static_cast<int>(body.size())) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kTagLen),
                                      tag.data()) == 1 &&
                  EVP_CipherFinal_ex(ctx_.get(), plain_out + length, &final_length) == 1;
  // A rejected message may leave entries in OpenSSL's error queue; they would otherwise surface in
  // a later crypto_error.
  ERR_clear_error();
  if (!ok) {
    // The body is decrypted into `out` before the tag is checked, so on failure the
    // unauthenticated bytes are wiped.
    OPENSSL_cleanse(out, body.size());
    return fail("noise decryption failed");
  }
  return {};
}

// ---- HandshakeState ----------------------------------------------------------

struct HandshakeState::State {
  bool initiator = false;
  int next_message = 0;  // 0 to 2; 3 once complete
  // The long-term key pair, given to create; the pair below is made anew for each handshake.
  SecretKey s;
  PublicKey s_public{};
  SecretKey e;
  PublicKey e_public{};
  // The peer's static and ephemeral keys, empty until read_message has taken them from a message.
  std::optional<PublicKey> rs;
  std::optional<PublicKey> re;
  // The symmetric state.
  HandshakeHash h{};
  SecretKey ck;
  // Empty until the first mix_key. Until then handshake fields travel in the clear and are only
  // hashed.
  std::optional<SecretKey> k;
  // The nonce for the next use of k, counted up after each one and set back to 0 with each new
  // key.
  std::uint64_t n = 0;

  // Replaces h with the hash of h and `data`. Both sides must mix the same bytes in the same
  // order.
  Result<void> mix_hash(std::string_view data) {
    SV_TRY(h, blake2s_hash({view_of(h), data}));
    return {};
  }

  Result<void> mix_key(std::string_view input_key_material) {
    // The outputs go to temporaries, so ck and k keep their old values if the derivation fails.
    SecretKey next_ck;
    SecretKey temp_k;
    SV_TRY(hkdf(ck, input_key_material, next_ck, temp_k));
    ck = next_ck;
    k = temp_k;
    n = 0;
    return {};
  }

  // Each side combines its own private key with the other's public key and gets the same secret,
  // so both arrive at the same ck and k.
  Result<void> mix_dh(const SecretKey& local, const PublicKey& remote) {
    SV_TRY(const SecretKey shared, x25519(local, remote));
    return mix_key(view_of(shared.bytes()));
  }

  Result<void> generate_ephemeral() {
    SV_TRY(e, generate_private_key());
    SV_TRY(e_public, public_key_of(e));
    return {};
  }

  // Appends EncryptAndHash(plaintext) to `out`.
  Result<void> encrypt_and_hash(std::string_view plaintext, std::string& out) {
    // `out` may already hold earlier fields of the message; only what is appended from here on
    // gets hashed.
    const std::size_t at = out.size();
    if (!k) {
      out.append(plaintext);
    } else {
      out.resize(at + plaintext.size() + kTagLen);
      SV_TRY(auto cipher, CipherState::create(*k));
      // Using h as associated data ties the tag to everything exchanged so far.
      SV_TRY(cipher.encrypt(n, view_of(h), plaintext, out.data() + at));
      ++n;
    }
    return mix_hash(std::string_view(out).substr(at));
  }

  // DecryptAndHash of the first `length` bytes of `message`, which it
  // consumes; `length` counts the tag once a key is set.
  Result<std::string> decrypt_and_hash(std::string_view& message, std::size_t length) {
    if (message.size() < length) return fail("noise handshake message too short");
    const std::string_view ciphertext = message.substr(0, length);
    // Moves the caller's view forward, so the next read starts at the next field.
    message.remove_prefix(length);
    std::string plaintext;
    if (!k) {
      plaintext = ciphertext;
    } else {
      // With a key set, `length` must be at least kTagLen. The key reads pass 48, and read_message
      // checks the payload beforehand.
      plaintext.resize(length - kTagLen);
      SV_TRY(auto cipher, CipherState::create(*k));
      SV_TRY(cipher.decrypt(n, view_of(h), ciphertext, plaintext.data()));
      ++n;
    }
    // Hashes the ciphertext, as the writer does, and only after decryption, which needs h as it
    // was before this field.
    SV_TRY(mix_hash(ciphertext));
    return plaintext;
  }

  // `length` must leave exactly 32 bytes of plaintext: 32 in the clear, or 48 with the tag. The
  // copy relies on it to stay within the array.
  Result<PublicKey> read_public_key(std::string_view& message, std::size_t length) {
    SV_TRY(const std::string key, decrypt_and_hash(message, length));
    PublicKey out{};
    std::copy(key.begin(), key.end(), out.begin());
    return out;
  }
};

HandshakeState::HandshakeState(std::unique_ptr<State> state) : state_(std::move(state)) {}
HandshakeState::HandshakeState(HandshakeState&&) noexcept = default;
HandshakeState& HandshakeState::operator=(HandshakeState&&) noexcept = default;
HandshakeState::~HandshakeState() = default;

Result<HandshakeState> HandshakeState::create(const SecretKey& local_static,
                                              std::string_view prologue, bool initiator) {
  auto state = std::make_unique<State>();
  state->initiator = initiator;
  state->s = local_static;
  SV_TRY(state->s_public, public_key_of(local_static));
  // The protocol name is longer than a hash, so h starts as its hash.
  SV_TRY(state->h, blake2s_hash({kNoiseProtocolName}));
  // Copied before the prologue is mixed in, so the prologue affects h alone. Differing prologues
  // show up at the first tag, when the initiator reads the second message.
  state->ck = SecretKey(state->h);
  SV_TRY(state->mix_hash(prologue));
  return HandshakeState(std::move(state));
}

bool HandshakeState::is_complete() const { return state_->next_message == 3; }

bool HandshakeState::is_my_turn() const {
  // Messages 0 and 2 belong to the initiator, 1 to the responder: at 1 the parity test is false,
  // which matches initiator == false.
  return !is_complete() && (state_->next_message % 2 == 0) == state_->initiator;
}

// Builds the message for the current step; the sizes come to 32, 96 and 64 bytes. The second is 32
// for the ephemeral key, 48 for the encrypted static key and 16 for the payload's tag. After a
// failure h and the keys may already have moved on, so a new handshake is needed.
Result<std::string> HandshakeState::write_message() {
  if (!is_my_turn()) return fail("noise handshake message out of turn");
  State& st = *state_;
  std::string out;
  switch (st.next_message) {
    case 0:  // -> e
      SV_TRY(st.generate_ephemeral());
      out.append(view_of(st.e_public));
      SV_TRY(st.mix_hash(view_of(st.e_public)));
      break;
    case 1:  // <- e, ee, s, es
      SV_TRY(st.generate_ephemeral());
      out.append(view_of(st.e_public));
      SV_TRY(st.mix_hash(view_of(st.e_public)));
      // `re` is set, because the turn check lets the responder get here only after reading message
      // 0. This step has to precede the static key, which is encrypted under the key it yields.
      SV_TRY(st.mix_dh(st.e, *st.re));
      SV_TRY(st.encrypt_and_hash(view_of(st.s_public), out));
      // Mixes in the responder's static key, so the payload's tag proves that the responder holds
      // it.
      SV_TRY(st.mix_dh(st.s, *st.re));
      break;
    default:  // -> s, se
      // Still under the key from the previous message, with nonce 1, since that message's payload
      // used 0.
      SV_TRY(st.encrypt_and_hash(view_of(st.s_public), out));
      SV_TRY(st.mix_dh(st.s, *st.re));
      break;
  }
  SV_TRY(st.encrypt_and_hash({}, out));  // the empty payload
  ++st.next_message;
  return out;
}

Result<void> HandshakeState::read_message(std::string_view message) {
  // is_my_turn is also false once the handshake is complete, so that case needs its own test.
  if (is_complete() || is_my_turn()) return fail("noise handshake message out of turn");
  State& st = *state_;
  switch (st.next_message) {
    case 0: {  // -> e
      // No key is set yet, so this takes 32 plain bytes and hashes them, matching the writer's
      // mix_hash.
      SV_TRY(st.re, st.read_public_key(message, kKeyLen));
      break;
    }
    case 1: {  // <- e, ee, s, es
      SV_TRY(st.re, st.read_public_key(message, kKeyLen));
      SV_TRY(st.mix_dh(st.e, *st.re));
      SV_TRY(st.rs, st.read_public_key(message, kKeyLen + kTagLen));
      // The reader's half of the writer's mix_dh(s, re): own ephemeral with the peer's static key,
      // giving the same secret.
      SV_TRY(st.mix_dh(st.e, *st.rs));
      break;
    }
    default: {  // -> s, se
      SV_TRY(st.rs, st.read_public_key(message, kKeyLen + kTagLen));
      SV_TRY(st.mix_dh(st.e, *st.rs));
      break;
    }
  }
  // The payload: all that is left, at least its tag once a key is set.
  if (st.k && message.size() < kTagLen) return fail("noise handshake message too short");
  // Needed even when nothing is left: the writer hashes its empty payload too, and skipping it
  // would make the two hashes differ.
  SV_TRY(st.decrypt_and_hash(message, message.size()));
  ++st.next_message;
  return {};
}

// Set partway through read_message, before the payload's tag proves that the peer holds the
// private key. Rely on it only once that call has succeeded.
const std::optional<PublicKey>& HandshakeState::remote_static() const { return state_->rs; }

// Changes with every message; after the third it is the same on both sides.
const HandshakeHash& HandshakeState::handshake_hash() const { return state_->h; }

Result<TransportCiphers> HandshakeState::split() const {
  SecretKey initiator_to_responder;
  SecretKey responder_to_initiator;
  SV_TRY(hkdf(state_->ck, {}, initiator_to_responder, responder_to_initiator));
  SV_TRY(auto first, CipherState::create(initiator_to_responder));
  SV_TRY(auto second, CipherState::create(responder_to_initiator));
  // The first key is for initiator to responder on both sides, so the responder swaps them: its
  // receive key is the initiator's send key.
  if (state_->initiator) return TransportCiphers{std::move(first), std::move(second)};
  return TransportCiphers{std::move(second), std::move(first)};
}

}  // namespace sv::core::sync::noise
