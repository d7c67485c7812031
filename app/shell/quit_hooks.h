#pragma once

// The work that runs when the application quits, in the order it was
// registered, before the UI loop ends: the core's shutdown, the release of
// the single instance and whatever later parts of the shell add. The hooks
// run once; a second run does nothing.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace sv::app::shell {

class QuitHooks {
 public:
  // Registers `hook`, which runs after every hook registered before it.
  void add(std::string name, std::function<void()> hook);
  // The same for a hook that must run on the thread that calls run() (it
  // touches objects of the UI thread) and that completes at once.
  void add_on_caller(std::string name, std::function<void()> hook);

  // Runs every hook in order, each on a helper thread unless it runs on the
  // caller, and waits up to `limit` for all of them together. True when they
  // all finished; false when the limit passed, after a WARN line naming the
  // hook that was still running. The process must then end without running
  // destructors (the hook still runs; later hooks do not).
  [[nodiscard]] bool run(std::chrono::milliseconds limit);

 private:
  struct Hook {
    std::string name;
    std::function<void()> body;
    bool on_caller = false;
  };
  std::vector<Hook> hooks_;
  bool ran_ = false;
};

// How long the quit hooks may take together before the process ends anyway.
inline constexpr auto kQuitHooksLimit = std::chrono::seconds(10);

}  // namespace sv::app::shell
