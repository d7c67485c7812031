/*
 * Hands a helper's start to the core's process launcher; standard error goes to Null and not to a
 * third pipe, which a helper could fill and then block on.
 */
#include "os/x11/piped_child.h"

namespace sv::os::x11 {

Result<PipedChild> spawn_piped(const std::filesystem::path& executable,
                               const std::vector<std::string>& arguments) {
  using core::process::StandardStream;
  return core::process::launch_process({.executable = executable,
                                        .arguments = arguments,
                                        .input = StandardStream::Pipe,
                                        .output = StandardStream::Pipe,
                                        .error = StandardStream::Null});
}

}  // namespace sv::os::x11
