#pragma once

// Saved window geometry and the files that hold it.
//
// The geometry file maps a window key (the panel uses "clipboard") to a
// WindowGeometry in logical pixels. Version 1.x kept physical pixels in
// "window-state.json" (window key to LegacyWindowState); that file is only
// read, to convert it once.
//
// Both files are one JSON object; each value is an object with every member
// of its record (other members are skipped) or the array of the members in
// order. A window key given twice keeps the later value; any error fails the
// whole file.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "core/error.h"
#include "core/json/record.h"

namespace sv::core::window_state {

inline constexpr std::string_view kGeometryFileName = "window-geometry.json";
inline constexpr std::string_view kLegacyFileName = "window-state.json";

struct WindowGeometry {
  double x = 0;       // left edge, logical pixels
  double y = 0;       // top edge, logical pixels
  double width = 0;   // logical pixels
  double height = 0;  // logical pixels
  double scale = 0;   // the monitor's DPI / 96
  friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

// One window of the 1.x file, in physical pixels.
struct LegacyWindowState {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const LegacyWindowState&, const LegacyWindowState&) = default;
};

// One display monitor as the UI side describes it for the 1.x conversion.
struct MonitorArea {
  double scale = 1;         // DPI / 96
  std::int32_t left = 0;    // physical pixels
  std::int32_t top = 0;     // physical pixels
  std::uint32_t width = 0;  // physical pixels
  std::uint32_t height = 0;
};

using Geometries = std::map<std::string, WindowGeometry>;
using LegacyStates = std::map<std::string, LegacyWindowState>;

// Success when all five values are finite, |x| and |y| are at most 1000000,
// 0 < width, height <= 1000000 and scale > 0; else "invalid window geometry:
// " and the geometry's rendering.
[[nodiscard]] Result<void> window_geometry_validate(const WindowGeometry& geometry);

// The geometry a 1.x entry gets on the first monitor (in the given order)
// whose half-open rectangle holds its top-left corner: each value divided by
// that monitor's scale. Nothing when no monitor holds the corner, when that
// monitor's scale is not a positive finite number, or when the result is not
// a valid geometry.
[[nodiscard]] std::optional<WindowGeometry> convert_legacy_state(
    const LegacyWindowState& state, std::span<const MonitorArea> monitors);

[[nodiscard]] Result<Geometries> read_geometry_file(std::string_view text);
[[nodiscard]] Result<LegacyStates> read_legacy_file(std::string_view text);

// Indented JSON text; numbers in their shortest exact form, whole ones with
// ".0".
[[nodiscard]] std::string geometry_file_text(const Geometries& geometries);

}  // namespace sv::core::window_state

template <>
struct sv::core::json::Record<sv::core::window_state::WindowGeometry> {
  using R = sv::core::window_state::WindowGeometry;
  static constexpr std::string_view name = "WindowGeometry";
  static constexpr auto fields =
      std::tuple{field("x", "x", &R::x, kRequired), field("y", "y", &R::y, kRequired),
                 field("width", "width", &R::width, kRequired),
                 field("height", "height", &R::height, kRequired),
                 field("scale", "scale", &R::scale, kRequired)};
};

template <>
struct sv::core::json::Record<sv::core::window_state::LegacyWindowState> {
  using R = sv::core::window_state::LegacyWindowState;
  static constexpr std::string_view name = "LegacyWindowState";
  static constexpr auto fields =
      std::tuple{field("x", "x", &R::x, kRequired), field("y", "y", &R::y, kRequired),
                 field("width", "width", &R::width, kRequired),
                 field("height", "height", &R::height, kRequired)};
};
