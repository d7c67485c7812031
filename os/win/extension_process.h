#pragma once

// Extension child processes on Windows: started with three anonymous pipes
// for its standard streams, no console window, below-normal priority, and
// held in a job object that kills it when the last handle to the job closes,
// so that no extension outlives the core, also after a crash.

#include <windows.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"

namespace sv::os::win {

// An owned kernel handle, closed when it goes away. Move-only.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle)
      : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  [[nodiscard]] HANDLE get() const { return handle_; }
  [[nodiscard]] explicit operator bool() const { return handle_ != nullptr; }
  void reset() {
    if (handle_ != nullptr) ::CloseHandle(std::exchange(handle_, nullptr));
  }

 private:
  HANDLE handle_ = nullptr;
};

// What a start gives. The job is declared first, so that it closes last and
// ends the child only after its pipes have closed.
struct ExtensionProcess {
  UniqueHandle job;
  UniqueHandle process;
  DWORD process_id = 0;
  UniqueHandle input;   // writes the child's standard input
  UniqueHandle output;  // reads the child's standard output
  UniqueHandle error;   // reads the child's standard error
};

// Joins the program and its arguments into one command line by the usual
// quoting rules: an argument that is empty or holds a blank, a tab or a
// quotation mark is quoted, its inner quotation marks and the backslashes
// before them escaped.
[[nodiscard]] std::wstring extension_command_line(const std::filesystem::path& executable,
                                                  const std::vector<std::string>& arguments);

// A new unnamed job with JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE as its only limit,
// holding `process`; the system's text when a step fails.
[[nodiscard]] Result<UniqueHandle> assign_kill_on_close_job(HANDLE process);

// Starts the extension; the environment and working folder are inherited. A
// program that cannot be started fails with the system's text; a failure
// after the start terminates and reaps the child first.
[[nodiscard]] Result<ExtensionProcess> start_extension_process(
    const std::filesystem::path& executable, const std::vector<std::string>& arguments);

// Terminates the process with exit code 1 and waits for it; failures are
// ignored.
void terminate_extension_process(HANDLE process);

}  // namespace sv::os::win
