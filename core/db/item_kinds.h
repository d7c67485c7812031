#pragma once

// The kinds of a stored item and the platform it was made on. The database
// stores each as its lower-case text form (core/db/models.h).

#include <cstdint>

namespace sv::core::db {

// The item's main kind.
enum class ClipboardKind : std::uint8_t { text, image, files };

// What a text item turned out to be; optional.
enum class ClipboardSubKind : std::uint8_t { rtf, html, url, email, color, path };

// The system an item, application or icon row was made on. (`linux` is a
// predefined macro only in the GNU dialects, which the build does not use.)
enum class Platform : std::uint8_t { macos, windows, linux };

}  // namespace sv::core::db
