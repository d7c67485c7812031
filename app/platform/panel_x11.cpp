// The panel window on X11: the Qt window shown without activation, styled by
// the panel window layer of os/x11 and placed by Qt; the foreground is the
// window manager's _NET_ACTIVE_WINDOW. Qt reads the pointer through XInput 2,
// so the panel root hands its caption and border drags over from Qt's mouse
// events and the window layer's PanelDrag moves the window.

#include <QCursor>
#include <QPointer>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <chrono>
#include <optional>
#include <thread>

#include "app/clipboard/panel_view.h"
#include "app/platform/panel_native.h"
#include "os/x11/connection.h"
#include "os/x11/foreground.h"
#include "os/x11/panel_window.h"

namespace sv::app::platform {
namespace {

class X11PanelOps final : public panel::PanelNativeOps {
 public:
  X11PanelOps(QWidget* window, std::unique_ptr<os::x11::Connection> connection,
              std::function<void(std::function<void(std::int64_t)>)> on_next_frame,
              std::function<void(bool)> set_transparent)
      : window_(window),
        connection_(std::move(connection)),
        on_next_frame_(std::move(on_next_frame)),
        set_transparent_(std::move(set_transparent)),
        drag_(*connection_, id()) {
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

  std::uint64_t handle() override { return window_->winId(); }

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
  Result<void> prepare_first_frame(std::function<void(std::int64_t)> first_frame) override {
    on_next_frame_(std::move(first_frame));
    return {};
  }
  void pointer_left() override {
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(window_, &leave);
  }
  void set_transparent(bool transparent) override { set_transparent_(transparent); }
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

  QWidget* window_;
  std::unique_ptr<os::x11::Connection> connection_;
  std::function<void(std::function<void(std::int64_t)>)> on_next_frame_;
  std::function<void(bool)> set_transparent_;
  bool no_activate_ = true;
  std::optional<os::Rect> placed_;  // the rectangle of the last place()
  os::x11::PanelDrag drag_;
  os::PanelMinimum minimum_;
  std::function<void()> drag_start_;
  QPointer<clipboard::PanelRoot> root_;
};

}  // namespace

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

}  // namespace sv::app::platform
