/*
 * Copies a file through CopyFileW on Windows and the standard library elsewhere, with an error
 * code that tests false on success.
 */
#include "core/fs/file_copy.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace sv::core::fs {

std::error_code copy_file_replacing(const std::filesystem::path& from,
                                    const std::filesystem::path& to) {
#ifdef _WIN32
  // FALSE answers "fail if the target exists", so an existing target is overwritten.
  if (::CopyFileW(from.c_str(), to.c_str(), FALSE) == 0) {
    return {static_cast<int>(::GetLastError()), std::system_category()};
  }
  return {};
#else
  std::error_code error;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  return error;
#endif
}

}  // namespace sv::core::fs
