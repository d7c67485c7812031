/*
 * Recognises a backup file argument by its extension and filters the marks of a crash relaunch out
 * of an argument list.
 */
#include "os/command_line.h"

#include <filesystem>

#include "core/text/utf8.h"

namespace sv::os {

bool names_backup_file(std::string_view argument) {
  const std::string extension = std::filesystem::path(argument).extension().string();
  // The extension includes its dot, which substr(1) drops; the check for empty comes first because
  // substr(1) throws on an empty string.
  return !extension.empty() && core::text::is_valid_utf8(extension) &&
         core::text::equals_ascii_ignore_case(std::string_view(extension).substr(1),
                                              kBackupFileExtension);
}

std::vector<std::string> without_crash_marks(std::span<const std::string> arguments) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == kRelaunchedAfterCrash) {
      ++i;  // and its count
    } else if (arguments[i] != kCrashDegraded) {
      out.push_back(arguments[i]);
    }
  }
  return out;
}

}  // namespace sv::os
