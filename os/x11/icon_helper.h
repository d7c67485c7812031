#pragma once

// The icon helper: a second instance of the program, started with
// "--icon-helper", that makes file-type icons for the main process, so that
// a misbehaving icon theme or image decoder cannot hang or crash it.
// The wire format is in os/icon_helper_wire.h, the request loop in
// os/icon_helper_serve.h.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/icon_helper_restart.h"
#include "os/icon_helper_wire.h"
#include "os/x11/piped_child.h"

namespace sv::os::x11 {

class HelperProcess;

// The helper mode: answers requests from `input` on `output` one after the
// other, and ends at the end of the input, after a reading error or a
// failed write, or when no request came for `idle`. Returns the exit code,
// always 0; the error that ended it, if any, goes to standard error.
int icon_helper_main(int input, int output,
                     std::chrono::milliseconds idle = std::chrono::seconds(30));

// The main process's end: starts the helper on demand, restarts it when it
// left while idle, kills it when an exchange fails, and after failures
// waits before starting another (IconHelperRestart).
class IconHelperClient {
 public:
  explicit IconHelperClient(std::filesystem::path executable,
                            std::vector<std::string> arguments = {
                                std::string(kIconHelperArgument)});
  ~IconHelperClient();
  IconHelperClient(const IconHelperClient&) = delete;
  IconHelperClient& operator=(const IconHelperClient&) = delete;

  // The PNG of the file's type icon, or nothing; exchanges never overlap.
  [[nodiscard]] std::optional<std::string> icon_png(std::string_view path, std::uint32_t size);

  // The process id of the running helper, when one runs.
  [[nodiscard]] std::optional<pid_t> helper_pid() const;

 private:
  enum class Answer { Icon, NoIcon, Retry };
  Answer request(std::string_view path, std::uint32_t size, std::optional<std::string>& png);
  bool start_helper();
  void forget_helper();
  void reset();

  std::filesystem::path executable_;
  std::vector<std::string> arguments_;
  mutable std::mutex mutex_;
  std::shared_ptr<HelperProcess> child_;
  core::fs::UniqueFd input_;
  core::fs::UniqueFd output_;
  IconHelperRestart restart_;
};

// The process-wide client for `executable`, created on first use.
[[nodiscard]] std::optional<std::string> icon_png_through_helper(
    const std::filesystem::path& executable, std::string_view path, std::uint32_t size);

}  // namespace sv::os::x11
