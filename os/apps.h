#pragma once

// The source application as every desktop backend reports it. The backends
// answer the same queries under the same names: app_for_path,
// process_executable, window_process_id, foreground_app, source_app_for_path,
// clipboard_owner_path, running_apps, app_for_executable and
// is_process_running (os/x11/host.h, os/win/apps.h).

#include <filesystem>
#include <optional>
#include <string>

#include "core/db/item_kinds.h"
#include "core/root/host_services.h"

namespace sv::os {

// One application, named by its executable.
struct AppRef {
  std::string id;  // the executable path as text
  // The file stem of the path; the whole path as text when it has no stem or
  // the stem is not valid Unicode.
  std::string name;
  std::filesystem::path path;
  // The desktop that reported it; set by the backend.
  core::db::Platform platform = core::db::Platform::Linux;
  friend bool operator==(const AppRef&, const AppRef&) = default;
};

// The application as the core's host services hand it on (apps.cpp).
[[nodiscard]] core::root::AppInfo app_info(AppRef app);
[[nodiscard]] std::optional<core::root::AppInfo> app_info(std::optional<AppRef> app);

}  // namespace sv::os
