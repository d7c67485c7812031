#pragma once

// Offers each captured item to the paired phone: one SendText or SendImage
// queued without waiting, never a failure towards capture. It is also where
// echoes stop: content just received from the phone, content sent within
// the last 60 seconds, and everything while the WeType desktop program runs
// (it exchanges the clipboard with the phone by itself) is not sent.

#include <string_view>

#include "core/db/models.h"
#include "core/error.h"

namespace sv::core::root {
class CoreRoot;
}  // namespace sv::core::root

namespace sv::core::wetype {

// Called by capture once per persisted item, after LAN sync had it;
// `sequence_assigned` is false when the item got no sync sequence number.
void wetype_capture_hook(root::CoreRoot& root, const db::ClipboardItem& item,
                         bool sequence_assigned);

// "invalid image file name: <name>" unless it names a stored image.
[[nodiscard]] Result<void> check_image_file_name(std::string_view name);

}  // namespace sv::core::wetype
