#include "core/fs/guarded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/fs/fd.h"

namespace sv::core::fs {

namespace {

// The descriptor, or the errno value of the failed open, or 0 when it is no
// regular file.
tl::expected<UniqueFd, int> open_regular(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it changes
  // nothing for a regular file.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return tl::unexpected(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return tl::unexpected(errno);
  if (!S_ISREG(info.st_mode)) return tl::unexpected(0);
  return fd;
}

Error open_error(int code) { return Error(code == 0 ? "not a regular file" : errno_text(code)); }

}  // namespace

Result<UniqueFd> open_guarded_file(const std::filesystem::path& path) {
  auto fd = open_regular(path);
  if (!fd) return fail(open_error(fd.error()));
  return std::move(*fd);
}

Result<std::optional<std::string>> read_guarded_file_if_present(const std::filesystem::path& path,
                                                                std::uint64_t max_bytes) {
  auto fd = open_regular(path);
  if (!fd) {
    if (fd.error() == ENOENT) return std::optional<std::string>();
    return fail(open_error(fd.error()));
  }
  struct stat info {};
  if (::fstat(fd->get(), &info) != 0) return fail(errno_text());
  const auto too_large = [&] { return fail(fmt::format("larger than {} bytes", max_bytes)); };
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return too_large();
  std::string out;
  out.reserve(static_cast<std::size_t>(info.st_size));
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd->get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text());
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::uint64_t>(n) > max_bytes) return too_large();
    out.append(buf, static_cast<std::size_t>(n));
  }
  return std::optional<std::string>(std::move(out));
}

Result<std::string> read_guarded_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  SV_TRY(std::optional<std::string> bytes, read_guarded_file_if_present(path, max_bytes));
  if (!bytes) return fail(errno_text(ENOENT));
  return std::move(*bytes);
}

}  // namespace sv::core::fs
