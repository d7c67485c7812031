/*
 * Parses minisign key and signature texts and verifies data against them with libsodium, then
 * compares the signed comment with the release expected. Both texts take the same path: the outer
 * Base64 is decoded and split into lines, then the binary lines are decoded and cut into
 * fixed-size arrays. Parsing finishes before the cryptographic check, and the trusted comment is
 * handed out once both of its signatures verify. The release words are looked up in that returned
 * comment. Failures travel as Result errors, which the outer functions prefix with the stage that
 * failed.
 */
#include "updater/signature.h"

#include <sodium.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "core/text/utf8.h"

namespace sv::updater {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

using KeyId = std::array<unsigned char, 8>;
using Ed25519Signature = std::array<unsigned char, crypto_sign_BYTES>;

struct PublicKey {
  KeyId key_id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

// The parsed form owns its bytes and comment, so it outlives the decoded text it was read from.
struct Signature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 digest
  KeyId key_id{};
  Ed25519Signature signature{};
  std::string trusted_comment;
  Ed25519Signature global_signature{};
};

bool ascii_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && ascii_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && ascii_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Standard Base64 with its padding, and nothing else.
Result<std::string> decode_base64(std::string_view text) {
  // Room for the whole groups of four plus one spare group: 56 characters give 45 bytes here, of
  // which a 42-byte key line uses 42. The resize below cuts off the rest.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // No characters are ignored, so a blank or line break inside the text stops the decoder. Because
  // `end` is passed, stopping early does not by itself make the call fail; comparing `end` with
  // the end of the text rejects such leftovers.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return fail("not base64");
  }
  out.resize(length);
  return out;
}

// The outer Base64 text of a minisign file, decoded into its lines.
Result<std::vector<std::string_view>> file_lines(std::string_view text, std::string& storage) {
  // The returned lines are views into `storage`, so the caller must keep it alive and unchanged
  // while using them.
  SV_TRY(storage, decode_base64(trim_ascii(text)));
  if (!core::text::is_valid_utf8(storage)) return fail("not utf-8");
  std::vector<std::string_view> lines;
  std::string_view rest = storage;
  while (!rest.empty()) {
    // Without a further newline, find gives npos and min takes the rest as the last line.
    // "a\n\nb\n" yields "a", "" and "b": blank lines keep their place, which the fixed line
    // indexes rely on, and a final newline adds no line.
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return lines;
}

// One Base64 line of a minisign file holding exactly `size` bytes.
Result<std::string> binary_line(std::string_view line, std::size_t size, std::string_view what) {
  // The exact size is what lets the callers cut the bytes at fixed offsets without further checks.
  auto bytes = decode_base64(line);
  if (!bytes || bytes->size() != size) {
    return fail(fmt::format("the {} line is not the Base64 of {} bytes", what, size));
  }
  return std::move(*bytes);
}

Result<void> comment_line(const std::vector<std::string_view>& lines, std::size_t index,
                          std::string_view prefix) {
  if (index >= lines.size() || !lines[index].starts_with(prefix)) {
    return fail(fmt::format("line {} does not begin with \"{}\"", index + 1, prefix));
  }
  return {};
}

// `bytes` must hold at least N bytes; nothing is checked here.
template <std::size_t N>
void copy_bytes(std::array<unsigned char, N>& out, std::string_view bytes) {
  std::copy_n(bytes.begin(), N, out.begin());
}

Result<PublicKey> read_public_key(std::string_view text) {
  std::string storage;
  SV_TRY(const auto lines, file_lines(text, storage));
  SV_TRY(comment_line(lines, 0, kUntrustedPrefix));
  if (lines.size() < 2) return fail("the key line is missing");
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key.
  SV_TRY(const std::string bytes, binary_line(lines[1], 42, "key"));
  if (bytes[0] != 'E' || (bytes[1] != 'd' && bytes[1] != 'D')) {
    return fail("the key is not an Ed25519 key");
  }
  PublicKey key;
  copy_bytes(key.key_id, std::string_view(bytes).substr(2, 8));
  copy_bytes(key.key, std::string_view(bytes).substr(10));
  return key;
}

Result<Signature> read_signature(std::string_view text) {
  std::string storage;
  SV_TRY(const auto lines, file_lines(text, storage));
  SV_TRY(comment_line(lines, 0, kUntrustedPrefix));
  if (lines.size() < 2) return fail("the signature line is missing");
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
  SV_TRY(const std::string bytes, binary_line(lines[1], 74, "signature"));
  Signature signature;
  if (bytes.starts_with("ED")) {
    signature.prehashed = true;
  } else if (!bytes.starts_with("Ed")) {
    return fail("the signature is not an Ed25519 signature");
  }
  copy_bytes(signature.key_id, std::string_view(bytes).substr(2, 8));
  copy_bytes(signature.signature, std::string_view(bytes).substr(10));
  SV_TRY(comment_line(lines, 2, kTrustedPrefix));
  // The prefix is dropped because the global signature covers the comment's text without it.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  if (lines.size() < 4) return fail("the global signature line is missing");
  SV_TRY(const std::string global, binary_line(lines[3], crypto_sign_BYTES, "global signature"));
  copy_bytes(signature.global_signature, global);
  return signature;
}

// As minisign shows a key id: the little-endian number in upper-case hex.
std::string key_id_text(const KeyId& id) {
  std::string text;
  // Walks from the last byte to the first: the bytes 01 02 03 04 05 06 07 08 read
  // "0807060504030201".
  for (auto byte = id.rbegin(); byte != id.rend(); ++byte) text += fmt::format("{:02X}", *byte);
  return text;
}

bool verifies(const Ed25519Signature& signature, std::string_view message, const PublicKey& key) {
  return crypto_sign_verify_detached(signature.data(),
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key.key.data()) == 0;
}

Result<void> check(std::string_view data, const Signature& signature, const PublicKey& key) {
  // The key id is part of neither verified message. This comparison gives a clear error for
  // another key; the two verifications below decide.
  if (signature.key_id != key.key_id) {
    return fail(fmt::format("the signature's key {} is not the trusted key {}",
                            key_id_text(signature.key_id), key_id_text(key.key_id)));
  }
  std::string digest;
  if (signature.prehashed) {
    // BYTES_MAX selects the 64-byte BLAKE2b digest, and the null key of length 0 makes it unkeyed.
    digest.resize(crypto_generichash_BYTES_MAX);
    crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), digest.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
  }
  if (!verifies(signature.signature, signature.prehashed ? std::string_view(digest) : data, key)) {
    return fail("the signature does not match the file");
  }
  // The signed message is the 64 raw signature bytes followed directly by the comment, so a
  // 20-byte comment makes 84 bytes.
  std::string global(signature.signature.begin(), signature.signature.end());
  global += signature.trusted_comment;
  if (!verifies(signature.global_signature, global, key)) {
    return fail("the trusted comment does not match its signature");
  }
  return {};
}

}  // namespace

Result<std::string> verify_minisign(std::string_view data, std::string_view signature_text,
                                    std::string_view public_key_text) {
  // A repeated call returns 1, not an error, so each verification may call it.
  if (sodium_init() < 0) return fail("signature verification failed: libsodium did not start");
  // Tested before parsing, since a blank text would otherwise fail with a message about its first
  // line.
  if (trim_ascii(public_key_text).empty()) {
    return fail(Error("this build carries no trusted key").context("invalid public key"));
  }
  auto key = read_public_key(public_key_text);
  if (!key) return fail(std::move(key.error()).context("invalid public key"));
  auto signature = read_signature(signature_text);
  if (!signature) return fail(std::move(signature.error()).context("invalid signature"));
  if (auto checked = check(data, *signature, *key); !checked) {
    return fail(std::move(checked.error()).context("signature verification failed"));
  }
  return std::move(signature->trusted_comment);
}

std::optional<std::string> missing_trusted_word(std::string_view comment,
                                                std::span<const std::string> required) {
  std::vector<std::string_view> words;
  while (!comment.empty()) {
    const std::size_t start = std::min(comment.find_first_not_of(" \t"), comment.size());
    comment.remove_prefix(start);
    const std::size_t end = std::min(comment.find_first_of(" \t"), comment.size());
    // After trailing blanks nothing is left and `end` is 0, so no empty word is stored.
    if (end > 0) words.push_back(comment.substr(0, end));
    comment.remove_prefix(end);
  }
  for (const std::string& word : required) {
    // Whole words are compared: "version:2.1" is not satisfied by "version:2.1.0". A required word
    // that itself contains a blank or tab can never be found.
    if (std::find(words.begin(), words.end(), word) == words.end()) return word;
  }
  return std::nullopt;
}

Result<void> verify_update_signature(std::string_view data, std::string_view signature_text,
                                     std::string_view public_key_text,
                                     const ReleaseBinding& release) {
  SV_TRY(const std::string comment, verify_minisign(data, signature_text, public_key_text));
  // The order decides which word is reported when several are missing: product, then version, then
  // target.
  const std::string required[] = {"product:skelvoran", "version:" + release.version,
                                  "target:" + release.target_key};
  if (const auto missing = missing_trusted_word(comment, required)) {
    return fail(fmt::format("signature does not match this release: {}", *missing));
  }
  return {};
}

}  // namespace sv::updater
