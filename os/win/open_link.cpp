/*
 * Hands links and files to the shell's default handlers. Link text must first pass
 * link_for_opening, and only the string it returns reaches rundll32.exe; files go straight to
 * ShellExecuteExW. Success means that the launch worked, not that the handler could show the
 * target.
 */
#include "os/win/open_link.h"

#include <windows.h>

#include <shellapi.h>

#include <string>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "os/command_line.h"
#include "os/open_link.h"
#include "os/win/os_error.h"
#include "os/win/text.h"

namespace sv::os::win {
Result<void> open_url_with_shell(std::string_view target) {
  // From the system folder, never found through the search path.
  wchar_t system[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  // On success the length excludes the terminator; a buffer too small yields the size needed,
  // hence the upper check.
  if (length == 0 || length >= MAX_PATH) return fail(last_os_error("GetSystemDirectoryW"));
  const std::wstring program = std::wstring(system, length) + L"\\rundll32.exe";
  // Kept in a non-const string because CreateProcessW may write to the command line buffer.
  std::wstring command_line = to_wide(quote_windows_argument(to_utf8(program))) +
                              L" url.dll,FileProtocolHandler " +
                              to_wide(quote_windows_argument(target));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    return fail(last_os_error("CreateProcessW"));
  }
  // Closing the handles does not end the process; it only gives up this side's references.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {};
}

Result<void> open_link(std::string_view text) {
  Result<std::string> link = link_for_opening(text);
  if (!link) {
    core::log::warn(core::log::target::kOsDialogs, "refused to open a link: {}",
                    link.error().full());
    return fail(std::move(link).error().context("the link was not opened"));
  }
  return open_url_with_shell(*link);
}

Result<void> open_file_with_shell(const std::filesystem::path& file) {
  // A relative path would depend on the current directory.
  if (!file.is_absolute()) return fail("cannot open a file by a relative path");
  // A named local, because lpFile points into it until the call returns.
  const std::wstring path = file.wstring();
  SHELLEXECUTEINFOW execute{};
  execute.cbSize = sizeof execute;
  // The call reports a failure instead of showing the shell's own dialog,
  // and returns once the handler has been started.
  execute.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  execute.lpVerb = L"open";
  execute.lpFile = path.c_str();
  execute.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&execute)) return fail(last_os_error("ShellExecuteExW"));
  return {};
}

}  // namespace sv::os::win
