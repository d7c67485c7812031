// The guarded read itself, the same on every platform once the file is open.

#include "core/fs/guarded_read.h"

#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

namespace sv::core::fs {

Result<UniqueFd> open_guarded_file(const std::filesystem::path& path) {
  auto opened = detail::open_regular_file(path);
  if (!opened) return fail(std::move(opened.error().text));
  // The size seen at the opening is dropped here, so a caller that streams has to count the bytes
  // itself.
  return std::move(opened->fd);
}

Result<std::optional<std::string>> read_guarded_file_if_present(const std::filesystem::path& path,
                                                                std::uint64_t max_bytes) {
  auto opened = detail::open_regular_file(path);
  if (!opened) {
    // Only absence becomes an empty answer; a FIFO or a refused permission stays an error.
    if (opened.error().missing) return std::optional<std::string>();
    return fail(std::move(opened.error().text));
  }
  const auto too_large = [&] { return fail(fmt::format("larger than {} bytes", max_bytes)); };
  // Refuses an oversized file before reading a byte, and so also bounds the reservation below by
  // max_bytes.
  if (opened->size > max_bytes) return too_large();
  std::string out;
  out.reserve(static_cast<std::size_t>(opened->size));
  char buf[65536];
  while (true) {
    const auto n = ::read(opened->fd.get(), buf, sizeof buf);
    if (n < 0) {
      // A signal came before any byte was read, so trying again loses nothing.
      if (errno == EINTR) continue;
      return fail(errno_text());
    }
    if (n == 0) break;
    // Checked again because the size may have been 0 or may have grown since. With a limit of 10
    // and 8 bytes held, a read of 3 makes 11 and is refused, while a read of 2 passes.
    if (out.size() + static_cast<std::uint64_t>(n) > max_bytes) return too_large();
    out.append(buf, static_cast<std::size_t>(n));
  }
  return std::optional<std::string>(std::move(out));
}

Result<std::string> read_guarded_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  SV_TRY(std::optional<std::string> bytes, read_guarded_file_if_present(path, max_bytes));
  // Turns absence back into an error with the text the system gives for it.
  if (!bytes) return fail(errno_text(ENOENT));
  return std::move(*bytes);
}

}  // namespace sv::core::fs
