#pragma once

// Text at the Win32 boundary: the conversions between UTF-8 and UTF-16
// (core/text/wide.h) and the system's messages for error codes
// (core/fs/win32.h), with the text of a COM result beside them.

#include <cstdint>
#include <string>

#include "core/fs/win32.h"
#include "core/text/wide.h"

namespace sv::os::win {

using core::fs::windows_error_text;
using core::text::is_valid_utf16;
using core::text::to_utf8;
using core::text::to_wide;

// The system's message for a COM result: "No such interface supported
// (HRESULT 0x80004002)".
[[nodiscard]] std::string hresult_text(std::int32_t result);

}  // namespace sv::os::win
