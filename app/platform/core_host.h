#pragma once

// The core of this process: the core runtime and root, the desktop's host
// services and clipboard installed into it, and the clipboard watcher; and
// the orderly shutdown of all of them.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform/desktop.h"
#include "core/clipboard/watcher.h"
#include "core/error.h"
#include "core/paths/app_paths.h"
#include "core/root/core_root.h"
#include "core/root/events.h"
#include "core/runtime/runtime.h"

namespace sv::app::platform {

struct CoreHostOptions {
  std::string identifier;
  bool self_test = false;
  // A self-test run that uses the system clipboard and captures from it.
  bool real_clipboard = false;
  // Capture stays off: a degraded relaunch after crashes of the watcher.
  bool watcher_crash_degraded = false;
  // "--selftest-ocr-demo": the PNG files of SV_OCR_DEMO_DIR are stored as
  // copied images once the core runs.
  bool ocr_demo = false;
  // Receives the core's events from any of its threads.
  std::shared_ptr<core::root::CoreEventSink> events;
};

struct CoreHost {
  std::unique_ptr<core::runtime::Runtime> runtime;
  std::shared_ptr<core::root::CoreRoot> root;
  // The process's side of the system clipboard; none when the desktop's
  // clipboard did not start or in a self-test run on the in-memory clipboard.
  std::unique_ptr<DesktopClipboard> clipboard;
  std::unique_ptr<core::clipboard::ClipboardWatcher> watcher;
};

// Starts the runtime and the core ("skelvoran-core did not start: ..." when
// the root does not come up), installs the desktop's host services and
// clipboard and starts capture. Problems of the clipboard and of capture are
// logged and the core runs without them. The OCR demo seeding that fails
// fails the start ("the OCR demo images could not be stored: ...").
[[nodiscard]] Result<CoreHost> start_core_host(Desktop& desktop, const core::paths::AppPaths& paths,
                                               const CoreHostOptions& options);

// The relaunch as administrator that "general.runAsAdmin" asks for, before
// the single instance is taken (skipped in self-test runs and in portable
// mode). True when the elevated instance was started: this process then
// ends quietly.
[[nodiscard]] bool relaunch_as_administrator(Desktop& desktop, std::string_view identifier,
                                             std::span<const std::string> arguments,
                                             const std::optional<core::paths::AppPaths>& paths,
                                             bool self_test);

// The files of `dir` whose extension is exactly "png", sorted by path.
[[nodiscard]] Result<std::vector<std::filesystem::path>> ocr_demo_png_paths(
    const std::filesystem::path& dir);

// Shuts the core down in order (a failure is a warning), then ends the
// watcher thread, the clipboard service and the runtime. A second call does
// nothing.
void shutdown_core_host(CoreHost& host);

}  // namespace sv::app::platform
