#include "app/shell/quit_hooks.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "core/log/log.h"

namespace sv::app::shell {
namespace {

constexpr std::string_view kTarget = "Skelvoran::platform";

// What the helper thread and the waiting UI thread share; the thread keeps
// its own share, so a thread that outlives the wait never touches freed state.
struct Progress {
  std::mutex mutex;
  std::condition_variable changed;
  std::string running;
  bool done = false;
};

}  // namespace

void QuitHooks::add(std::string name, std::function<void()> hook) {
  hooks_.push_back({std::move(name), std::move(hook)});
}

bool QuitHooks::run(std::chrono::milliseconds limit) {
  if (ran_) return true;
  ran_ = true;
  auto progress = std::make_shared<Progress>();
  std::thread([progress, hooks = std::move(hooks_)] {
    for (const auto& hook : hooks) {
      {
        std::lock_guard lock(progress->mutex);
        progress->running = hook.name;
      }
      hook.body();
    }
    std::lock_guard lock(progress->mutex);
    progress->done = true;
    progress->changed.notify_all();
  }).detach();

  std::unique_lock lock(progress->mutex);
  if (progress->changed.wait_for(lock, limit, [&] { return progress->done; })) return true;
  core::log::warn(kTarget, "the quit hook '{}' did not finish within {} ms; quitting anyway",
                  progress->running, limit.count());
  return false;
}

}  // namespace sv::app::shell
