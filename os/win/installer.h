#pragma once

// Handing the program over to a new version on Windows: starting the setup
// program, holding an update package open so that nobody changes it while
// it is checked, and moving executables into place. start_program and
// run_program of os/process.h are implemented here as well.

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/fs/win32.h"

namespace sv::os::win {

using core::fs::UniqueHandle;

// Starts the setup program `file` with `parameters`, which are appended to
// its command line unchanged; not waited for.
//   silent: created directly, its standard handles on NUL and
//     "__COMPAT_LAYER=RunAsInvoker" in its environment, so that it runs with
//     the caller's rights and asks for no elevation; failure "failed to start
//     the silent installer" over the cause.
//   otherwise: ShellExecuteW "open" with SW_SHOW, where the shell may ask for
//     elevation; a result of 32 or less fails with "ShellExecuteW failed
//     ({result}): {last system error}".
[[nodiscard]] Result<void> launch_installer(const std::filesystem::path& file,
                                            std::string_view parameters, bool silent);

// A file opened for reading whose sharing allows others only to read it:
// while it is open, nobody can write, rename or delete it.
class SharedReadFile {
 public:
  // "failed to open {path}" over the cause.
  [[nodiscard]] static Result<SharedReadFile> open(const std::filesystem::path& path);

  // The whole content from its start: "failed to read {path}" over the cause.
  [[nodiscard]] Result<std::string> read_all() const;

 private:
  SharedReadFile(std::filesystem::path path, UniqueHandle handle)
      : path_(std::move(path)), handle_(std::move(handle)) {}

  std::filesystem::path path_;
  UniqueHandle handle_;
};

// Renames `from` to `to`, replacing a file there (MoveFileExW with
// MOVEFILE_REPLACE_EXISTING).
[[nodiscard]] Result<void> move_file_replacing(const std::filesystem::path& from,
                                               const std::filesystem::path& to);

}  // namespace sv::os::win
