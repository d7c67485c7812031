/*
 * Turns windows, processes and paths into application records. The window queries go from a handle
 * to a process id and on to the executable path, from which app_for_path() builds the record; a
 * step that fails ends in an empty answer. Foreground and clipboard paths stay as the process
 * query gives them, while running_apps() and app_for_executable() resolve theirs through
 * final_path(), so the two groups can give different ids for one program.
 */
#include "os/win/apps.h"

#include <tlhelp32.h>

#include <unordered_set>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/text/utf8.h"
#include "os/win/text.h"

namespace sv::os::win {
namespace {

// Closes a handle at the end of the scope.
struct HandleCloser {
  // Must be an open handle, so each guard is created after the failure check. A copied guard would
  // close the handle twice.
  HANDLE handle;
  ~HandleCloser() { CloseHandle(handle); }
};

// GetFinalPathNameByHandleW of the opened path; nothing when it cannot be opened or resolved.
std::optional<std::wstring> final_path(const std::filesystem::path& path) {
  // Access 0 asks for neither read nor write rights, the full sharing mode tolerates other
  // openers, and backup semantics allows directories to be opened too.
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  const HandleCloser closer{file};
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    // On success the length leaves out the terminator and is therefore below the buffer size. A
    // path of 300 units first yields 301, the buffer grows to that, and the second call returns
    // 300.
    const DWORD length =
        GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(length);  // the needed size, terminator included
  }
}

}  // namespace

AppRef app_for_path(const std::filesystem::path& path) {
  const std::wstring stem = path.stem().wstring();
  const std::string text = to_utf8(path.wstring());
  // A path ending in a separator has no stem, and a stem with an unpaired surrogate cannot be
  // converted without loss; both take the whole path text as the name.
  return AppRef{text, stem.empty() || !is_valid_utf16(stem) ? text : to_utf8(stem), path,
                core::db::Platform::Windows};
}

std::optional<std::uint32_t> window_process_id(HWND window) {
  // Starting at 0 makes a failed call, for instance on a window that is already gone, read as no
  // process.
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  if (process_id == 0) return std::nullopt;
  return process_id;
}

std::optional<std::filesystem::path> process_executable(std::uint32_t process_id) {
  // The limited query right is granted for more processes than the full one, and it is enough for
  // the image path.
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (process == nullptr) return std::nullopt;
  const HandleCloser closer{process};
  std::wstring buffer(1024, L'\0');
  // Carries the capacity in and the number of units written, without the terminator, out.
  DWORD length = static_cast<DWORD>(buffer.size());
  if (!QueryFullProcessImageNameW(process, 0, buffer.data(), &length) || length == 0) {
    return std::nullopt;
  }
  buffer.resize(length);
  return std::filesystem::path(std::move(buffer));
}

std::optional<AppRef> foreground_app() {
  HWND window = GetForegroundWindow();
  if (window == nullptr) return std::nullopt;
  const std::optional<std::uint32_t> process_id = window_process_id(window);
  if (!process_id) return std::nullopt;
  const std::optional<std::filesystem::path> path = process_executable(*process_id);
  if (!path) return std::nullopt;
  return app_for_path(*path);
}

std::optional<AppRef> source_app_for_path(const std::optional<std::string>& path) {
  if (!path) return foreground_app();
  AppRef app = app_for_path(std::filesystem::path(to_wide(*path)));
  // Puts the caller's exact text back, so the id does not depend on the conversion to UTF-16 and
  // back.
  app.id = *path;
  return app;
}

std::optional<std::string> clipboard_owner_path() {
  // Without an owner window (also after OpenClipboard(NULL) writes) there is
  // no process to ask.
  HWND owner = GetClipboardOwner();
  if (owner == nullptr) return std::nullopt;
  const std::optional<std::uint32_t> process_id = window_process_id(owner);
  if (!process_id) return std::nullopt;
  const std::optional<std::filesystem::path> path = process_executable(*process_id);
  if (!path) return std::nullopt;
  return to_utf8(path->wstring());
}

bool is_process_running(std::string_view executable_name) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  const HandleCloser closer{snapshot};
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless dwSize holds the size of the structure.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    const std::wstring_view name(entry.szExeFile, wcsnlen(entry.szExeFile, MAX_PATH));
    if (core::text::equals_ascii_ignore_case(to_utf8(name), executable_name)) return true;
  }
  return false;
}

std::vector<AppRef> running_apps() {
  // The callback has no captures and receives a single LPARAM, so what it reads and what it
  // collects travel together in this struct.
  struct Collection {
    std::uint32_t own_process = GetCurrentProcessId();
    std::optional<std::uint32_t> shell_process;
    std::vector<std::filesystem::path> paths;
  } collection;
  if (HWND shell = GetShellWindow()) collection.shell_process = window_process_id(shell);
  const auto collect = [](HWND window, LPARAM context) -> BOOL {
    // Skipped windows return TRUE as well: FALSE would end the enumeration and lose the windows
    // behind this one.
    if (!IsWindowVisible(window) || GetWindowTextLengthW(window) <= 0) return TRUE;
    auto& found = *reinterpret_cast<Collection*>(context);
    const std::optional<std::uint32_t> process_id = window_process_id(window);
    // If the shell process is unknown, its optional is empty and cannot equal the id found here,
    // so no window is dropped on its account.
    if (!process_id || *process_id == found.own_process || process_id == found.shell_process) {
      return TRUE;
    }
    if (std::optional<std::filesystem::path> path = process_executable(*process_id)) {
      found.paths.push_back(std::move(*path));
    }
    return TRUE;
  };
  const std::vector<std::filesystem::path>& paths = collection.paths;
  // A failure is only logged; the paths collected up to then still make up the answer.
  if (!EnumWindows(collect, reinterpret_cast<LPARAM>(&collection))) {
    core::log::debug(core::log::target::kOsWinApps,
                     "enumerating windows for running apps stopped early: {}",
                     windows_error_text(GetLastError()));
  }

  std::vector<AppRef> apps;
  std::unordered_set<std::string> seen;
  for (const std::filesystem::path& path : paths) {
    AppRef app = app_for_path(normalize_app_path(path));
    // insert() tells whether the id is new, so the frontmost window of an application fixes its
    // place. Normalising first lets different spellings of one file meet in one id.
    if (seen.insert(app.id).second) apps.push_back(std::move(app));
  }
  return apps;
}

Result<AppRef> app_for_executable(std::string_view path_text) {
  const std::filesystem::path path(to_wide(path_text));
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  // Existence is tested before the extension, so a missing "missing.txt" is reported as missing
  // and not as the wrong kind of file.
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes)) {
    return fail("app path does not exist");
  }
  const std::wstring extension = path.extension().wstring();
  if (extension.empty() || !is_valid_utf16(extension) ||
      core::text::ascii_lower(to_utf8(extension)) != ".exe") {
    return fail("please choose a Windows executable");
  }
  const std::optional<std::wstring> resolved = final_path(path);
  if (!resolved) return fail("app path cannot be resolved");
  return app_for_path(std::filesystem::path(strip_extended_prefix(*resolved)));
}

std::filesystem::path normalize_app_path(const std::filesystem::path& path) {
  const std::optional<std::wstring> resolved = final_path(path);
  if (!resolved) return path;
  return std::filesystem::path(strip_extended_prefix(*resolved));
}

std::wstring strip_extended_prefix(std::wstring_view path) {
  constexpr std::wstring_view kUncPrefix = L"\\\\?\\UNC\\";
  constexpr std::wstring_view kPrefix = L"\\\\?\\";
  // The longer prefix goes first because the shorter one matches it too and would leave
  // "UNC\server\share".
  if (path.starts_with(kUncPrefix)) return L"\\\\" + std::wstring(path.substr(kUncPrefix.size()));
  if (path.starts_with(kPrefix)) return std::wstring(path.substr(kPrefix.size()));
  return std::wstring(path);
}

}  // namespace sv::os::win
