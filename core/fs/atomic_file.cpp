/*
 * Replaces a file in one step on POSIX systems, and reads a whole file back. The write runs
 * strictly in order: create the sibling, write, fsync, close, rename, fsync the folder; a failure
 * carries its stage, the temporary path and the system's cause. UniqueFd closes the descriptors on
 * the early returns.
 */
#include "core/fs/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/fs/fd.h"

namespace sv::core::fs {

namespace {

// Reads errno as it is now, so it has to run before any other call that may change it.
std::error_code last_error() { return {errno, std::system_category()}; }

}  // namespace

tl::expected<void, AtomicWriteError> write_file_atomically(const std::filesystem::path& target,
                                                           std::string_view bytes,
                                                           FileAccess access) {
  const auto tmp = tmp_sibling(target);
  const auto failure = [&](AtomicWriteStage stage, std::error_code cause) {
    return fail(AtomicWriteError{stage, tmp, cause});
  };

  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  mode_t mode = 0644;
  if (access == FileAccess::OwnerOnly) {
    // A temporary file left by an earlier run keeps its own mode when opened
    // again, so it goes first and the new one must be created by this call.
    if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) {
      return failure(AtomicWriteStage::Create, last_error());
    }
    // If the name appears again after the unlink, open fails with EEXIST instead of reusing a file
    // whose mode was set elsewhere.
    flags |= O_EXCL;
    mode = 0600;
  }
  UniqueFd fd(::open(tmp.c_str(), flags, mode));
  if (fd.get() < 0) return failure(AtomicWriteStage::Create, last_error());
  // The data must be on disk before the rename gives it the target's name. The chain stops at the
  // first failing step, which leaves that step's errno for last_error.
  if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0 || !fd.close()) {
    // Saved first, because the unlink below may overwrite errno.
    const auto cause = last_error();
    ::unlink(tmp.c_str());
    return failure(AtomicWriteStage::Write, cause);
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const auto cause = last_error();
    ::unlink(tmp.c_str());
    return failure(AtomicWriteStage::Promote, cause);
  }
  // Make the rename itself durable.
  const auto dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() < 0 || ::fsync(dir_fd.get()) != 0) {
    return failure(AtomicWriteStage::Promote, last_error());
  }
  return {};
}

tl::expected<std::string, std::error_code> read_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(last_error());
  std::string out;
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      // A signal interrupted the read before any byte arrived, so nothing is lost by trying again.
      if (errno == EINTR) continue;
      return fail(last_error());
    }
    // Zero means the end of the file; an empty file therefore gives an empty string, not an error.
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace sv::core::fs
