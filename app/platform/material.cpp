/*
 * Decides which window material applies and brings the registered windows in line with it. A
 * request is translated into the inputs of os::decide_window_material, and material_refresh stores
 * the answer in the caller's state and reports a change. It does not touch the windows itself: the
 * state reaches them through MaterialWindows, at registration or by a call to apply. The
 * callbacks' return values keep that list free of closed windows.
 */
#include "app/platform/material.h"

#include <fmt/format.h>

#include <string_view>

#include "app/probe/probe_log.h"
#include "core/log/log.h"
#include "core/log/targets.h"

namespace sv::app::platform {
namespace {

os::MaterialKind kind_of(core::settings::MaterialChoice choice) {
  switch (choice) {
    case core::settings::MaterialChoice::Mica:
      return os::MaterialKind::Mica;
    case core::settings::MaterialChoice::Acrylic:
      return os::MaterialKind::Acrylic;
    case core::settings::MaterialChoice::Default:
      break;
  }
  // Default leaves the switch by break, so a value outside the enumeration ends up here as well.
  return os::MaterialKind::Default;
}

os::MaterialTheme theme_of(core::settings::ThemeChoice choice) {
  switch (choice) {
    case core::settings::ThemeChoice::Light:
      return os::MaterialTheme::Light;
    case core::settings::ThemeChoice::Dark:
      return os::MaterialTheme::Dark;
    case core::settings::ThemeChoice::Auto:
      break;
  }
  return os::MaterialTheme::Auto;
}

}  // namespace

os::MaterialInputs material_inputs(const MaterialRequest& request) {
  return {kind_of(request.appearance.material),
          theme_of(request.appearance.theme),
          request.signals,
          false,
          request.crash_degraded,
          request.windows_build};
}

bool material_refresh(const MaterialRequest& request,
                      std::optional<os::WindowMaterialState>& current) {
  const os::WindowMaterialState state = os::decide_window_material(material_inputs(request));
  // An empty current counts as a change, so the first decision is logged whatever it is.
  const bool changed = !current || *current != state;
  current = state;
  if (changed) {
    core::log::info(core::log::target::kPlatformMaterial, "window material: {}",
                    os::material_state_text(state));
    probe::probe_log_event("material",
                           fmt::format(R"(,"requested":"{}","effective":"{}","dark":{})",
                                       os::material_name(state.requested),
                                       os::material_name(state.effective), state.dark));
  }
  return changed;
}

void MaterialWindows::track(std::uint64_t window, Apply apply,
                            const std::optional<os::WindowMaterialState>& current) {
  // The old entry goes first, so if the new callback finds its window gone, nothing stays
  // registered under that id. Without a current state the callback is stored uncalled and first
  // runs at the next apply.
  std::erase_if(tracked_, [window](const Tracked& tracked) { return tracked.window == window; });
  if (current && !apply(*current)) return;
  tracked_.push_back({window, std::move(apply)});
}

void MaterialWindows::apply(const os::WindowMaterialState& state) {
  // The predicate does the work: each callback runs once, and its false answer removes the entry.
  // A callback must not call track or apply on this object, as that would change the vector during
  // the pass.
  std::erase_if(tracked_, [&state](const Tracked& tracked) { return !tracked.apply(state); });
}

// The ids come in order of registration; a window tracked again moves to the end.
std::vector<std::uint64_t> MaterialWindows::windows() const {
  std::vector<std::uint64_t> ids;
  ids.reserve(tracked_.size());
  for (const Tracked& tracked : tracked_) ids.push_back(tracked.window);
  return ids;
}

}  // namespace sv::app::platform
