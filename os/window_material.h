#pragma once

// Which window material (the translucent backdrop behind the program's
// windows) is in effect, the same decision on every desktop; the Windows
// layer applies it through the Desktop Window Manager, other desktops have
// none and always run opaque.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sv::os {

// The appearance setting "material", in its stored order.
enum class MaterialKind : std::uint8_t { Default = 0, Mica = 1, Acrylic = 2 };

[[nodiscard]] std::string_view material_name(MaterialKind kind);

// The appearance setting "theme".
enum class MaterialTheme : std::uint8_t { Auto, Light, Dark };

// What the system tells about its appearance, when it has been read.
struct MaterialSignals {
  bool transparency = true;
  bool high_contrast = false;
  bool dark = false;
};

struct MaterialInputs {
  MaterialKind requested = MaterialKind::Default;
  MaterialTheme theme = MaterialTheme::Auto;
  std::optional<MaterialSignals> signals;
  // The UI framework's direct composition is switched off.
  bool direct_composition_off = false;
  bool crash_degraded = false;
  // The Windows build number; 0 where it is unknown or there is no Windows.
  std::uint32_t build = 0;
};

struct WindowMaterialState {
  bool dark = false;
  MaterialKind requested = MaterialKind::Default;
  MaterialKind effective = MaterialKind::Default;
  friend bool operator==(const WindowMaterialState&, const WindowMaterialState&) = default;
};

// The first builds that have each material.
inline constexpr std::uint32_t kMicaFirstBuild = 22000;
inline constexpr std::uint32_t kAcrylicFirstBuild = 17763;
// From this build on Mica is set through the system backdrop attribute.
inline constexpr std::uint32_t kSystemBackdropFirstBuild = 22523;

[[nodiscard]] MaterialKind effective_material(const MaterialInputs& inputs);
[[nodiscard]] bool material_dark(MaterialTheme theme,
                                 const std::optional<MaterialSignals>& signals);
[[nodiscard]] WindowMaterialState decide_window_material(const MaterialInputs& inputs);

// The three bytes dark, requested, effective; an absent state packs as
// {false, default, default}.
[[nodiscard]] std::array<std::uint8_t, 3> pack_material_state(
    const std::optional<WindowMaterialState>& state);

// "{dark: true, requested: acrylic, effective: default}", for the log.
[[nodiscard]] std::string material_state_text(const WindowMaterialState& state);

}  // namespace sv::os
