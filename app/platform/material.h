#pragma once

// The window material in effect for the program's windows: decided from the
// appearance settings, the desktop and the crash state, kept as the
// process's current state, and logged when it changes.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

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

// The program's open windows that follow the material, besides the panel
// (which hears it through its command loop). An opener registers its window
// once the window is open; each refresh then brings every registered window
// in line, and a window that is gone leaves the list.
class MaterialWindows {
 public:
  // Brings the window in line with a state; false once the window is gone.
  using Apply = std::function<bool(const os::WindowMaterialState&)>;

  // Registers the window under its native id, in place of an earlier
  // registration under that id, and applies the state in effect, if any.
  void track(std::uint64_t window, Apply apply,
             const std::optional<os::WindowMaterialState>& current);
  void apply(const os::WindowMaterialState& state);
  [[nodiscard]] std::vector<std::uint64_t> windows() const;

 private:
  struct Tracked {
    std::uint64_t window;
    Apply apply;
  };
  std::vector<Tracked> tracked_;
};

}  // namespace sv::app::platform
