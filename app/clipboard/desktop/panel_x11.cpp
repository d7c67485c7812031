// The panel window on X11: the Qt window shown without activation, styled by
// the panel window layer of os/x11 and placed by Qt; the foreground is the
// window manager's _NET_ACTIVE_WINDOW. Qt reads the pointer through XInput 2,
// so the panel root hands its caption and border drags over from Qt's mouse
// events and the window layer's PanelDrag moves the window. Each time the
// window gets the input focus counts as an activation.

#include <QCoreApplication>
#include <QCursor>
#include <QPointer>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "app/clipboard/view/panel_view.h"
#include "app/commands/show_trace.h"
#include "app/clipboard/desktop/panel_native.h"
#include "os/x11/connection.h"
#include "os/x11/foreground.h"
#include "os/x11/panel_window.h"

namespace sv::app::clipboard {
namespace {

// Whether a focus-in event gives the window the input focus itself: not the
// focus moving inside it, nor the pointer's, nor a keyboard grab starting or
// ending (a drag-out grabs the keyboard).
bool takes_focus(const xcb_focus_in_event_t& event) {
  if (event.mode != XCB_NOTIFY_MODE_NORMAL && event.mode != XCB_NOTIFY_MODE_WHILE_GRABBED) {
    return false;
  }
  return event.detail != XCB_NOTIFY_DETAIL_INFERIOR && event.detail != XCB_NOTIFY_DETAIL_POINTER &&
         event.detail != XCB_NOTIFY_DETAIL_POINTER_ROOT && event.detail != XCB_NOTIFY_DETAIL_NONE;
}

// The window manager's part of a show, as the panel window's events tell it:
// taking the window into its frame, mapping it, and the server's expose.
void trace_show_event(xcb_window_t window, const xcb_generic_event_t& event) {
  clipboard::ShowTrace& trace = clipboard::show_trace();
  if (!trace.running()) return;
  switch (os::x11::event_type(event)) {
    case XCB_REPARENT_NOTIFY:
      if (reinterpret_cast<const xcb_reparent_notify_event_t&>(event).window == window) {
        trace.mark("reparented");
      }
      break;
    case XCB_MAP_NOTIFY:
      if (reinterpret_cast<const xcb_map_notify_event_t&>(event).window == window) {
        trace.mark("mapped");
      }
      break;
    case XCB_EXPOSE:
      if (reinterpret_cast<const xcb_expose_event_t&>(event).window == window) {
        trace.mark("exposed");
      }
      break;
    default:
      break;
  }
}

// Whether an event of Qt's connection gives the panel window `window` the
// input focus; the show trace reads the window's events on the way.
bool activates(xcb_window_t window, const QByteArray& type, void* message) {
  if (type != "xcb_generic_event_t") return false;
  const auto& event = *static_cast<const xcb_generic_event_t*>(message);
  trace_show_event(window, event);
  if (os::x11::event_type(event) != XCB_FOCUS_IN) return false;
  const auto& focus = reinterpret_cast<const xcb_focus_in_event_t&>(event);
  return focus.event == window && takes_focus(focus);
}

class X11PanelOps final : public QtPanelOps {
 public:
  X11PanelOps(QWidget* window, std::unique_ptr<os::x11::Connection> connection,
              std::function<void(std::function<void(std::int64_t)>)> on_next_frame,
              std::function<void(bool)> set_transparent)
      : QtPanelOps(window, std::move(on_next_frame), std::move(set_transparent)),
        connection_(std::move(connection)),
        drag_(*connection_, id()),
        activations_([window = id()](const QByteArray& type,
                                     void* message) { return activates(window, type, message); },
                     [this] { return !no_activate_; }) {
    if (auto* root = qobject_cast<clipboard::PanelRoot*>(window_)) {
      root_ = root;
      root->set_drag_handler({
          .begin = [this](os::PanelHit hit, QPoint at) { begin_drag(hit, at); },
          .move = [this](QPoint at) { drag_.move(at.x(), at.y()); },
          .end = [this] { drag_.end(); },
      });
    }
  }
  ~X11PanelOps() override {
    if (root_) root_->set_drag_handler({});
  }
  X11PanelOps(const X11PanelOps&) = delete;
  X11PanelOps& operator=(const X11PanelOps&) = delete;

  Result<void> install(const os::PanelMinimum& minimum) override {
    minimum_ = minimum;
    return os::x11::panel_install(*connection_, id(), minimum);
  }
  void set_minimum(const os::PanelMinimum& minimum) override {
    minimum_ = minimum;
    os::x11::panel_set_minimum(*connection_, id(), minimum);
    const auto [width, height] = os::panel_minimum_client_size(window_dpi(), minimum);
    window_->setMinimumSize(logical(width), logical(height));
  }
  bool visible() override { return window_->isVisible(); }
  void show_no_activate() override {
    window_->show();
    flush_qt();
  }
  void hide_release_capture() override {
    drag_.end();
    window_->hide();
    flush_qt();
  }
  Result<os::Rect> window_rect() override {
    flush_qt();
    auto rect = os::x11::window_rect_checked(*connection_, id());
    // Right after a show the window manager may not have mapped the window
    // yet, and moves it while it reparents it into its frame: a rectangle
    // other than the one just placed is read again once the window is
    // viewable. Most managers take a few milliseconds; the wait gives up
    // after 100.
    if (rect && placed_ && *rect != *placed_ && wait_until_mapped()) {
      rect = os::x11::window_rect_checked(*connection_, id());
    }
    return rect;
  }
  // The panel has no frame of the window manager's: its client area is its
  // window.
  Result<os::Rect> client_rect() override { return window_rect(); }
  std::uint32_t window_dpi() override { return os::x11::screen_dpi(*connection_); }
  Result<std::pair<std::int32_t, std::int32_t>> cursor() override {
    const QPoint point = QCursor::pos();
    const qreal ratio = window_->devicePixelRatioF();
    return std::pair{static_cast<std::int32_t>(point.x() * ratio),
                     static_cast<std::int32_t>(point.y() * ratio)};
  }
  std::vector<os::MonitorInfo> monitors() override {
    return os::x11::enumerate_monitors(*connection_);
  }
  Result<os::Rect> place(const os::Rect& client, std::uint32_t) override {
    window_->setGeometry(logical(client.left), logical(client.top), logical(client.width()),
                         logical(client.height()));
    flush_qt();
    placed_ = client;
    return client;
  }
  Result<void> raise() override {
    window_->raise();
    flush_qt();
    return {};
  }
  void set_no_activate(bool no_activate) override {
    no_activate_ = no_activate;
    os::x11::set_window_no_activate(*connection_, id(), !no_activate);
    connection_->flush();
  }
  bool no_activate() override { return no_activate_; }
  std::uint64_t foreground() override { return os::x11::active_window(*connection_).value_or(0); }
  bool set_foreground_confirmed(std::uint64_t window) override {
    return os::x11::set_foreground_window_confirmed(*connection_,
                                                    static_cast<xcb_window_t>(window));
  }
  bool is_window(std::uint64_t window) override {
    os::x11::XcbPtr<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(
        connection_->get(),
        xcb_get_window_attributes(connection_->get(), static_cast<xcb_window_t>(window)), nullptr));
    return reply != nullptr;
  }
  bool marked_alt_tap() override { return true; }
  void set_drag_start(std::function<void()> callback) override {
    drag_start_ = std::move(callback);
  }

 private:
  void begin_drag(os::PanelHit hit, QPoint at) {
    if (drag_start_) drag_start_();
    // Qt's own move and resize requests must reach the server before the
    // window's rectangle is read.
    flush_qt();
    static_cast<void>(drag_.begin(hit, at.x(), at.y(), minimum_));
  }

  xcb_window_t id() { return static_cast<xcb_window_t>(window_->winId()); }
  int logical(std::int32_t physical) const {
    return static_cast<int>(physical / window_->devicePixelRatioF());
  }
  // Qt's own requests reach the server before this connection reads back.
  // Whether a shown window became viewable within 100 ms; false at once
  // for a hidden or already viewable one.
  bool wait_until_mapped() {
    if (!window_->isVisible() || os::x11::window_is_visible(*connection_, id())) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (os::x11::window_is_visible(*connection_, id())) return true;
    }
    return false;
  }

  static void flush_qt() {
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
      xcb_flush(x11->connection());
    }
  }

  std::unique_ptr<os::x11::Connection> connection_;
  bool no_activate_ = true;
  std::optional<os::Rect> placed_;  // the rectangle of the last place()
  os::x11::PanelDrag drag_;
  os::PanelMinimum minimum_;
  std::function<void()> drag_start_;
  QPointer<clipboard::PanelRoot> root_;
  PanelActivationWatch activations_;
};

// The panel's WM_HINTS input flag is off and its _NET_WM_STATE holds all of
// `wanted`.
bool styled(os::x11::Connection& connection, xcb_window_t window) {
  const auto hints = connection.read_property(window, XCB_ATOM_WM_HINTS);
  if (!hints || hints->format != 32) return false;
  const std::vector<std::uint32_t> items = hints->items32();
  // ICCCM: the first item holds the flags, the second the input hint.
  constexpr std::uint32_t kInputHint = 1;
  if (items.size() < 2 || (items[0] & kInputHint) == 0 || items[1] != 0) return false;
  const auto state = connection.read_property(window, connection.atom("_NET_WM_STATE"));
  if (!state || state->format != 32) return false;
  const std::vector<std::uint32_t> states = state->items32();
  for (const std::string_view name :
       {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
    if (std::find(states.begin(), states.end(), connection.atom(name)) == states.end()) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool panel_styling_in_place(std::uint64_t window) {
  auto connection = os::x11::Connection::open({});
  return connection && styled(**connection, static_cast<xcb_window_t>(window));
}

Result<std::unique_ptr<panel::PanelNativeOps>> make_panel_native_ops(
    QWidget* window, std::function<void(std::function<void(std::int64_t)>)> on_next_frame,
    std::function<void(bool)> set_transparent) {
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
    return fail("the panel is not an X11 window");
  }
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr) return fail("the panel is not an X11 window");
  auto connection = os::x11::Connection::open({});
  if (!connection) return fail("panel window handle: " + connection.error().full());
  window->winId();  // creates the native window
  return std::unique_ptr<panel::PanelNativeOps>(std::make_unique<X11PanelOps>(
      window, std::move(*connection), std::move(on_next_frame), std::move(set_transparent)));
}

}  // namespace sv::app::clipboard
