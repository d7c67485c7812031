/*
 * Shows a two-button notice from the UI loop and opens the log folder if the first button is
 * chosen. gave_up_dialog() takes its texts in the language current at the call and queues the rest
 * on a zero timer, so it returns before anything is shown. Showing and opening go through the
 * hooks, which lets a caller replace both; gave_up_notice_show() is the platform's own way to
 * show.
 */
#include "app/platform/gave_up_dialog.h"

#include <QTimer>
#include <string>
#include <vector>

#include "app/i18n/i18n.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/log/targets.h"

#ifdef _WIN32
#include "app/platform/task_dialog.h"
#else
#include "app/platform/notice_window.h"
#endif

namespace sv::app::platform {

std::optional<std::size_t> gave_up_notice_show(const std::string& title, const std::string& content,
                                               std::span<const std::string> labels) {
#ifdef _WIN32
  return task_dialog_show(title, content, labels);
#else
  return notice_window_show(title, content, labels);
#endif
}

void gave_up_dialog(std::filesystem::path logs_dir, GaveUpDialogHooks hooks, QObject* context) {
  const std::string title = i18n::i18n_text("common:health.gaveUpTitle");
  const std::string body = i18n::i18n_text("common:health.gaveUpBody");
  // The order matters: the answer is an index into this list, and index 0 is taken below as the
  // wish to open the logs.
  const std::vector<std::string> labels = {i18n::i18n_text("common:health.openLogs"),
                                           i18n::i18n_text("common:health.ok")};
  // The dialog is modal: it waits for its answer in a loop of its own, after
  // the start is over.
  QTimer::singleShot(
      0, context, [logs_dir = std::move(logs_dir), hooks = std::move(hooks), title, body, labels] {
        // The show hook is called without a test, so it must be set; only the open hook may be
        // empty.
        const std::optional<std::size_t> chosen = hooks.show(title, body, labels);
        if (hooks.selftest) {
          core::log::info(core::log::target::kPlatform,
                          "crash notice self-test result: {}; log path: {}",
                          chosen ? "Some(" + std::to_string(*chosen) + ")" : std::string("None"),
                          core::fs::path_utf8(logs_dir));
          return;
        }
        // A closed notice gives an empty optional, which differs from 0 just as index 1 does, so
        // both end here.
        if (chosen != std::optional<std::size_t>(0) || !hooks.open_folder) return;
        if (Result<void> opened = hooks.open_folder(logs_dir); !opened) {
          core::log::warn(core::log::target::kPlatform,
                          "crash log directory could not be opened: {}", opened.error().full());
        }
      });
}

}  // namespace sv::app::platform
