#include "os/win/window_reveal.h"

#include <map>
#include <string_view>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "os/win/material.h"

namespace sv::os::win {
namespace {

struct Fallback {
  HWND window;
  std::shared_ptr<RevealState> state;
};

// The fallback timers, by timer id. Only the UI thread opens windows, and a
// thread timer calls back on the thread that set it, so only the UI thread
// reads or changes them. Not thread_local: see core/runtime/runtime.h.
std::map<UINT_PTR, Fallback>& fallbacks() {
  static std::map<UINT_PTR, Fallback> timers;
  return timers;
}

void CALLBACK reveal_fallback(HWND /*window*/, UINT /*message*/, UINT_PTR id, DWORD /*time*/) {
  KillTimer(nullptr, id);
  auto found = fallbacks().find(id);
  if (found == fallbacks().end()) return;
  const Fallback fallback = found->second;
  fallbacks().erase(found);
  // A window closed in the meantime: nothing to reveal.
  if (!IsWindow(fallback.window)) return;
  fallback.state->reveal();
}

}  // namespace

std::function<void()> open_cloaked_window(HWND window, std::function<void()> pending) {
  if (Result<void> cloaked = set_window_cloaked(window, true); !cloaked) {
    core::log::warn(core::log::target::kPlatform, "could not cloak window: {}",
                    cloaked.error().full());
  }
  auto uncloak = [window] {
    if (Result<void> shown = set_window_cloaked(window, false); !shown) {
      core::log::warn(core::log::target::kPlatform, "could not uncloak window: {}",
                      shown.error().full());
    }
  };
  auto state = std::make_shared<RevealState>(std::move(uncloak), std::move(pending));
  if (const UINT_PTR id = SetTimer(nullptr, 0, kRevealFallbackMilliseconds, reveal_fallback)) {
    fallbacks()[id] = {window, state};
  }
  return [state] { state->reveal(); };
}

}  // namespace sv::os::win
