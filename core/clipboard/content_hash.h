#pragma once

// BLAKE3 digests as the system stores them: 64 lower-case hexadecimal
// characters.

#include <string>
#include <string_view>

#include "core/db/item_kinds.h"

namespace sv::core::clipboard {

// The BLAKE3 digest of `bytes` in lower-case hex.
[[nodiscard]] std::string blake3_hex(std::string_view bytes);

// The de-duplication key of an item: BLAKE3 over the kind's name ("text",
// "image" or "files"), ":" and the content, in lower-case hex.
[[nodiscard]] std::string content_hash(db::ClipboardKind kind, std::string_view content);

}  // namespace sv::core::clipboard
