#pragma once

// The window material in effect for the program's windows: decided from the
// appearance settings, the desktop and the crash state, kept as the
// process's current state, and logged when it changes.

#include <cstdint>
#include <optional>

#include "core/settings/general.h"
#include "os/window_material.h"

namespace sv::app::platform {

struct MaterialRequest {
  core::settings::Appearance appearance;
  // The system's transparency, contrast and dark setting, once read.
  std::optional<os::MaterialSignals> signals;
  // The Windows build number; 0 without Windows.
  std::uint32_t windows_build = 0;
  bool crash_degraded = false;
};

// The inputs of the decision. Qt has no switch that turns its direct
// composition off, so that input is always clear.
[[nodiscard]] os::MaterialInputs material_inputs(const MaterialRequest& request);

// Decides the state, installs it as `current` and, when it changed, logs
// "window material: " with it and writes the probe event "material".
// Answers whether it changed.
bool material_refresh(const MaterialRequest& request,
                      std::optional<os::WindowMaterialState>& current);

}  // namespace sv::app::platform
