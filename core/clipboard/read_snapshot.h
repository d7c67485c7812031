#pragma once

// Reading what is on the clipboard into one snapshot, by the capture order
// and switches of the settings.

#include <optional>

#include "core/clipboard/backend.h"
#include "core/error.h"
#include "core/settings/capture.h"

namespace sv::core::clipboard {

// The first kind of the effective capture order whose switch is on and that
// the clipboard offers: a file list, an image, or a text (with its HTML and
// RTF, whichever of html, rtf and text qualified). Nothing when no kind
// qualifies, or when the source marked the content as secret (the mark is
// read first, and then no content is read at all). The first backend error
// ends the read, except that a failed HTML or RTF read only leaves that form
// out. Kinds whose switch is off are never touched, and the text forms are
// read at most once.
[[nodiscard]] Result<std::optional<ClipboardSnapshot>> read_clipboard_snapshot(
    ClipboardBackend& backend, const settings::Capture& capture);

}  // namespace sv::core::clipboard
