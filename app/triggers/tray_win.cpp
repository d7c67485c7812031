// The tray icon on Windows: os::win::TrayService owns the icon and its
// native menu on the UI thread; "tray-bridge" and "tray-menu-bridge" carry
// its icon and menu events back to the UI thread as tray commands.

#include <QMetaObject>
#include <atomic>
#include <thread>

#include "app/triggers/tray.h"
#include "core/log/log.h"
#include "core/runtime/thread_name.h"
#include "os/win/tray.h"

namespace sv::app::triggers {
namespace {

std::vector<os::win::TrayMenuItem> tray_menu_items(bool english) {
  std::vector<os::win::TrayMenuItem> items;
  for (const TrayMenuEntry& entry : tray_menu_entries(english)) {
    items.push_back({std::string(entry.id), entry.label.toStdString()});
  }
  return items;
}

Result<HICON> tray_hicon() {
  const QImage image =
      tray_icon_image(::GetSystemMetrics(SM_CXSMICON)).convertToFormat(QImage::Format_RGBA8888);
  return os::win::icon_from_rgba(
      image.width(), image.height(),
      {image.constBits(), static_cast<std::size_t>(image.sizeInBytes())});
}

}  // namespace

struct Tray::Icon {
  HICON image = nullptr;
  std::unique_ptr<os::win::TrayService> service;
  // False once the tray goes: the bridges then send nothing more.
  std::shared_ptr<std::atomic<bool>> open = std::make_shared<std::atomic<bool>>(true);
  std::thread icon_bridge;
  std::thread menu_bridge;

  // Closing the service's queues ends the bridges.
  ~Icon() {
    *open = false;
    service.reset();
    if (icon_bridge.joinable()) icon_bridge.join();
    if (menu_bridge.joinable()) menu_bridge.join();
    if (image != nullptr) ::DestroyIcon(image);
  }
};

Tray::Tray(bool english, bool visible, TrayActions actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)) {
  auto icon = std::make_unique<Icon>();
  auto image = tray_hicon();
  if (!image) {
    core::log::error(kTrayTarget, "the tray icon could not be drawn: {}", image.error().full());
    return;
  }
  icon->image = *image;
  auto service = os::win::TrayService::create({.tooltip = std::string(os::kTrayTooltip),
                                               .icon = icon->image,
                                               .menu = tray_menu_items(english),
                                               .visible = visible});
  if (!service) {
    core::log::error(kTrayTarget, "the tray icon is unavailable: {}", service.error().full());
    return;
  }
  icon->service = std::move(*service);

  // Runs a command on the UI thread. The posted call dies with this
  // object, which outlives the bridges: its destructor joins them.
  const os::TrayCommandSend send = [this, open = icon->open](os::TrayCommand command) {
    if (!*open) return false;
    QMetaObject::invokeMethod(
        this,
        [this, command] {
          if (icon_) run_tray_command(command, actions_);
        },
        Qt::QueuedConnection);
    return true;
  };
  try {
    icon->icon_bridge = std::thread([events = icon->service->icon_events(), send] {
      core::runtime::name_current_thread("tray-bridge");
      os::tray_icon_bridge_loop(*events, send);
    });
    icon->menu_bridge = std::thread([events = icon->service->menu_events(), send] {
      core::runtime::name_current_thread("tray-menu-bridge");
      os::tray_menu_bridge_loop(*events, send);
    });
  } catch (const std::system_error& error) {
    core::log::error(kTrayTarget, "the tray icon is unavailable: {}", error.what());
    return;
  }
  icon_ = std::move(icon);
}

Tray::~Tray() { remove(); }

void Tray::set_menu(bool english) {
  if (!icon_) return;
  if (auto set = icon_->service->set_menu(tray_menu_items(english)); !set) {
    core::log::warn(kTrayTarget, "tray menu could not be rebuilt: {}", set.error().full());
  }
}

void Tray::set_visible(bool visible) {
  if (!icon_) return;
  if (auto set = icon_->service->set_visible(visible); !set) {
    core::log::warn(kTrayTarget, "the tray icon could not be {}: {}", visible ? "shown" : "hidden",
                    set.error().full());
  }
}

void Tray::remove() { icon_.reset(); }

}  // namespace sv::app::triggers
