/*
 * Joins the system's message with the code, cast to unsigned so that failures print as 0x80004002,
 * not negative.
 */
#include "os/win/text.h"

#include <fmt/format.h>

namespace sv::os::win {

std::string hresult_text(std::int32_t result) {
  return fmt::format("{} (HRESULT 0x{:08X})",
                     core::fs::windows_system_message(static_cast<std::uint32_t>(result)),
                     static_cast<std::uint32_t>(result));
}

}  // namespace sv::os::win
