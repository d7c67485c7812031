// Processes on Windows: the own process (its id, executable, command line as
// the system delivers it and working directory), children started through
// the core's launcher, and waiting for any process by its id.

#include <windows.h>
#include <shellapi.h>

#include <fmt/format.h>

#include <cwchar>
#include <optional>

#include "core/paths/app_paths.h"
#include "core/process/launch.h"
#include "os/process.h"
#include "os/win/os_error.h"
#include "os/win/text.h"

namespace sv::os {

using win::is_valid_utf16;
using win::to_utf8;
using win::to_wide;

namespace {

std::string path_text(const std::filesystem::path& path) { return to_utf8(path.wstring()); }

// Environment names are compared as Windows does: without regard to case.
bool same_name(std::wstring_view a, std::wstring_view b) {
  // The lengths are passed because the views need not end in a NUL: entry_name cuts its view in
  // the middle of an entry.
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The name of an entry "NAME=value". The hidden entries of the drives'
// folders ("=C:=C:\\work") start with their "=", which belongs to the name.
std::wstring_view entry_name(std::wstring_view entry) {
  // The search starts at index 1, past a leading "=". "PATH=C:\bin" finds it at 4 and gives
  // "PATH"; "=C:=C:\work" finds it at 3 and gives "=C:". An entry with no further "=" is kept
  // whole.
  return entry.substr(0, entry.find(L'=', 1));
}

// The own environment with `changes` applied, as "NAME=value" entries; nothing
// when there are no changes, which lets the child inherit the block as it is.
std::optional<std::vector<std::string>> changed_environment(const EnvironmentChanges& changes) {
  if (changes.set.empty() && changes.remove.empty()) return std::nullopt;
  std::vector<std::wstring> set_names;
  // set_names keeps the order of changes.set, so index i further down means the same variable in
  // both.
  for (const auto& [name, value] : changes.set) set_names.push_back(to_wide(name));
  std::vector<std::wstring> removed_names;
  for (const auto& name : changes.remove) removed_names.push_back(to_wide(name));
  const auto listed = [](const std::vector<std::wstring>& names, std::wstring_view name) {
    for (const auto& n : names) {
      if (same_name(n, name)) return true;
    }
    return false;
  };

  std::vector<std::string> out;
  if (wchar_t* own = ::GetEnvironmentStringsW(); own != nullptr) {
    // The block is a row of NUL-terminated strings closed by an empty one, so each step skips the
    // text and its NUL.
    for (const wchar_t* entry = own; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring_view name = entry_name(entry);
      // Entries about to be set are dropped here too, so the old value does not stand next to the
      // new one.
      if (!listed(set_names, name) && !listed(removed_names, name)) out.push_back(to_utf8(entry));
    }
    ::FreeEnvironmentStringsW(own);
  }
  for (std::size_t i = 0; i < changes.set.size(); ++i) {
    // A name that is both set and removed stays out: with "PATH" set and "path" removed, the child
    // gets neither the old value nor the new one.
    if (!listed(removed_names, set_names[i])) {
      out.push_back(changes.set[i].first + "=" + changes.set[i].second);
    }
  }
  return out;
}

core::process::StandardStream launch_stream(StandardStreams streams) {
  return streams == StandardStreams::Null ? core::process::StandardStream::Null
                                          : core::process::StandardStream::Inherit;
}

// One choice covers input, output and error alike. The result keeps the process handle, which
// run_program needs for its wait and exit code.
Result<core::process::LaunchedProcess> launch(const std::filesystem::path& executable,
                                              const std::vector<std::string>& arguments,
                                              const EnvironmentChanges& changes,
                                              StandardStreams streams) {
  const auto stream = launch_stream(streams);
  return core::process::launch_process({.executable = executable,
                                        .arguments = arguments,
                                        .environment = changed_environment(changes),
                                        .input = stream,
                                        .output = stream,
                                        .error = stream});
}

}  // namespace

ProcessId current_process_id() { return static_cast<ProcessId>(::GetCurrentProcessId()); }

Result<std::filesystem::path> current_executable_path() {
  auto executable = core::paths::current_host_locations().executable;
  if (!executable) return fail(win::last_os_error("GetModuleFileNameW"));
  return *executable;
}

std::vector<std::string> current_arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  // The array and its strings come as one block, so the single LocalFree releases them together,
  // after the copies are made.
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (argv == nullptr) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(to_utf8(argv[i]));
  ::LocalFree(argv);
  return arguments;
}

// Empty when the folder cannot be read or is not valid UTF-16.
std::string current_working_directory() {
  // Without a buffer the call answers the size including the closing NUL; the second call answers
  // the length without it. For "C:\work" that is 8, then 7.
  const DWORD length = ::GetCurrentDirectoryW(0, nullptr);
  if (length == 0) return {};
  std::wstring folder(length, L'\0');
  const DWORD written = ::GetCurrentDirectoryW(length, folder.data());
  // The folder can change between the two calls. A longer one no longer fits and answers more than
  // the buffer holds, which counts as unreadable.
  if (written == 0 || written >= length) return {};
  folder.resize(written);
  return is_valid_utf16(folder) ? to_utf8(folder) : std::string();
}

// Returns once the process has ended, with exit code 1 when this call ended it. TerminateProcess
// only starts the ending, so the wait is needed, and SYNCHRONIZE is the right that allows it. When
// the process cannot be opened, for instance because its id no longer exists, nothing happens.
void ChildProcess::terminate_and_wait() {
  const core::fs::UniqueHandle process(
      ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid_)));
  if (!process) return;
  ::TerminateProcess(process.get(), 1);
  ::WaitForSingleObject(process.get(), INFINITE);
}

Result<ChildProcess> spawn_process(const std::filesystem::path& executable,
                                   const std::vector<std::string>& arguments,
                                   const EnvironmentChanges& changes, StandardStreams streams) {
  // Closing the launcher's handle leaves the child running, as the handle
  // promises.
  SV_TRY(const core::process::LaunchedProcess launched,
         launch(executable, arguments, changes, streams));
  return ChildProcess(static_cast<ProcessId>(launched.pid));
}

// Success means that the program was started and says nothing about how it ends. The empty changes
// let it inherit the environment as it is.
Result<void> start_program(const std::filesystem::path& executable,
                           const std::vector<std::string>& arguments) {
  auto started = spawn_process(executable, arguments, {}, StandardStreams::Null);
  if (!started) {
    return fail(std::move(started).error().context("failed to start " + path_text(executable)));
  }
  return {};
}

Result<void> run_program(const std::filesystem::path& executable,
                         const std::vector<std::string>& arguments) {
  auto launched = launch(executable, arguments, {}, StandardStreams::Inherit);
  if (!launched) {
    return fail(std::move(launched).error().context("failed to run " + path_text(executable)));
  }
  ::WaitForSingleObject(launched->process.get(), INFINITE);
  DWORD code = 0;
  // Read after the wait, since a process that is still running would give STILL_ACTIVE instead of
  // its own code.
  if (!::GetExitCodeProcess(launched->process.get(), &code)) {
    return fail(
        win::last_os_error("GetExitCodeProcess").context("failed to run " + path_text(executable)));
  }
  // The code is unsigned, so a program that returns -1 is reported as "exited with 4294967295".
  if (code != 0) return fail(fmt::format("{} exited with {}", path_text(executable), code));
  return {};
}

// Blocks with no time limit. False also comes back when the process had already gone and its id
// could not be opened, so it does not mean that the process is still running.
bool wait_for_process_exit(ProcessId pid) {
  const core::fs::UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
  if (!process) return false;
  return ::WaitForSingleObject(process.get(), INFINITE) == WAIT_OBJECT_0;
}

}  // namespace sv::os
