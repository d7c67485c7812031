// The panel window on Win32: the Qt window styled and subclassed by the
// panel window layer of os/win (a tool window that a click never activates,
// topmost, with its own move and resize drag), shown without activation and
// placed by SetWindowPos in physical pixels. Each WM_ACTIVATE that gives the
// window the focus counts as an activation.

#include <windows.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <utility>

#include "app/clipboard/view/panel_view.h"
#include "app/clipboard/desktop/panel_native.h"
#include "core/log/log.h"
#include "os/win/foreground.h"
#include "os/win/keyboard.h"
#include "os/win/panel_window.h"

namespace sv::app::clipboard {
namespace {

HWND hwnd_of(std::uint64_t window) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}

// Whether a message gives the panel window `window` the focus.
bool activates(HWND window, const QByteArray& type, void* message) {
  // The type has to be checked before the cast: only for this type name does Qt pass a MSG behind
  // the pointer.
  if (type != "windows_generic_MSG") return false;
  const MSG& msg = *static_cast<const MSG*>(message);
  // The low word of wParam tells how the activation changed and the high word whether the window
  // is minimized, so only the low word is compared. Losing the focus arrives as WM_ACTIVATE too,
  // with WA_INACTIVE, and is not counted.
  return msg.hwnd == window && msg.message == WM_ACTIVATE && LOWORD(msg.wParam) != WA_INACTIVE;
}

// Mostly hands each operation to os::win with the handle of the Qt window. Its own state is
// no_activate_, which set_no_activate writes and the activation watch reads at each activation:
// while it is true, an activation counts as a phantom one.
class WinPanelOps final : public QtPanelOps {
 public:
  WinPanelOps(QWidget* window, std::function<void(std::function<void(std::int64_t)>)> on_next_frame,
              std::function<void(bool)> set_transparent)
      : QtPanelOps(window, std::move(on_next_frame), std::move(set_transparent)),
        activations_([window = hwnd()](const QByteArray& type,
                                       void* message) { return activates(window, type, message); },
                     [this] { return !no_activate_; }) {
    // Qt shows the window with SW_SHOWNOACTIVATE.
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
  }
  // Takes back the drag start callback, so the window procedure does not call into an owner that
  // may be gone. This needs the handle, so the Qt window must outlive this object. A failure is
  // dropped, as a destructor has nobody to report it to.
  ~WinPanelOps() override { static_cast<void>(os::win::panel_set_drag_start(hwnd(), {})); }
  WinPanelOps(const WinPanelOps&) = delete;
  WinPanelOps& operator=(const WinPanelOps&) = delete;

  Result<void> install(const os::PanelMinimum& minimum) override {
    return os::win::panel_install_subclass(hwnd(), minimum);
  }
  // The interface returns nothing here, so a failure is only logged.
  void set_minimum(const os::PanelMinimum& minimum) override {
    if (auto set = os::win::panel_set_minimum(hwnd(), minimum); !set) {
      core::log::warn(panel::kNativeTarget, "panel minimum size: {}", set.error().full());
    }
  }
  bool visible() override { return os::win::window_is_visible(hwnd()); }
  // Qt is told first so that its own idea of visibility follows, then the native window is shown
  // without activation. hide_release_capture keeps the same order.
  void show_no_activate() override {
    window_->show();
    os::win::show_window_no_activate(hwnd());
  }
  void hide_release_capture() override {
    window_->hide();
    os::win::hide_window_release_capture(hwnd());
  }
  Result<os::Rect> window_rect() override { return os::win::window_rect_checked(hwnd()); }
  Result<os::Rect> client_rect() override { return os::win::window_client_rect_on_screen(hwnd()); }
  std::uint32_t window_dpi() override { return os::win::window_dpi(hwnd()); }
  Result<std::pair<std::int32_t, std::int32_t>> cursor() override {
    POINT point{};
    if (!GetCursorPos(&point)) return fail("the cursor position cannot be read");
    return std::pair{static_cast<std::int32_t>(point.x), static_cast<std::int32_t>(point.y)};
  }
  std::vector<os::MonitorInfo> monitors() override { return os::win::enumerate_monitors(); }
  Result<os::Rect> place(const os::Rect& client, std::uint32_t dpi) override {
    return os::win::panel_place_on_monitor(hwnd(), client, dpi);
  }
  // The four zeros are position and size, which SWP_NOMOVE and SWP_NOSIZE make Windows ignore;
  // SWP_NOACTIVATE keeps the raise from moving the focus.
  Result<void> raise() override {
    return os::win::set_window_pos_topmost(hwnd(), true, 0, 0, 0, 0,
                                           SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  void set_no_activate(bool no_activate) override {
    no_activate_ = no_activate;
    os::win::set_window_no_activate(hwnd(), !no_activate);
  }
  bool no_activate() override { return no_activate_; }
  std::uint64_t foreground() override {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(GetForegroundWindow()));
  }
  bool set_foreground_confirmed(std::uint64_t window) override {
    return os::win::set_foreground_window_confirmed(hwnd_of(window));
  }
  bool is_window(std::uint64_t window) override { return IsWindow(hwnd_of(window)) != FALSE; }
  bool marked_alt_tap() override { return os::win::send_marked_alt_tap(); }
  void set_drag_start(std::function<void()> callback) override {
    os::win::DragStartCallback start;
    // An empty callback must stay an empty start: wrapped in the lambda it would look set, and
    // calling it would throw.
    if (callback) start = [callback = std::move(callback)](UINT, WPARAM, LPARAM) { callback(); };
    if (auto set = os::win::panel_set_drag_start(hwnd(), std::move(start)); !set) {
      core::log::warn(panel::kNativeTarget, "panel drag start: {}", set.error().full());
    }
  }

 private:
  HWND hwnd() const { return hwnd_of(window_->winId()); }

  // Starts true, so activations before the first set_no_activate(false) count as phantom ones.
  bool no_activate_ = true;
  // Declared after no_activate_, which its editing check reads: the flag is initialised before the
  // watch and destroyed after it.
  PanelActivationWatch activations_;
};

}  // namespace

bool panel_styling_in_place(std::uint64_t window) {
  HWND panel = hwnd_of(window);
  // A stale or zero handle answers false here, before its styles are read.
  if (!IsWindow(panel)) return false;
  const LONG_PTR styles = GetWindowLongPtrW(panel, GWL_EXSTYLE);
  constexpr LONG_PTR kWanted = WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
  // All three wanted bits must be set: a topmost tool window without WS_EX_NOACTIVATE fails.
  // WS_EX_APPWINDOW must be clear, since it forces a window onto the task bar.
  return (styles & kWanted) == kWanted && (styles & WS_EX_APPWINDOW) == 0;
}

Result<std::unique_ptr<panel::PanelNativeOps>> make_panel_native_ops(
    QWidget* window, std::function<void(std::function<void(std::int64_t)>)> on_next_frame,
    std::function<void(bool)> set_transparent) {
  // On other Qt platforms, such as offscreen, winId() is no HWND, so this check comes before any
  // handle is used.
  if (QGuiApplication::platformName() != QStringLiteral("windows")) {
    return fail("the panel is not a Win32 window");
  }
  window->winId();  // creates the native window
  return std::unique_ptr<panel::PanelNativeOps>(
      std::make_unique<WinPanelOps>(window, std::move(on_next_frame), std::move(set_transparent)));
}

}  // namespace sv::app::clipboard
