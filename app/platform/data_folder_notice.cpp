/*
 * Builds the translated title and body for a data folder that cannot be created, and shows them in
 * a dialog after switching to the language of the user's locale.
 */
#include "app/platform/data_folder_notice.h"

#include <array>

#include "app/i18n/i18n.h"
#include "app/platform/task_dialog.h"
#include "core/fs/path_text.h"
#include "core/settings/store.h"

namespace sv::app::platform {

DataFolderNotice data_folder_notice(const std::filesystem::path& folder, const Error& error,
                                    bool portable) {
  const std::array<i18n::TranslationArg, 2> arguments = {{
      {"folder", core::fs::path_utf8(folder)},
      // The innermost message is the system's reason; the outer ones repeat
      // the folder.
      {"reason", error.chain().back()},
  }};
  return {i18n::i18n_text("common:startup.dataFolderTitle"),
          i18n::i18n_text_args(
              portable ? "common:startup.dataFolderPortableBody" : "common:startup.dataFolderBody",
              arguments)};
}

void show_data_folder_notice(const std::filesystem::path& folder, const Error& error, bool portable,
                             const std::optional<std::string>& locale) {
  // Must come before the texts are built, as they are looked up in the current language. The
  // switch is not undone afterwards.
  i18n::set_current_language(core::settings::interface_language_for_locale(locale));
  const DataFolderNotice notice = data_folder_notice(folder, error, portable);
  // With a single label the dialog offers no choice, so its answer is dropped.
  const std::array<std::string, 1> labels = {i18n::i18n_text("common:health.ok")};
  (void)task_dialog_show(notice.title, notice.body, labels);
}

}  // namespace sv::app::platform
