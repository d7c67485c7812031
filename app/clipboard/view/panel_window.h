#pragma once

// The native side of the pop-up panel, the same on every desktop: showing
// it without activation at the cursor, at its remembered place or in the
// centre of the cursor's monitor; hiding it and remembering where it was;
// letting it take the keyboard focus for editing and giving the foreground
// back; its layout and text scale. The desktop's window layer is reached
// through PanelNativeOps; physical pixels there, logical (1/96 inch) sizes
// and saved geometries here.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/panel_commands.h"
#include "core/error.h"
#include "core/settings/window.h"
#include "core/window_state/records.h"
#include "os/keyboard.h"
#include "os/panel_geometry.h"

class QWidget;

namespace sv::app::panel {

inline constexpr std::string_view kNativeTarget = "Skelvoran::platform::native";

// The frames the panel window has drawn in this process: one for every paint
// pass of the window, whichever of its widgets it repaints.
inline std::atomic<std::uint64_t> panel_frame_counter{0};
// Counts the frames of `window`, a top-level widget, in panel_frame_counter.
void count_panel_frames(QWidget& window);

using core::window_state::WindowGeometry;

// The desktop's window layer for the panel window. Window handles are the
// platform's (an X window id, an HWND).
class PanelNativeOps {
 public:
  virtual ~PanelNativeOps() = default;
  [[nodiscard]] virtual std::uint64_t handle() = 0;
  // Styles the window as the panel (never activated, above the others) with
  // its minimum size.
  virtual Result<void> install(const os::PanelMinimum& minimum) = 0;
  virtual void set_minimum(const os::PanelMinimum& minimum) = 0;
  [[nodiscard]] virtual bool visible() = 0;
  virtual void show_no_activate() = 0;
  virtual void hide_release_capture() = 0;
  [[nodiscard]] virtual Result<os::Rect> window_rect() = 0;
  [[nodiscard]] virtual Result<os::Rect> client_rect() = 0;
  [[nodiscard]] virtual std::uint32_t window_dpi() = 0;
  [[nodiscard]] virtual Result<std::pair<std::int32_t, std::int32_t>> cursor() = 0;
  [[nodiscard]] virtual std::vector<os::MonitorInfo> monitors() = 0;
  // Covers `client` with the client area; answers the outer rectangle.
  virtual Result<os::Rect> place(const os::Rect& client, std::uint32_t dpi) = 0;
  virtual Result<void> raise() = 0;
  virtual void set_no_activate(bool no_activate) = 0;
  [[nodiscard]] virtual bool no_activate() = 0;
  [[nodiscard]] virtual std::uint64_t foreground() = 0;
  [[nodiscard]] virtual bool set_foreground_confirmed(std::uint64_t window) = 0;
  [[nodiscard]] virtual bool is_window(std::uint64_t window) = 0;
  // Windows needs a marked Alt tap before it lets the panel take the
  // foreground from the keyboard; desktops without that rule answer true.
  [[nodiscard]] virtual bool marked_alt_tap() = 0;
  // Focuses the panel's main view and asks for a frame; `first_frame` gets
  // the ticks of the first frame painted after the show, once.
  virtual Result<void> prepare_first_frame(std::function<void(std::int64_t)> first_frame) = 0;
  // Tells the window that the pointer left it, so that hover states end.
  virtual void pointer_left() = 0;
  // The root view paints no background of its own behind a material.
  virtual void set_transparent(bool transparent) = 0;
  // Called at the start of each move or resize drag of the panel; desktops
  // whose panel has no drag of its own ignore it.
  virtual void set_drag_start(std::function<void()> callback) { static_cast<void>(callback); }
};

// Where saved geometries live: the window-state store under "clipboard".
struct PanelGeometryStore {
  std::function<std::pair<std::optional<WindowGeometry>, core::settings::WindowPosition>()> load;
  std::function<void(const WindowGeometry&)> save;
};

// What else the panel reaches.
struct PanelServices {
  PanelNativeOps* ops = nullptr;
  PanelEvents* events = nullptr;
  PanelGeometryStore geometry;
  // The keyboard layer's panel key hook; none without one.
  os::KeyboardLayer* keyboard = nullptr;
  // Whether the UI renders (the UI watchdog); true when not asked.
  std::function<bool()> rendering_healthy;
  // Called with the visible flag after each show and hide (the crash phase).
  std::function<void(bool)> visibility_changed;
  // The list self-tests run without the key hook.
  bool list_selftest = false;
};

// The physical client size of the panel.
[[nodiscard]] std::pair<std::int32_t, std::int32_t> panel_size(
    double text_scale, bool wide, const std::optional<WindowGeometry>& geometry, std::uint32_t dpi);

// The target client rectangle and DPI of a show.
struct PanelPlacement {
  os::Rect client;
  std::uint32_t dpi = 96;
};
struct PlacementInput {
  core::settings::WindowPosition position = core::settings::WindowPosition::FollowCursor;
  std::optional<WindowGeometry> geometry;
  double text_scale = 1;
  bool wide = false;
  // The monitor the cursor is on (or the primary) and the anchor in it.
  os::MonitorInfo cursor_monitor;
  std::int32_t anchor_x = 0;
  std::int32_t anchor_y = 0;
  std::vector<os::MonitorInfo> monitors;
  // The panel's frame around its client area, when both rectangles are
  // readable.
  std::optional<os::FrameSizes> frame;
};
[[nodiscard]] PanelPlacement panel_placement(const PlacementInput& input);

class NativePanel final : public PanelWindowControl {
 public:
  NativePanel(PanelServices services, double text_scale, bool wide);

  // Installs the panel style and publishes the window once, before the
  // first command; a drag of the installed panel closes its popups.
  void setup();
  // The keyboard layer, once the platform start has it.
  void set_keyboard(os::KeyboardLayer* keyboard) { services_.keyboard = keyboard; }

  [[nodiscard]] bool is_visible() override;
  void show(const PanelTrigger& trigger) override;
  void raise() override;
  void set_hidden(const PanelTrigger& trigger) override;
  void begin_editing(EditingMode mode) override;
  void end_editing() override;
  void set_text_scale(double scale) override;
  void set_layout(bool wide) override;
  void apply_material(const command::SetMaterial& material) override;
  void set_input_capture(bool on) override;
  [[nodiscard]] bool capture_active() override;
  void emit_event(PanelEvent event) override;
  void set_hide_on_outside_click(bool hide) override { hide_on_outside_click_ = hide; }
  [[nodiscard]] bool hide_on_outside_click() const override { return hide_on_outside_click_; }

  // Gives the foreground back; `restore` brings the previous window to the
  // front again.
  void restore_foreground(bool restore);
  [[nodiscard]] std::optional<WindowGeometry> window_geometry();
  // A JSON fragment of the panel's state for probe lines.
  [[nodiscard]] std::string state_text(const std::optional<PanelPlacement>& target = {});

  [[nodiscard]] bool editing() const { return editing_; }
  [[nodiscard]] const std::optional<WindowGeometry>& remembered() const { return remembered_; }
  [[nodiscard]] bool wide() const { return wide_; }
  [[nodiscard]] double text_scale() const { return text_scale_; }
  [[nodiscard]] std::optional<std::uint64_t> capture_target() const { return capture_target_; }
  // The window that was in front when the panel last opened, kept after the
  // hide: a paste types into it.
  [[nodiscard]] std::optional<std::uint64_t> opened_over() const { return opened_over_; }

 private:
  [[nodiscard]] os::PanelMinimum minimum() const;
  void start_capture(std::uint64_t target);
  void stop_capture();
  // Leaves the keys to the panel while it is edited.
  void release_keys();
  std::optional<PanelPlacement> compute_placement(const std::optional<WindowGeometry>& geometry,
                                                  core::settings::WindowPosition position);

  PanelServices services_;
  double text_scale_ = 1;
  bool wide_ = false;
  bool editing_ = false;
  bool hide_on_outside_click_ = true;
  std::optional<WindowGeometry> remembered_;
  std::optional<std::uint64_t> previous_foreground_;
  std::optional<std::uint64_t> opened_over_;
  // The keyboard capture: wanted while the panel shows; active for the
  // target window while the hook runs.
  bool capture_wanted_ = false;
  std::optional<std::uint64_t> capture_target_;
  // The key hook was started and not stopped since (it outlasts the capture
  // while the panel is edited).
  bool hook_held_ = false;
  // Held from a show to the next hide: what runs after the show's first
  // frame checks that the same show still lasts.
  std::shared_ptr<const int> show_;
};

}  // namespace sv::app::panel
