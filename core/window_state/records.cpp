/*
 * Checks window geometries, turns 1.x entries into logical pixels for the monitor they sit on, and
 * moves both maps between JSON text and memory. Reading text does not apply the range check; the
 * conversion applies it to its own result.
 */
#include "core/window_state/records.h"

#include <fmt/format.h>

#include <cmath>

namespace sv::core::window_state {

namespace {

constexpr double kMaxCoordinate = 1'000'000;

bool contains(const MonitorArea& m, std::int64_t x, std::int64_t y) {
  // Widening before the sum keeps the edge signed: in 32 bits, -1920 + 1000u would wrap to
  // 4294966376.
  return m.left <= x && x < std::int64_t{m.left} + m.width && m.top <= y &&
         y < std::int64_t{m.top} + m.height;
}

}  // namespace

Result<void> window_geometry_validate(const WindowGeometry& g) {
  const bool finite = std::isfinite(g.x) && std::isfinite(g.y) && std::isfinite(g.width) &&
                      std::isfinite(g.height) && std::isfinite(g.scale);
  // Comparisons with NaN are false and the other values have upper bounds, so the finite test
  // alone decides only for an infinite scale.
  const bool valid = finite && std::abs(g.x) <= kMaxCoordinate && std::abs(g.y) <= kMaxCoordinate &&
                     g.width > 0 && g.width <= kMaxCoordinate && g.height > 0 &&
                     g.height <= kMaxCoordinate && g.scale > 0;
  if (valid) return {};
  return fail(fmt::format("invalid window geometry: {}", json::render(g)));
}

std::optional<WindowGeometry> convert_legacy_state(const LegacyWindowState& state,
                                                   std::span<const MonitorArea> monitors) {
  for (const auto& monitor : monitors) {
    if (!contains(monitor, state.x, state.y)) continue;
    // The first monitor holding the corner decides, even when its scale is
    // unusable.
    const double s = monitor.scale;
    if (!(std::isfinite(s) && s > 0)) return std::nullopt;
    const WindowGeometry geometry{state.x / s, state.y / s, state.width / s, state.height / s, s};
    // Division can leave a value out of range: a width of 4000000 at scale 1 stays above 1000000
    // and gives nothing.
    if (!window_geometry_validate(geometry)) return std::nullopt;
    return geometry;
  }
  return std::nullopt;
}

Result<Geometries> read_geometry_file(std::string_view text) {
  return json::read_text<Geometries>(text);
}

Result<LegacyStates> read_legacy_file(std::string_view text) {
  return json::read_text<LegacyStates>(text);
}

std::string geometry_file_text(const Geometries& geometries) {
  return json::write_text(geometries);
}

}  // namespace sv::core::window_state
