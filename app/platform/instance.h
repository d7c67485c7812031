#pragma once

// The single instance of this start, and the inbox where the command lines
// of later launches arrive.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "os/single_instance.h"

namespace sv::app::platform {

// Commands of later launches, handed over by the thread that serves the
// single instance and taken by the UI loop, which the listener wakes.
class InstanceInbox {
 public:
  // Called after each push, on the pushing thread.
  void set_listener(std::function<void()> listener);
  void push(os::ForwardedCommand command);
  [[nodiscard]] std::vector<os::ForwardedCommand> take();

 private:
  std::mutex mutex_;
  std::vector<os::ForwardedCommand> pending_;
  std::function<void()> listener_;
};

// The single instance this process serves. A restart gives it up, so that
// the new process can take it, and takes it back when that process could not
// be started.
class Instance {
 public:
  Instance(std::string identifier, InstanceInbox& inbox, std::unique_ptr<os::SingleInstance> held);

  [[nodiscard]] bool served() const { return held_ != nullptr; }
  // Closes the command channel and releases the lock; nothing when it is no
  // longer served.
  void release();
  // Takes the single instance back after a failed restart, with commands
  // going to the same inbox; nothing to do while it is still served. Fails
  // when another instance took the name in between.
  [[nodiscard]] Result<void> reacquire();

 private:
  std::string identifier_;
  InstanceInbox* inbox_;
  std::unique_ptr<os::SingleInstance> held_;
};

// Takes the single instance for `identifier`, or nothing when this launch
// ends here: its command line went to the running instance, or, in a
// relaunch after a crash (which waits for the crashed instance's lock and
// never hands over to it), the crashed instance did not exit in time.
[[nodiscard]] Result<std::optional<Instance>> take_single_instance(const std::string& identifier,
                                                                   bool relaunched_after_crash,
                                                                   InstanceInbox& inbox);

}  // namespace sv::app::platform
