#pragma once

// Helpers for the Windows tests: temporary folders, files, waiting, and
// reaching the host system when the tests run under Wine.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "os/win/clipboard_backend.h"
#include "testing/wine.h"

namespace sv::os::win::testing {

// A fresh folder under the Windows temporary folder, removed with its
// contents when the object ends.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // Writes `bytes` to the file `name` in the folder and answers its path.
  std::filesystem::path write(std::string_view name, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

[[nodiscard]] std::string read_binary_file(const std::filesystem::path& path);

// A clipboard backend; throws, ending the test, when there is none.
[[nodiscard]] std::unique_ptr<WinClipboardBackend> make_backend();

// Ends the running test with a failure when `condition` is false, from a
// helper where ASSERT would only return from the helper: the exception
// carries `what` to GoogleTest's report.
void require(bool condition, std::string_view what);

// Polls `done` every 20 ms until it answers true or the time is up.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

using ::sv::testing::running_under_wine;

// Wine only: the host's path of a Windows path.
[[nodiscard]] std::optional<std::string> host_path(const std::filesystem::path& path);

// Wine only: runs a shell script on the host system and waits until it has
// finished. Wine starts host programs but hands out no process handle for
// them, so the script is followed by the creation of a marker file, which
// is awaited. False when the script could not be started or did not finish
// in time.
bool run_host_script(std::string_view script, std::chrono::milliseconds timeout);

}  // namespace sv::os::win::testing
