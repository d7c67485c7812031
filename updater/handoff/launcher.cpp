/*
 * Passes the hand-off's requests to start programs on to the operating system layer.
 * system_process_launcher hands out a stateless object behind the ProcessLauncher interface, and
 * its methods return the Result of the os call unchanged.
 */
#include "updater/handoff/launcher.h"

#include "os/process.h"

#ifdef _WIN32
#include "os/win/installer.h"
#endif

namespace sv::updater {
namespace {

class SystemProcessLauncher final : public ProcessLauncher {
 public:
  Result<void> launch_installer(const std::filesystem::path& file, std::string_view parameters,
                                bool silent) override {
#ifdef _WIN32
    return os::win::launch_installer(file, parameters, silent);
#else
    (void)file;
    (void)parameters;
    (void)silent;
    // Failing at run time, instead of leaving the method out, lets callers compile unchanged on
    // other systems and report the error.
    return fail("the setup program can only be started on Windows");
#endif
  }
  Result<void> start_program(const std::filesystem::path& executable,
                             const std::vector<std::string>& arguments) override {
    return os::start_program(executable, arguments);
  }
  Result<void> run_program(const std::filesystem::path& executable,
                           const std::vector<std::string>& arguments) override {
    return os::run_program(executable, arguments);
  }
};

}  // namespace

std::shared_ptr<ProcessLauncher> system_process_launcher() {
  return std::make_shared<SystemProcessLauncher>();
}

}  // namespace sv::updater
