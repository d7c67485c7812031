/*
 * Turns a desktop backend's application record into the core's type, moving its strings and
 * passing an absent one through.
 */
#include "os/apps.h"

#include <utility>

namespace sv::os {

core::root::AppInfo app_info(AppRef app) {
  return {std::move(app.id), std::move(app.name), std::move(app.path), app.platform};
}

std::optional<core::root::AppInfo> app_info(std::optional<AppRef> app) {
  if (!app) return std::nullopt;
  return app_info(std::move(*app));
}

}  // namespace sv::os
