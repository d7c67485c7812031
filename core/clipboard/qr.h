#pragma once

// Reading the QR codes in an image file.

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"

namespace sv::core::clipboard {

// The texts of every QR code in the image at `path`, in the decoder's order;
// codes that cannot be read, or read as empty text, are left out. Blocking:
// run it on the blocking pool. Fails only when the file cannot be read or
// decoded as an image (its format is recognised from the content).
[[nodiscard]] Result<std::vector<std::string>> decode_qr_codes_task(
    const std::filesystem::path& path);

}  // namespace sv::core::clipboard
