#include "app/shell/quit_hooks.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "core/log/log.h"
#include "core/log/targets.h"

namespace sv::app::shell {
namespace {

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
  hooks_.push_back({std::move(name), std::move(hook), false});
}

void QuitHooks::add_on_caller(std::string name, std::function<void()> hook) {
  hooks_.push_back({std::move(name), std::move(hook), true});
}

bool QuitHooks::run(std::chrono::milliseconds limit) {
  if (ran_) return true;
  ran_ = true;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<Hook> hooks = std::move(hooks_);
  for (std::size_t next = 0; next < hooks.size();) {
    if (hooks[next].on_caller) {
      core::log::info(core::log::target::kPlatform, "quit hook: {}", hooks[next].name);
      hooks[next++].body();
      continue;
    }
    // The helper-thread hooks up to the next caller hook, in one thread.
    std::vector<Hook> batch;
    while (next < hooks.size() && !hooks[next].on_caller) batch.push_back(std::move(hooks[next++]));
    auto progress = std::make_shared<Progress>();
    std::thread([progress, batch = std::move(batch)] {
      for (const auto& hook : batch) {
        {
          std::lock_guard lock(progress->mutex);
          progress->running = hook.name;
        }
        core::log::info(core::log::target::kPlatform, "quit hook: {}", hook.name);
        hook.body();
      }
      std::lock_guard lock(progress->mutex);
      progress->done = true;
      progress->changed.notify_all();
    }).detach();

    std::unique_lock lock(progress->mutex);
    if (!progress->changed.wait_until(lock, deadline, [&] { return progress->done; })) {
      core::log::warn(core::log::target::kPlatform,
                      "the quit hook '{}' did not finish within {} ms; quitting anyway",
                      progress->running, limit.count());
      return false;
    }
  }
  return true;
}

}  // namespace sv::app::shell
