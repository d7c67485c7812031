#pragma once

// The notice of a start that cannot create the data folder (a portable copy
// in a folder the user may not write to, a profile on a full or read-only
// disk): it names the folder and the system's reason and says what to do,
// in the language of the user's locale, since no settings can be read. The
// start then ends.

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.h"

namespace sv::app::platform {

struct DataFolderNotice {
  std::string title;
  std::string body;
};

// The notice's texts in the current language: `folder` is the data folder
// that could not be created, `error` why; a portable copy is told to move,
// an installed one to check the place it writes to.
[[nodiscard]] DataFolderNotice data_folder_notice(const std::filesystem::path& folder,
                                                  const Error& error, bool portable);

// Switches to the language of `locale` and shows the notice modally (the
// task dialog on Windows); needs the Qt application.
void show_data_folder_notice(const std::filesystem::path& folder, const Error& error, bool portable,
                             const std::optional<std::string>& locale);

}  // namespace sv::app::platform
