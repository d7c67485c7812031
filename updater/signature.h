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

}  // namespace sv::updater
