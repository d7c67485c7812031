// The inbox image on Windows: the file is opened by its handle without
// following a reparse point (a symbolic link or a junction), read through
// that handle and deleted through it, so that what is checked is what is
// read and removed.

#include <windows.h>

#include <algorithm>
#include <utility>

#include "core/fs/win32.h"
#include "core/wetype/received.h"

namespace sv::core::wetype {

Result<InboxImage> InboxImage::open(const std::filesystem::path& inbox,
                                    const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  std::error_code ec;
  const auto parent = std::filesystem::canonical(path.parent_path(), ec);
  if (ec || parent != inbox || name.empty() || name == "." || name == "..") {
    return fail("WeType image is outside inbox");
  }
  // Sharing delete lets the extension replace the file meanwhile; the handle
  // keeps what was opened.
  fs::UniqueHandle file(
      ::CreateFileW((inbox / name).c_str(), GENERIC_READ | DELETE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return fs::last_windows_error();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info)) return fs::last_windows_error();
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return fail("WeType inbox symlink rejected");
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      ::GetFileType(file.get()) != FILE_TYPE_DISK) {
    return fail("WeType image is not a file");
  }
  return InboxImage(file.release());
}

InboxImage::InboxImage(InboxImage&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}

InboxImage& InboxImage::operator=(InboxImage&& other) noexcept {
  std::swap(file_, other.file_);
  return *this;
}

InboxImage::~InboxImage() {
  if (file_ != nullptr) ::CloseHandle(file_);
}

Result<std::optional<std::string>> InboxImage::read() {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file_, &size)) return fs::last_windows_error();
  if (size.QuadPart <= 0 || static_cast<std::uint64_t>(size.QuadPart) > kWeTypeImageLimit) {
    return std::optional<std::string>();
  }
  std::string bytes;
  bytes.resize(kWeTypeImageLimit + 1);
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // From the start, whatever an earlier read left the position at.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(filled);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(filled) >> 32);
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - filled, 1U << 30));
    DWORD got = 0;
    if (!::ReadFile(file_, bytes.data() + filled, chunk, &got, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return fs::last_windows_error();
    }
    if (got == 0) break;
    filled += got;
  }
  if (filled > kWeTypeImageLimit || filled == 0) return std::optional<std::string>();
  bytes.resize(filled);
  return std::optional<std::string>(std::move(bytes));
}

Result<void> InboxImage::remove() {
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (!::SetFileInformationByHandle(file_, FileDispositionInfo, &disposition, sizeof disposition)) {
    return fs::last_windows_error();
  }
  return {};
}

}  // namespace sv::core::wetype
