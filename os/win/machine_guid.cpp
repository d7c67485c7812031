/*
 * Reads one REG_SZ value and returns it as UTF-8: it opens the key, asks for the size, then
 * fetches the text. An error names the step that failed, with the key for the open and the value
 * for the read.
 */
#include "os/win/machine_guid.h"

#include <cwchar>

#include "os/win/text.h"

namespace sv::os::win {

Result<std::string> read_registry_string(HKEY root, const wchar_t* key, const wchar_t* value) {
  HKEY opened = nullptr;
  LSTATUS status = RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &opened);
  if (status != ERROR_SUCCESS) {
    return fail(Error(windows_error_text(static_cast<std::uint32_t>(status)))
                    .context("failed to open " + to_utf8(key)));
  }
  // The value may change between the two calls; a grown one is asked again.
  std::wstring data;
  // When the value outgrows the buffer three times in a row, status is still ERROR_MORE_DATA after
  // the loop and the read fails.
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD size = 0;
    status = RegGetValueW(opened, nullptr, value, RRF_RT_REG_SZ, nullptr, nullptr, &size);
    if (status != ERROR_SUCCESS) break;
    // Sizes are in bytes, the buffer in wide characters: 74 reported bytes give 37 + 1 = 38
    // elements, so 76 bytes are offered.
    data.assign(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    status = RegGetValueW(opened, nullptr, value, RRF_RT_REG_SZ, nullptr, data.data(), &size);
    if (status != ERROR_MORE_DATA) {
      // The text ends at its first zero (RegGetValueW adds one if missing).
      data.resize(std::wcslen(data.c_str()));
      break;
    }
  }
  RegCloseKey(opened);
  if (status != ERROR_SUCCESS) {
    return fail(Error(windows_error_text(static_cast<std::uint32_t>(status)))
                    .context("failed to read " + to_utf8(value)));
  }
  return to_utf8(data);
}

Result<std::string> read_machine_guid() {
  return read_registry_string(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography",
                              L"MachineGuid");
}

}  // namespace sv::os::win
