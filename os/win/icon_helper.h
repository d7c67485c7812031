#pragma once

// The icon helper: a second instance of the program, started with
// "--icon-helper", that extracts the shell's icons of files for the main
// process, so that a shell extension that hangs or crashes takes only the
// helper with it. The wire format is in os/icon_helper_wire.h, the request
// loop in os/icon_helper_serve.h.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/fs/fd.h"
#include "core/fs/win32.h"
#include "os/icon_helper_restart.h"
#include "os/icon_helper_wire.h"

namespace sv::os::win {

// The helper mode: answers requests from `input` on `output` one after the
// other, and ends at the end of the input, after a reading error or a
// failed write, or when no request came for `idle`. Returns the exit code,
// always 0; the error that ended it, if any, goes to `error_output`.
int icon_helper_main(HANDLE input, HANDLE output, HANDLE error_output,
                     std::chrono::milliseconds idle = std::chrono::seconds(30));

// The main process's end: starts the helper on demand (without a window,
// in a job that kills it when this process ends), restarts it when it left
// while idle, kills it when an exchange fails, and after failures waits
// before starting another (IconHelperRestart).
class IconHelperClient {
 public:
  explicit IconHelperClient(std::filesystem::path executable,
                            std::vector<std::string> arguments = {
                                std::string(kIconHelperArgument)});
  ~IconHelperClient();
  IconHelperClient(const IconHelperClient&) = delete;
  IconHelperClient& operator=(const IconHelperClient&) = delete;

  // The PNG of the shell's icon of the file, or nothing; exchanges never
  // overlap.
  [[nodiscard]] std::optional<std::string> icon_png(const std::filesystem::path& path,
                                                    std::uint32_t size);

  // The process id of the running helper, when one runs.
  [[nodiscard]] std::optional<DWORD> helper_pid() const;

 private:
  enum class Answer { Icon, NoIcon, Retry };
  enum class ChildState { Running, EndedCleanly, Failed };

  Answer request(const std::filesystem::path& path, std::uint32_t size,
                 std::optional<std::string>& png);
  bool start_helper();
  ChildState poll_child(std::string& description) const;
  void forget_helper();
  void reset();

  std::filesystem::path executable_;
  std::vector<std::string> arguments_;
  mutable std::mutex mutex_;
  core::fs::UniqueFd input_;
  core::fs::UniqueFd output_;
  core::fs::UniqueHandle job_;
  core::fs::UniqueHandle child_;
  DWORD child_pid_ = 0;
  IconHelperRestart restart_;
};

// The process-wide client for `executable`, created on first use.
[[nodiscard]] std::optional<std::string> icon_png_through_helper(
    const std::filesystem::path& executable, const std::filesystem::path& path, std::uint32_t size);

}  // namespace sv::os::win
