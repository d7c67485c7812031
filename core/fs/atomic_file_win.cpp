// The atomic write on Windows: the temporary sibling is written and flushed,
// then renamed over the target in one step. The rename takes POSIX
// semantics where the file system has them (Windows 10 1809 and later on
// NTFS): a reader that holds the old file open, letting others delete it,
// keeps reading the old bytes while the name already gives the new ones.
// Elsewhere MoveFileExW replaces the target, write-through.

#include "core/fs/atomic_file.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "core/fs/win32.h"

namespace sv::core::fs {

namespace {

// A program that opened the target without letting others delete it (a
// virus scanner, an indexer) blocks the replace for as long as it holds the
// file; those hold it briefly, so the move is tried again for a while.
constexpr int kReplaceAttempts = 20;
constexpr auto kReplaceRetryDelay = std::chrono::milliseconds(50);

std::error_code windows_error(DWORD code = ::GetLastError()) {
  return {static_cast<int>(code), std::system_category()};
}

// FileRenameInfoEx of FILE_INFO_BY_HANDLE_CLASS, which mingw-w64's headers
// leave out for every _WIN32_WINNT value.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// Renames the open file over `target` with POSIX semantics. False with the
// system's error when that failed; ERROR_INVALID_PARAMETER and the like
// when the system or the file system lacks them.
bool rename_posix(HANDLE file, const std::filesystem::path& target) {
  const std::wstring& name = target.native();
  std::vector<unsigned char> storage(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::copy(name.begin(), name.end(), info->FileName);
  return ::SetFileInformationByHandle(file, kFileRenameInfoEx, info,
                                      static_cast<DWORD>(storage.size())) != 0;
}

bool lacks_posix_rename(DWORD code) {
  return code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED ||
         code == ERROR_INVALID_FUNCTION || code == ERROR_CALL_NOT_IMPLEMENTED;
}

bool is_sharing_conflict(DWORD code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
         code == ERROR_LOCK_VIOLATION;
}

// Every byte of `bytes`, then flushed to the disk.
bool write_and_flush(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return ::FlushFileBuffers(file) != 0;
}

}  // namespace

tl::expected<void, AtomicWriteError> write_file_atomically(const std::filesystem::path& target,
                                                           std::string_view bytes,
                                                           FileAccess access) {
  const auto tmp = tmp_sibling(target);
  const auto failure = [&](AtomicWriteStage stage, std::error_code cause) {
    return fail(AtomicWriteError{stage, tmp, cause});
  };

  DWORD disposition = CREATE_ALWAYS;
  std::optional<OwnerOnlySecurity> security;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
  if (access == FileAccess::OwnerOnly) {
    // A temporary file left by an earlier run keeps its own access list when
    // opened again, so it goes first and the new one must be created here.
    if (!::DeleteFileW(tmp.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
      return failure(AtomicWriteStage::Create, windows_error());
    }
    auto owner_only = OwnerOnlySecurity::create(OwnerOnlySecurity::Inheritance::None);
    if (!owner_only) return failure(AtomicWriteStage::Create, windows_error());
    security.emplace(std::move(*owner_only));
    attributes = security->attributes();
    disposition = CREATE_NEW;
  }
  // DELETE access for the rename through the handle.
  UniqueHandle file(::CreateFileW(tmp.c_str(), GENERIC_WRITE | DELETE, 0, &attributes, disposition,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return failure(AtomicWriteStage::Create, windows_error());
  if (!write_and_flush(file.get(), bytes)) {
    const auto cause = windows_error();
    file.reset();
    ::DeleteFileW(tmp.c_str());
    return failure(AtomicWriteStage::Write, cause);
  }
  std::error_code ec;
  const auto absolute_target = std::filesystem::absolute(target, ec);
  if (!ec && rename_posix(file.get(), absolute_target)) {
    ::FlushFileBuffers(file.get());
    return {};
  }
  const DWORD posix_error = ec ? ERROR_INVALID_PARAMETER : ::GetLastError();
  file.reset();
  if (!lacks_posix_rename(posix_error) && !is_sharing_conflict(posix_error)) {
    ::DeleteFileW(tmp.c_str());
    return failure(AtomicWriteStage::Promote, windows_error(posix_error));
  }
  for (int attempt = 1;; ++attempt) {
    if (::MoveFileExW(tmp.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return {};
    }
    const DWORD code = ::GetLastError();
    if (!is_sharing_conflict(code) || attempt == kReplaceAttempts) {
      ::DeleteFileW(tmp.c_str());
      return failure(AtomicWriteStage::Promote, windows_error(code));
    }
    std::this_thread::sleep_for(kReplaceRetryDelay);
  }
}

tl::expected<std::string, std::error_code> read_file(const std::filesystem::path& path) {
  // Shared for deletion too, so that a replace of the file meanwhile is not
  // held up by this read.
  UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return fail(windows_error());
  std::string out;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) return fail(windows_error());
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

}  // namespace sv::core::fs
