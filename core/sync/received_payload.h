#pragma once

// What a received item carries, checked and turned into the capture input,
// before anything of the store is involved: the text of a text item and
// the picture of an image item.

#include <cstdint>
#include <string>

#include "core/clipboard/backend.h"
#include "core/error.h"
#include "core/sync/wire.h"

namespace sv::core::sync {

// The largest side and the largest pixel count of a received image.
inline constexpr std::uint32_t kReceivedImageMaxSide = 16'384;
inline constexpr std::uint64_t kReceivedImageMaxPixels = 67'108'864;

// The capture input of a received text: rich texts (HTML, RTF) give their
// search text as the plain text and keep their content as the rich form;
// other texts give their content. "received text is empty" when the text is
// blank.
[[nodiscard]] Result<clipboard::TextSnapshot> received_text_payload(const WireItem& item);

// A received image as capture takes it, within the size limits: a PNG is
// kept as it came, without decoding its pixels; a JPEG, when accepted, is
// decoded and stored as a PNG. Anything else fails with "received image
// must be PNG or JPEG".
[[nodiscard]] Result<clipboard::ImageSnapshot> decode_received_image(std::string bytes,
                                                                     bool accept_jpeg);

}  // namespace sv::core::sync
