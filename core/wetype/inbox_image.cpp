// The inbox image on POSIX: the file is opened relative to the inbox folder
// and removed by its name there.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "core/wetype/received.h"

namespace sv::core::wetype {

namespace {

// Takes the code as an argument because a later call, such as a close, may overwrite errno.
std::string system_text(int error) {
  return std::error_code(error, std::system_category()).message();
}

}  // namespace

Result<InboxImage> InboxImage::open(const std::filesystem::path& inbox,
                                    const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  std::error_code ec;
  // canonical resolves links and dots in the parent, so `inbox` must itself be canonical for the
  // comparison to hold.
  const auto parent = std::filesystem::canonical(path.parent_path(), ec);
  // The parent of "inbox/.." is the inbox, so the parent test alone would let that path through.
  if (ec || parent != inbox || name.empty() || name == "." || name == "..") {
    return fail("WeType image is outside inbox");
  }
  // Kept open with the image, because remove looks the name up in this folder.
  const int dir = ::open(inbox.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return fail(system_text(errno));
  // O_NONBLOCK: a FIFO put there must not hold the open up.
  const int file = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) {
    const int error = errno;
    ::close(dir);
    // With O_NOFOLLOW, a link as the last component fails with ELOOP.
    if (error == ELOOP) return fail("WeType inbox symlink rejected");
    return fail(system_text(error));
  }
  // From here the object owns both descriptors, so the returns below close them.
  InboxImage image(dir, file, name);
  struct stat info {};
  if (::fstat(file, &info) != 0) return fail(system_text(errno));
  // Folders and FIFOs can be opened read-only as well, so they are turned away here, on the open
  // descriptor.
  if (!S_ISREG(info.st_mode)) return fail("WeType image is not a file");
  return image;
}

// The source is left with -1, which its destructor skips, so no descriptor is closed twice.
InboxImage::InboxImage(InboxImage&& other) noexcept
    : dir_(std::exchange(other.dir_, -1)),
      file_(std::exchange(other.file_, -1)),
      name_(std::move(other.name_)) {}

// The old descriptors move into `other` and are closed when it is destroyed.
InboxImage& InboxImage::operator=(InboxImage&& other) noexcept {
  std::swap(dir_, other.dir_);
  std::swap(file_, other.file_);
  std::swap(name_, other.name_);
  return *this;
}

InboxImage::~InboxImage() {
  if (file_ >= 0) ::close(file_);
  if (dir_ >= 0) ::close(dir_);
}

// An error means a failed call; an empty optional means a file that is empty or over the limit.
Result<std::optional<std::string>> InboxImage::read() {
  struct stat info {};
  if (::fstat(file_, &info) != 0) return fail(system_text(errno));
  if (info.st_size <= 0 || static_cast<std::uint64_t>(info.st_size) > kWeTypeImageLimit) {
    return std::optional<std::string>();
  }
  std::string bytes;
  // The extra byte reveals a file that grew after fstat: filling it puts `filled` over the limit.
  bytes.resize(kWeTypeImageLimit + 1);
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // An explicit offset leaves the file position alone, so a second read starts at zero again.
    // Short reads continue from `filled`.
    const ssize_t got =
        ::pread(file_, bytes.data() + filled, bytes.size() - filled, static_cast<off_t>(filled));
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(system_text(errno));
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > kWeTypeImageLimit || filled == 0) return std::optional<std::string>();
  bytes.resize(filled);
  return std::optional<std::string>(std::move(bytes));
}

Result<void> InboxImage::remove() {
  if (::unlinkat(dir_, name_.c_str(), 0) != 0) return fail(system_text(errno));
  return {};
}

}  // namespace sv::core::wetype
