/*
 * Answers whether Qt can reach a display, and records a lost X connection at process exit. The
 * watch publishes Qt's connection in a global, since an atexit handler takes no arguments.
 */
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#include <string_view>

#include "app/health/display_loss.h"
#include "app/platform/ui_session.h"

namespace sv::app::platform {
namespace {

// Qt's own X connection while the watch lives.
xcb_connection_t* g_qt_x_connection = nullptr;

void note_display_loss_at_exit() {
  if (g_qt_x_connection != nullptr && xcb_connection_has_error(g_qt_x_connection) != 0) {
    health::record_display_lost();
  }
}

bool is_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool display_reachable() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  // An unset or empty variable counts as xcb; any other platform name skips the display check.
  const bool xcb = platform == nullptr || *platform == '\0' || std::string_view(platform) == "xcb";
  if (!xcb) return true;
  if (is_set("DISPLAY")) return health::display_answers();
  return is_set("WAYLAND_DISPLAY");
}

UiApartment::UiApartment() = default;
UiApartment::~UiApartment() = default;

DisplayWatch::DisplayWatch(const QGuiApplication& app) {
  const auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
  // Null when Qt runs on a platform other than X11, so there is nothing to watch.
  if (x11 == nullptr) return;
  g_qt_x_connection = x11->connection();
  std::atexit(note_display_loss_at_exit);
}

// Turns the exit handler, which stays registered, into a no-op.
DisplayWatch::~DisplayWatch() { g_qt_x_connection = nullptr; }

}  // namespace sv::app::platform
