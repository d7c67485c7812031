/*
 * Gets the running Windows build number by reading a registry value as text and parsing it, and
 * gives nothing on other systems.
 */
#include "updater/os.h"

#ifdef _WIN32
#include "core/log/log.h"
#include "core/log/targets.h"
#include "os/win/system.h"
#endif

namespace sv::updater {

#ifdef _WIN32

// Taking root, key and value from the caller lets the tests read a value they wrote under
// HKEY_CURRENT_USER instead of the machine's own.
std::optional<std::uint64_t> windows_build_number_at(HKEY root, std::wstring_view subkey,
                                                     std::wstring_view value) {
  const auto text = os::win::read_registry_text(root, subkey, value);
  if (!text) {
    core::log::warn(core::log::target::kUpdaterOs, "read Windows build number failed: {}",
                    text.error().full());
    return std::nullopt;
  }
  return os::win::parse_build_number(*text);
}

std::optional<std::uint64_t> windows_build_number() {
  return windows_build_number_at(HKEY_LOCAL_MACHINE, os::win::kCurrentVersionKey,
                                 L"CurrentBuildNumber");
}

#else

std::optional<std::uint64_t> windows_build_number() { return std::nullopt; }

#endif

}  // namespace sv::updater
