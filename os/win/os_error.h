#pragma once

// Failed Win32 and COM calls as error values: the call's name, the system's
// message and the code.

#include <windows.h>

#include <fmt/format.h>

#include <string_view>

#include "core/error.h"
#include "os/win/text.h"

namespace sv::os::win {

[[nodiscard]] inline Error os_error(std::string_view call, DWORD code) {
  return Error(fmt::format("{} failed: {}", call, windows_error_text(code)));
}
[[nodiscard]] inline Error last_os_error(std::string_view call) {
  return os_error(call, GetLastError());
}
[[nodiscard]] inline Error hresult_error(std::string_view call, HRESULT result) {
  return Error(fmt::format("{} failed: {}", call, hresult_text(result)));
}

}  // namespace sv::os::win
