/*
 * Subclasses a framework window to make it a floating panel, and places, shows and measures
 * windows. panel_install_subclass hangs a PanelSubclassState on the window as a property;
 * panel_subclass_proc and the panel functions find it through state_of, and WM_NCDESTROY frees it.
 * A press on the caption or a border enters start_drag, mouse moves go to follow_drag, and a
 * release or lost capture ends the drag. cover_client records where it places a window, and the
 * subclass procedure returns the window there when something else moves it.
 */
#include "os/win/panel_window.h"

#include <commctrl.h>
#include <shellscalingapi.h>
#include <windowsx.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "os/win/os_error.h"

namespace sv::os::win {
namespace {

constexpr std::string_view kMonitorTarget = "skelvoran_os::win::monitor";
constexpr wchar_t kStateProperty[] = L"SkelvoranPanelState";
// "SVNL": the same identifier installs and removes the subclass.
constexpr UINT_PTR kPanelSubclassId = 0x53564E4C;

// Allocated by panel_install_subclass and owned by the window from then on. WM_NCDESTROY deletes
// it, so a pointer from state_of must not be kept for later.
struct PanelSubclassState {
  bool drag_active = false;
  RECT start_rect{};
  POINT start_cursor{};
  int hit = HTCAPTION;
  PanelMinimum minimum;
  DragStartCallback drag_start;
  // Non-zero while the drag-start callback runs: it may then neither be
  // called again nor replaced.
  int drag_start_borrowed = 0;
  // The rectangle the window was placed at, kept until it hides, a drag of
  // its own starts or its DPI changes.
  std::optional<RECT> placed;
  // How often the window was placed there again since (a manager that keeps
  // moving it is left alone after a few).
  int placed_again = 0;
};

// Process-wide totals over all panels, atomic so that panel_activation_stats can read them without
// a lock.
struct Counters {
  std::atomic<std::uint64_t> activations{0};
  std::atomic<std::uint64_t> phantom_activations{0};
  std::array<std::atomic<std::uint64_t>, 5> replies{};
  std::atomic<std::uint64_t> overrides{0};
};
Counters counters;

std::mutex sink_mutex;
SystemSettingsSink settings_sink;
bool settings_sink_set = false;

Rect to_rect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

PanelSubclassState* state_of(HWND window) {
  return static_cast<PanelSubclassState*>(GetPropW(window, kStateProperty));
}

// Copies the sink under the lock and calls the copy after releasing it: a sink that called
// install_system_settings_sink with the lock still held would block on the non-recursive mutex.
void call_settings_sink(UINT message, WPARAM wparam, LPARAM lparam) {
  SystemSettingsSink sink;
  {
    std::lock_guard lock(sink_mutex);
    if (!settings_sink_set) return;
    sink = settings_sink;
  }
  sink(message, wparam, lparam);
}

// The border codes are consecutive, HTLEFT (10) to HTBOTTOMRIGHT (17), so one range test covers
// the four edges and the four corners.
bool is_drag_hit(WPARAM hit) { return hit == HTCAPTION || (hit >= HTLEFT && hit <= HTBOTTOMRIGHT); }

// A placed window that the window system moved or sized of its own accord
// is placed again, through a message posted to it: a window manager under
// Wine keeps a window's frame inside the screen as it maps it, which moves a
// client area placed against the screen's edge off its target by the width
// of the frame. (Turning the change back in WM_WINDOWPOSCHANGING would
// leave the X window where the manager put it.)
constexpr int kMaxPlacedAgain = 3;

// The system hands out the number at run time, so it cannot be a case label; panel_subclass_proc
// compares it in its default branch.
UINT place_again_message() {
  static const UINT message = RegisterWindowMessageW(L"SkelvoranPanelPlaceAgain");
  return message;
}

// Ignores the fields that SWP_NOMOVE or SWP_NOSIZE rule out. For a window placed at {192, 119,
// 608, 458}, a change to x 184 counts as moved, while the same corner with cx 416 and cy 339 does
// not count.
bool moved_off(const RECT& placed, const WINDOWPOS& pos) {
  const bool moved = (pos.flags & SWP_NOMOVE) == 0 && (pos.x != placed.left || pos.y != placed.top);
  const bool sized = (pos.flags & SWP_NOSIZE) == 0 &&
                     (pos.cx != placed.right - placed.left || pos.cy != placed.bottom - placed.top);
  return moved || sized;
}

void start_drag(HWND window, PanelSubclassState& state, UINT message, WPARAM wparam,
                LPARAM lparam) {
  // The user is choosing a new place; if the old one were kept, the first position change after
  // the drag would send the window back.
  state.placed.reset();
  if (state.drag_start && state.drag_start_borrowed == 0) {
    // A callback that handles messages can bring another press in here. The count keeps it from
    // being called again and makes panel_set_drag_start refuse to replace a function still
    // executing.
    ++state.drag_start_borrowed;
    state.drag_start(message, wparam, lparam);
    --state.drag_start_borrowed;
  }
  POINT cursor{};
  RECT rect{};
  if (!GetCursorPos(&cursor) || !GetWindowRect(window, &rect)) {
    core::log::warn(core::log::target::kOsWinPanel,
                    "panel drag could not read the cursor or window rect: {}",
                    windows_error_text(GetLastError()));
    state.drag_active = false;
  } else {
    state.start_cursor = cursor;
    state.start_rect = rect;
    state.hit = static_cast<int>(wparam);
    state.drag_active = true;
  }
  // With the capture, moves and the release reach this window even when the cursor leaves it, as
  // the client messages WM_MOUSEMOVE and WM_LBUTTONUP.
  SetCapture(window);
}

// Measures each step from the start of the drag, not from the previous step, so errors do not add
// up. With the window at (100, 100) and the cursor going from (150, 110) to (220, 140), a caption
// drag adds (70, 30) and puts the window at (170, 130).
void follow_drag(HWND window, PanelSubclassState& state) {
  POINT cursor{};
  if (!GetCursorPos(&cursor)) return;
  MINMAXINFO limits{};
  SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  const std::optional<PanelHit> hit = panel_hit_of(state.hit);
  if (!hit) return;
  const PanelDragStep step = panel_drag_rect(
      to_rect(state.start_rect), cursor.x - state.start_cursor.x, cursor.y - state.start_cursor.y,
      *hit, std::max<LONG>(limits.ptMinTrackSize.x, 1), std::max<LONG>(limits.ptMinTrackSize.y, 1));
  UINT flags = SWP_NOACTIVATE | SWP_NOZORDER;
  if (step.move_only) flags |= SWP_NOSIZE;
  if (!SetWindowPos(window, HWND_TOP, step.rect.left, step.rect.top, step.rect.width(),
                    step.rect.height(), flags)) {
    core::log::warn(core::log::target::kOsWinPanel, "panel drag could not move the window: {}",
                    windows_error_text(GetLastError()));
  }
}

// Takes the frame from the outer and client rectangles, because the minimum is for the client area
// while ptMinTrackSize is an outer size. At 96 DPI and scale 1.5, a minimum of 280 by 400 becomes
// 420 by 600 plus the frame. If a rectangle cannot be read, info stays as it was.
void set_minimum_track_size(HWND window, const PanelSubclassState& state, MINMAXINFO& info) {
  const Result<Rect> outer = window_rect_checked(window);
  const Result<Rect> client = window_client_rect_on_screen(window);
  if (!outer || !client) return;
  const auto minimum = panel_minimum_client_size(window_dpi(window), state.minimum);
  const auto [width, height] = panel_minimum_track_size(frame_sizes(*outer, *client), minimum,
                                                        monitor_info_for_window(window));
  info.ptMinTrackSize.x = width;
  info.ptMinTrackSize.y = height;
}

LRESULT CALLBACK panel_subclass_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                     UINT_PTR /*id*/, DWORD_PTR /*data*/) {
  PanelSubclassState* state = state_of(window);
  switch (message) {
    case WM_ACTIVATE:
      if (LOWORD(wparam) != WA_INACTIVE) {
        ++counters.activations;
        if (GetForegroundWindow() != window) {
          const std::uint64_t phantom = ++counters.phantom_activations;
          core::log::error(core::log::target::kOsWinPanel,
                           "panel was activated without being the foreground window (phantom "
                           "activation #{})",
                           phantom);
        }
      }
      break;
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE:
      call_settings_sink(message, wparam, lparam);
      break;
    case WM_MOUSEACTIVATE: {
      // The framework is asked first, since its reply is what gets counted and judged. The style
      // is read at each click, so a panel made activatable by set_window_no_activate keeps the
      // framework's answer. MA_NOACTIVATE still delivers the click.
      const LRESULT reply = DefSubclassProc(window, message, wparam, lparam);
      ++counters.replies[reply >= 1 && reply <= 4 ? static_cast<std::size_t>(reply) : 0];
      if (reply == MA_NOACTIVATE) return reply;
      if (reply != MA_NOACTIVATEANDEAT &&
          (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_NOACTIVATE) != 0) {
        ++counters.overrides;
        core::log::error(core::log::target::kOsWinPanel,
                         "Qt answered WM_MOUSEACTIVATE with {} on a WS_EX_NOACTIVATE panel; "
                         "patch W0002 is not in effect",
                         static_cast<long long>(reply));
        return MA_NOACTIVATE;
      }
      return reply;
    }
    case WM_WINDOWPOSCHANGED:
      // Moves during a drag are the user's own. For others a message is posted, so that the window
      // is not moved again from inside the change still being reported; each placement allows
      // three such posts.
      if (state != nullptr && state->placed && !state->drag_active &&
          state->placed_again < kMaxPlacedAgain &&
          moved_off(*state->placed, *reinterpret_cast<const WINDOWPOS*>(lparam))) {
        ++state->placed_again;
        PostMessageW(window, place_again_message(), 0, 0);
      }
      break;
    case WM_SHOWWINDOW:
      if (state != nullptr && wparam == FALSE) state->placed.reset();
      break;
    case WM_GETMINMAXINFO: {
      const LRESULT reply = DefSubclassProc(window, message, wparam, lparam);
      if (state != nullptr)
        set_minimum_track_size(window, *state, *reinterpret_cast<MINMAXINFO*>(lparam));
      return reply;
    }
    case WM_NCDESTROY: {
      // The property goes before the state is deleted, so that state_of cannot hand out a dangling
      // pointer. The framework still gets the message for its own cleanup.
      RemovePropW(window, kStateProperty);
      RemoveWindowSubclass(window, panel_subclass_proc, kPanelSubclassId);
      delete state;
      return DefSubclassProc(window, message, wparam, lparam);
    }
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      // Returning here keeps the press from DefWindowProc, which would start the system's move or
      // size loop. The second press of a quick pair arrives as WM_NCLBUTTONDBLCLK, so that has to
      // start a drag too.
      if (state != nullptr && is_drag_hit(wparam)) {
        start_drag(window, *state, message, wparam, lparam);
        return 0;
      }
      if (message == WM_NCLBUTTONDBLCLK) return 0;
      break;
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
      if (state != nullptr && state->drag_active) {
        follow_drag(window, *state);
        return 0;
      }
      break;
    case WM_LBUTTONUP:
      if (state != nullptr && state->drag_active) {
        // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; that case then
        // finds no drag and passes the message on.
        state->drag_active = false;
        ReleaseCapture();
        return 0;
      }
      break;
    case WM_CAPTURECHANGED:
      if (state != nullptr && state->drag_active) {
        state->drag_active = false;
        return 0;
      }
      break;
    case WM_DPICHANGED:
      // The framework sizes the window for the new DPI; the caller places it again.
      if (state != nullptr) state->placed.reset();
      // In mid-drag the framework rescales the window first, then the drag goes on from the new
      // rectangle and cursor. Measured from the old ones, the next mouse move would bring the old
      // size back. The rescale may itself end the drag, hence the second test.
      if (state != nullptr && state->drag_active) {
        const LRESULT reply = DefSubclassProc(window, message, wparam, lparam);
        POINT cursor{};
        RECT rect{};
        if (state->drag_active && GetCursorPos(&cursor) && GetWindowRect(window, &rect)) {
          state->start_cursor = cursor;
          state->start_rect = rect;
        }
        return reply;
      }
      break;
    case WM_SYSCOMMAND: {
      // The system uses the low four bits itself: a caption move arrives as 0xF012 and equals
      // SC_MOVE, 0xF010, only when masked.
      const WPARAM command = wparam & 0xFFF0;
      if (command == SC_SIZE || command == SC_MOVE || command == SC_MAXIMIZE) return 0;
      break;
    }
    default:
      if (message == place_again_message()) {
        if (state != nullptr && state->placed && !state->drag_active) {
          const RECT& placed = *state->placed;
          SetWindowPos(window, nullptr, placed.left, placed.top, placed.right - placed.left,
                       placed.bottom - placed.top, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return 0;
      }
      break;
  }
  return DefSubclassProc(window, message, wparam, lparam);
}

}  // namespace

// Styles come first, then the subclass, then the property. Messages that arrive before the
// property is set find a null state.
Result<void> panel_install_subclass(HWND window, const PanelMinimum& minimum) {
  SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) | WS_THICKFRAME);
  LONG_PTR extended = GetWindowLongPtrW(window, GWL_EXSTYLE);
  extended =
      (extended & ~static_cast<LONG_PTR>(WS_EX_APPWINDOW)) | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
  SetWindowLongPtrW(window, GWL_EXSTYLE, extended);
  // SWP_FRAMECHANGED makes the new frame styles take effect. The zero position and size are
  // ignored because of SWP_NOMOVE and SWP_NOSIZE.
  if (!SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0,
                    SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE)) {
    return fail(last_os_error("SetWindowPos"));
  }
  auto* state = new PanelSubclassState();
  state->minimum = minimum;
  if (!SetWindowSubclass(window, panel_subclass_proc, kPanelSubclassId, 0)) {
    // Read before the delete, which could overwrite the thread's last error.
    const DWORD error = GetLastError();
    delete state;
    return fail(os_error("SetWindowSubclass", error));
  }
  if (!SetPropW(window, kStateProperty, state)) {
    core::log::warn(core::log::target::kOsWinPanel, "panel state property could not be set: {}",
                    windows_error_text(GetLastError()));
  }
  return {};
}

// Only stores the values; the window is not resized until a later WM_GETMINMAXINFO, such as the
// next drag step's, uses them.
Result<void> panel_set_minimum(HWND window, const PanelMinimum& minimum) {
  PanelSubclassState* state = state_of(window);
  if (state == nullptr) return fail("the window is not a panel");
  state->minimum = minimum;
  return {};
}

Result<void> panel_set_drag_start(HWND window, DragStartCallback callback) {
  PanelSubclassState* state = state_of(window);
  if (state == nullptr) return fail("the window is not a panel");
  if (state->drag_start_borrowed != 0) return fail("the drag-start callback is running");
  state->drag_start = std::move(callback);
  return {};
}

PanelActivationStats panel_activation_stats() {
  PanelActivationStats stats;
  stats.activations = counters.activations.load();
  stats.phantom_activations = counters.phantom_activations.load();
  for (std::size_t i = 0; i < stats.mouse_activate_replies.size(); ++i) {
    stats.mouse_activate_replies[i] = counters.replies[i].load();
  }
  stats.mouse_activate_overrides = counters.overrides.load();
  return stats;
}

Result<void> install_system_settings_sink(SystemSettingsSink sink) {
  std::lock_guard lock(sink_mutex);
  if (settings_sink_set) return fail("the system settings sink is already set");
  settings_sink = std::move(sink);
  settings_sink_set = true;
  return {};
}

bool window_is_visible(HWND window) { return IsWindowVisible(window) != FALSE; }

Result<Rect> window_rect_checked(HWND window) {
  RECT rect{};
  if (!GetWindowRect(window, &rect)) return fail(last_os_error("GetWindowRect"));
  return to_rect(rect);
}

// GetClientRect puts its origin at zero, so right and bottom are the width and height. A screen
// origin of (200, 150) and a 400 by 300 client area give {200, 150, 600, 450}.
Result<Rect> window_client_rect_on_screen(HWND window) {
  RECT client{};
  if (!GetClientRect(window, &client)) return fail(last_os_error("GetClientRect"));
  POINT origin{0, 0};
  if (!ClientToScreen(window, &origin)) return fail(last_os_error("ClientToScreen"));
  return Rect{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
}

std::optional<Rect> monitor_info_for_window(HWND window) {
  HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  return to_rect(info.rcWork);
}

std::uint32_t window_dpi(HWND window) {
  HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  UINT x = 0;
  UINT y = 0;
  if (monitor == nullptr || FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y))) {
    return 96;
  }
  return std::max<UINT>(x, 1);
}

// Passing false does not end the topmost state: HWND_TOP only raises the window. With SWP_NOZORDER
// in the flags, topmost has no effect.
Result<void> set_window_pos_topmost(HWND window, bool topmost, int x, int y, int width, int height,
                                    UINT flags) {
  if (!SetWindowPos(window, topmost ? HWND_TOPMOST : HWND_TOP, x, y, width, height, flags)) {
    return fail(last_os_error("SetWindowPos"));
  }
  return {};
}

// The argument runs against the name: true removes WS_EX_NOACTIVATE and false adds it. The
// WM_MOUSEACTIVATE case reads the same bit, so the next click follows the change.
void set_window_no_activate(HWND window, bool activatable) {
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_EXSTYLE);
  const LONG_PTR changed =
      activatable ? (style & ~static_cast<LONG_PTR>(WS_EX_NOACTIVATE)) : (style | WS_EX_NOACTIVATE);
  if (changed != style) SetWindowLongPtrW(window, GWL_EXSTYLE, changed);
}

void show_window_no_activate(HWND window) { ShowWindow(window, SW_SHOWNOACTIVATE); }

// Giving up the capture first ends a running drag through WM_CAPTURECHANGED; hiding a visible
// window then drops its kept place through WM_SHOWWINDOW.
void hide_window_release_capture(HWND window) {
  if (GetCapture() == window) ReleaseCapture();
  ShowWindow(window, SW_HIDE);
}

namespace {

// Moves the window, keeping its size, its z-order and the foreground, so that
// its client area starts where the target's does.
Result<void> move_client_origin(HWND window, const Rect& target_client) {
  // Otherwise the subclass would take this move for a foreign one and post the window back to its
  // former place.
  if (PanelSubclassState* state = state_of(window)) state->placed.reset();
  SV_TRY(const Rect client, window_client_rect_on_screen(window));
  SV_TRY(const Rect outer, window_rect_checked(window));
  // Shifts the outer corner by the distance the client corner has to travel: outer (100, 100),
  // client (108, 131) and target (200, 150) give (192, 119).
  return set_window_pos_topmost(window, false, outer.left + (target_client.left - client.left),
                                outer.top + (target_client.top - client.top), 0, 0,
                                SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOSIZE);
}

// Sizes the window so that its client area covers the target, above the
// others and without activation; answers the window's outer rectangle.
Result<Rect> cover_client(HWND window, const Rect& target_client) {
  SV_TRY(const Rect client, window_client_rect_on_screen(window));
  SV_TRY(const Rect outer, window_rect_checked(window));
  const Rect placed = window_rect_for_client(outer, client, target_client);
  PanelSubclassState* state = state_of(window);
  if (state != nullptr) {
    // Recorded before the call because SetWindowPos sends WM_WINDOWPOSCHANGED before it returns,
    // and that case would otherwise compare with the previous place. A failed call takes the
    // record back.
    state->placed = RECT{placed.left, placed.top, placed.right, placed.bottom};
    state->placed_again = 0;
  }
  if (auto moved = set_window_pos_topmost(window, true, placed.left, placed.top, placed.width(),
                                          placed.height(), SWP_NOACTIVATE);
      !moved) {
    if (state != nullptr) state->placed.reset();
    return fail(std::move(moved).error());
  }
  return placed;
}

}  // namespace

Result<Rect> panel_place_on_monitor(HWND window, const Rect& target_client,
                                    std::uint32_t target_dpi) {
  if (target_dpi != window_dpi(window)) {
    SV_TRY(move_client_origin(window, target_client));
    return fail("the panel moved to a monitor of another DPI; place it again after the rescale");
  }
  return cover_client(window, target_client);
}

Result<Rect> place_window_client_rect(HWND window, const Rect& target_client,
                                      std::uint32_t target_dpi) {
  // On a monitor of another DPI the window is moved there first, so that the
  // frame it is sized with is that monitor's.
  if (target_dpi != window_dpi(window)) SV_TRY(move_client_origin(window, target_client));
  // cover_client reads both rectangles anew, so after a move it works with the current frame. The
  // answer is measured afterwards and may differ from the target.
  SV_TRY(cover_client(window, target_client));
  return window_client_rect_on_screen(window);
}

// Hands the anchor through unchanged. GetDpiForMonitor reports by HRESULT, so its error does not
// come from GetLastError.
Result<MonitorInfo> monitor_work_area(HMONITOR monitor, std::int32_t anchor_x,
                                      std::int32_t anchor_y) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return fail(last_os_error("GetMonitorInfoW"));
  UINT x = 0;
  UINT y = 0;
  if (const HRESULT result = GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y); FAILED(result)) {
    return fail(hresult_error("GetDpiForMonitor", result));
  }
  return MonitorInfo{to_rect(info.rcMonitor), to_rect(info.rcWork), anchor_x, anchor_y,
                     std::max<UINT>(x, 1)};
}

// Gathers the handles first and queries them afterwards. A monitor that cannot be queried is left
// out, so the list may be shorter than the enumeration, or empty.
std::vector<MonitorInfo> enumerate_monitors() {
  std::vector<HMONITOR> handles;
  auto collect = [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
    reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(monitor);
    return TRUE;
  };
  if (!EnumDisplayMonitors(nullptr, nullptr, collect, reinterpret_cast<LPARAM>(&handles))) {
    core::log::warn(kMonitorTarget, "display monitors could not be enumerated");
  }
  std::vector<MonitorInfo> monitors;
  for (HMONITOR handle : handles) {
    Result<MonitorInfo> info = monitor_work_area(handle, 0, 0);
    if (!info) continue;
    std::tie(info->anchor_x, info->anchor_y) = work_area_centre(info->work);
    monitors.push_back(*info);
  }
  return monitors;
}

}  // namespace sv::os::win
