#pragma once

// Minisign signatures of update packages, checked with libsodium's Ed25519.
//
// Both texts are the standard Base64 of a minisign file: the public key
// ("untrusted comment: ..." and the key line) and the signature ("untrusted
// comment: ...", the signature line, "trusted comment: ..." and the global
// signature line). A signature covers the file's bytes ("Ed") or their
// BLAKE2b-512 digest ("ED", what minisign writes unless told -l); the global
// signature covers the signature and the trusted comment, so the comment is
// as trustworthy as the file once both verify.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"

namespace sv::updater {

// Checks `data` against the signature text with the public-key text and
// answers the verified trusted comment. Errors, in the order of the checks:
// "invalid public key: {cause}" (the cause "not base64" or "not utf-8" for a
// text that does not decode; an empty key text: this build has none),
// "invalid signature: {cause}", "signature verification failed: {cause}".
[[nodiscard]] Result<std::string> verify_minisign(std::string_view data,
                                                  std::string_view signature_text,
                                                  std::string_view public_key_text);

// What a signed file's trusted comment must hold besides its signature
// verifying: "key:value" words, each matched whole among the comment's
// blank- or tab-separated words, in any order and beside any others. Answers
// the first of `required` that the comment lacks, none when it holds them
// all.
[[nodiscard]] std::optional<std::string> missing_trusted_word(
    std::string_view comment, std::span<const std::string> required);

// What an update package's signature must vouch for, besides its bytes: the
// trusted comment holds "product:skelvoran", "version:{version}" and
// "target:{target key}", so a package signed for an older release, or for
// another install kind, is never taken for this one.
struct ReleaseBinding {
  std::string version;     // the release's version text
  std::string target_key;  // the manifest platform key that matched
};

// verify_minisign, then the binding: a word missing from the trusted comment
// fails with "signature does not match this release: {word}".
[[nodiscard]] Result<void> verify_update_signature(std::string_view data,
                                                   std::string_view signature_text,
                                                   std::string_view public_key_text,
                                                   const ReleaseBinding& release);

}  // namespace sv::updater
