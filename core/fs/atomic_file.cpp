#include "core/fs/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

namespace sv::core::fs {

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the result (a failing close can mean lost data).
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::filesystem::path tmp_sibling(const std::filesystem::path& target) {
  auto tmp = target;
  tmp.replace_extension("json.tmp");
  return tmp;
}

tl::expected<void, AtomicWriteError> write_file_atomically(const std::filesystem::path& target,
                                                           std::string_view bytes) {
  const auto tmp = tmp_sibling(target);
  const auto failure = [&](AtomicWriteStage stage, std::error_code cause) {
    return fail(AtomicWriteError{stage, tmp, cause});
  };

  Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) return failure(AtomicWriteStage::Create, last_error());
  if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0 || !fd.close()) {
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
  Fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() < 0 || ::fsync(dir_fd.get()) != 0) {
    return failure(AtomicWriteStage::Promote, last_error());
  }
  return {};
}

Result<void> write_file_atomically_or_error(const std::filesystem::path& target,
                                            std::string_view bytes) {
  auto written = write_file_atomically(target, bytes);
  if (written) return {};
  const auto& e = written.error();
  std::string what;
  switch (e.stage) {
    case AtomicWriteStage::Create:
      what = fmt::format("failed to create {}", e.tmp_path.string());
      break;
    case AtomicWriteStage::Write:
      what = fmt::format("failed to write {}", e.tmp_path.string());
      break;
    case AtomicWriteStage::Promote:
      what = fmt::format("failed to promote {} to {}", e.tmp_path.string(), target.string());
      break;
  }
  return fail(Error(e.cause.message()).context(std::move(what)));
}

tl::expected<std::string, std::error_code> read_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(last_error());
  std::string out;
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_error());
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace sv::core::fs
