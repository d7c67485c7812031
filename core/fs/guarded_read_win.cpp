// Opening for a guarded read on Windows. The path may lead through links and
// other reparse points (the system follows them, as POSIX follows symbolic
// links), but what it opens must be a file on a disk: a folder, a console, a
// pipe or another device in its place is refused. The open itself never
// waits: a pipe without a free instance fails at once.

#include "core/fs/guarded_read.h"

#include <fcntl.h>
#include <io.h>

#include "core/fs/win32.h"

namespace sv::core::fs::detail {

tl::expected<OpenedRegularFile, GuardedOpenError> open_regular_file(
    const std::filesystem::path& path) {
  const auto not_regular = [] {
    return tl::unexpected(GuardedOpenError{false, "not a regular file"});
  };
  const auto failure = [] {
    const DWORD code = ::GetLastError();
    return tl::unexpected(GuardedOpenError{
        code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND, windows_error_text(code)});
  };
  // Backup semantics opens a folder too, so that it is told apart from a
  // file that cannot be opened. Shared for deletion, so that an atomic
  // replace of the file meanwhile goes through.
  UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return failure();
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return not_regular();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info)) return failure();
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return not_regular();
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file.get()), _O_RDONLY | _O_BINARY);
  if (fd < 0) return tl::unexpected(GuardedOpenError{false, errno_text()});
  (void)file.release();  // the descriptor owns it now
  return OpenedRegularFile{UniqueFd(fd), size};
}

}  // namespace sv::core::fs::detail
