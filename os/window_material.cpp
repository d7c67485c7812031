/*
 * Decides from the settings, the system's signals and the build number which material a window
 * gets and whether it is dark. The two answers are worked out independently and joined into one
 * state, which keeps the request beside the effective kind and can be turned into bytes or log
 * text. The results depend on the arguments alone.
 */
#include "os/window_material.h"

#include <fmt/format.h>

namespace sv::os {

std::string_view material_name(MaterialKind kind) {
  switch (kind) {
    case MaterialKind::Mica:
      return "mica";
    case MaterialKind::Acrylic:
      return "acrylic";
    case MaterialKind::Default:
      break;
  }
  return "default";
}

MaterialKind effective_material(const MaterialInputs& inputs) {
  if (inputs.requested == MaterialKind::Default) return MaterialKind::Default;
  // Signals that have not been read block nothing; the remaining checks then decide.
  if (inputs.signals && (!inputs.signals->transparency || inputs.signals->high_contrast)) {
    return MaterialKind::Default;
  }
  if (inputs.direct_composition_off || inputs.crash_degraded) return MaterialKind::Default;
  // Build 19045 lies between the two limits, so there Acrylic is kept while Mica falls back to
  // Default.
  const std::uint32_t first =
      inputs.requested == MaterialKind::Mica ? kMicaFirstBuild : kAcrylicFirstBuild;
  if (inputs.build < first) return MaterialKind::Default;
  return inputs.requested;
}

bool material_dark(MaterialTheme theme, const std::optional<MaterialSignals>& signals) {
  switch (theme) {
    case MaterialTheme::Dark:
      return true;
    case MaterialTheme::Light:
      return false;
    case MaterialTheme::Auto:
      break;
  }
  // Auto without signals means light.
  return signals && signals->dark;
}

WindowMaterialState decide_window_material(const MaterialInputs& inputs) {
  return {material_dark(inputs.theme, inputs.signals), inputs.requested,
          effective_material(inputs)};
}

std::array<std::uint8_t, 3> pack_material_state(const std::optional<WindowMaterialState>& state) {
  const WindowMaterialState value = state.value_or(WindowMaterialState{});
  return {static_cast<std::uint8_t>(value.dark), static_cast<std::uint8_t>(value.requested),
          static_cast<std::uint8_t>(value.effective)};
}

std::string material_state_text(const WindowMaterialState& state) {
  return fmt::format("{{dark: {}, requested: {}, effective: {}}}", state.dark,
                     material_name(state.requested), material_name(state.effective));
}

}  // namespace sv::os
