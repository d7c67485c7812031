/*
 * Gives the tests scratch folders, file access, a clipboard backend, polling and a way to run
 * shell scripts on the host under Wine. The script runner ties most of it together: it writes the
 * script into a temporary folder, translates the paths for the host, starts the shell and polls
 * for a marker file. Helpers that can't go on either throw, through `require`, or answer false or
 * nothing.
 */
#include "os/win/testing/support.h"

#include <windows.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "os/win/text.h"

namespace sv::os::win::testing {

// The process id keeps parallel test processes apart, the counter the folders within one process,
// as in sv-win-test-4242-0 and sv-win-test-4242-1.
TempFolder::TempFolder() {
  static std::atomic<unsigned> counter{0};
  wchar_t base[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, base);
  path_ = std::filesystem::path(std::wstring(base, length)) /
          fmt::format("sv-win-test-{}-{}", GetCurrentProcessId(), counter++);
  // Process ids are reused, so a folder left by an earlier run may have this name.
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  // The overload with an error code doesn't throw for file system errors, which would end the
  // process from a destructor; a folder that can't be removed stays.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempFolder::write(std::string_view name, std::string_view bytes) const {
  const std::filesystem::path file = path_ / std::filesystem::path(to_wide(name));
  // Binary mode keeps "\n" from becoming "\r\n". The stream closes on return, so the caller can
  // read the file at once.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return file;
}

std::string read_binary_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::unique_ptr<WinClipboardBackend> make_backend() {
  auto backend = WinClipboardBackend::create();
  // Throws before the dereference below; the error is read only when there is one.
  require(backend.has_value(), backend ? "" : backend.error().full());
  return std::move(*backend);
}

void require(bool condition, std::string_view what) {
  if (!condition) throw std::runtime_error(std::string(what));
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Asked before the clock is read, so even a zero timeout gives `done` one call. The timeout
    // doesn't interrupt a call that is running.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::optional<std::string> host_path(const std::filesystem::path& path) {
  using UnixFileName = char*(__cdecl*)(const wchar_t*);
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  if (kernel32 == nullptr) return std::nullopt;
  // Only Wine's kernel32 exports this function; on Windows itself the lookup gives null and the
  // answer is nothing.
  const auto convert = reinterpret_cast<UnixFileName>(
      reinterpret_cast<void*>(GetProcAddress(kernel32, "wine_get_unix_file_name")));
  if (convert == nullptr) return std::nullopt;
  char* converted = convert(path.c_str());
  if (converted == nullptr) return std::nullopt;
  std::string result(converted);
  // The converted name comes from the process heap and is freed once copied.
  HeapFree(GetProcessHeap(), 0, converted);
  return result;
}

bool run_host_script(std::string_view script, std::chrono::milliseconds timeout) {
  const TempFolder folder;
  const std::filesystem::path done = folder.path() / "done";
  const std::optional<std::string> folder_on_host = host_path(folder.path());
  if (!folder_on_host) return false;
  // The marker is touched whatever the script's last command returned, so true means finished, not
  // succeeded. A script that calls `exit` never reaches that line and runs into the timeout.
  const std::filesystem::path script_file =
      folder.write("script.sh", fmt::format("{}\ntouch '{}/done'\n", script, *folder_on_host));
  const std::optional<std::string> script_on_host = host_path(script_file);
  if (!script_on_host) return false;

  // Not const, because CreateProcessW may write to the command line it is given.
  std::wstring command = to_wide(fmt::format("/bin/sh \"{}\"", *script_on_host));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  if (process.hProcess != nullptr) CloseHandle(process.hProcess);
  if (process.hThread != nullptr) CloseHandle(process.hThread);
  // The folder must outlive the script, so wait here.
  return wait_until([&] { return std::filesystem::exists(done); }, timeout);
}

}  // namespace sv::os::win::testing
