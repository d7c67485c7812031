#include "os/single_instance.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "core/fs/fd.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/text/utf8.h"
#include "os/process.h"

namespace sv::os {

namespace {

constexpr auto kFindChannelFor = std::chrono::seconds(2);
constexpr auto kFindChannelPause = std::chrono::milliseconds(50);
constexpr auto kMutexPollPause = std::chrono::milliseconds(20);
// How long either side waits for the other to send or answer; for the
// instance, the whole time one connection may take to send its command line.
constexpr int kExchangeTimeoutMs = 5000;
// How often the instance looks whether its channel is still in place while
// connections are open or the folder cannot be watched.
constexpr int kChannelCheckMs = 500;
// Connections served at once; more wait in the listen backlog.
constexpr std::size_t kMaxOpenConnections = 16;
// The answer of the running instance when it took the command line.
constexpr char kAccepted = '1';

using core::fs::errno_text;
using core::fs::UniqueFd;

std::filesystem::path lock_path(const std::filesystem::path& dir, const std::string& mutex_name) {
  return dir / (mutex_name + ".lock");
}
std::filesystem::path socket_path(const std::filesystem::path& dir,
                                  const std::string& window_name) {
  return dir / (window_name + ".sock");
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = core::fs::path_utf8(path);
  if (text.size() >= sizeof(address.sun_path)) {
    return fail(fmt::format("the channel path {} is too long for a Unix socket", text));
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// True when the process at the other end of `fd` runs as this user.
bool peer_is_same_user(int fd) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  return credentials.uid == ::getuid();
}

void set_exchange_timeouts(int fd) {
  timeval timeout{kExchangeTimeoutMs / 1000, (kExchangeTimeoutMs % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The device and inode of the file at `path`; zeros when there is none.
std::pair<std::uint64_t, std::uint64_t> file_identity(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {0, 0};
  return {info.st_dev, info.st_ino};
}

// A listening socket bound at `path` (mode 0600), replacing whatever is
// there: the caller holds the lock.
Result<UniqueFd> bind_channel(const std::filesystem::path& path) {
  SV_TRY(auto address, socket_address(path));
  UniqueFd listen_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listen_fd.get() < 0) return fail("failed to create a socket: " + errno_text());
  ::unlink(path.c_str());
  if (::bind(listen_fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(listen_fd.get(), 16) != 0) {
    const auto cause = errno_text();
    ::unlink(path.c_str());
    return fail(fmt::format("failed to open the channel {}: {}", core::fs::path_utf8(path), cause));
  }
  return listen_fd;
}

// Connects to the channel; nothing when no instance listens there.
Result<std::optional<UniqueFd>> connect_channel(const std::filesystem::path& path) {
  SV_TRY(auto address, socket_address(path));
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return fail("failed to create a socket: " + errno_text());
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    if (errno == ENOENT || errno == ECONNREFUSED) return std::optional<UniqueFd>();
    return fail(
        fmt::format("failed to connect to {}: {}", core::fs::path_utf8(path), errno_text()));
  }
  return std::optional<UniqueFd>(std::move(fd));
}

Result<void> forward_command(int fd, const std::string& payload) {
  if (!peer_is_same_user(fd)) {
    return fail("the single instance channel belongs to another user");
  }
  set_exchange_timeouts(fd);
  if (!send_all(fd, payload) || ::shutdown(fd, SHUT_WR) != 0) {
    return fail("failed to hand the command line over: " + errno_text());
  }
  char answer = 0;
  ssize_t n = 0;
  do {
    n = ::recv(fd, &answer, 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return fail("the running instance did not answer: " + errno_text());
  if (n == 0 || answer != kAccepted) return fail("the running instance refused the command line");
  return {};
}

}  // namespace

// ---- Runtime folder -------------------------------------------------------

Result<std::filesystem::path> single_instance_runtime_dir() {
  std::filesystem::path dir;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime == '/') {
    dir = runtime;
  } else {
    dir = std::filesystem::temp_directory_path() / fmt::format("skelvoran-{}", ::getuid());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      return fail(fmt::format("the runtime folder {} could not be created: {}",
                              core::fs::path_utf8(dir), errno_text()));
    }
  }
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0) {
    return fail(fmt::format("the runtime folder {} is not available: {}", core::fs::path_utf8(dir),
                            errno_text()));
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
    return fail(
        fmt::format("the runtime folder {} is not private to this user", core::fs::path_utf8(dir)));
  }
  return dir;
}

// ---- Lock -----------------------------------------------------------------

SingleInstanceMutex::~SingleInstanceMutex() {
  if (handle_ < 0) return;
  if (owned_) ::flock(handle_, LOCK_UN);
  ::close(handle_);
}

SingleInstanceMutex::SingleInstanceMutex(SingleInstanceMutex&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), owned_(std::exchange(other.owned_, false)) {}

bool SingleInstanceMutex::wait(std::chrono::milliseconds timeout) {
  if (owned_) return true;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (::flock(handle_, LOCK_EX | LOCK_NB) == 0) {
      owned_ = true;
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kMutexPollPause);
  }
}

Result<MutexCreation> create_single_instance_mutex(const std::string& mutex_name) {
  SV_TRY(auto dir, single_instance_runtime_dir());
  const auto path = lock_path(dir, mutex_name);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return fail(
        fmt::format("failed to open the lock {}: {}", core::fs::path_utf8(path), errno_text()));
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    return MutexCreation{SingleInstanceMutex(fd, true), false};
  }
  if (errno == EWOULDBLOCK) return MutexCreation{SingleInstanceMutex(fd, false), true};
  const auto cause = errno_text();
  ::close(fd);
  return fail(fmt::format("failed to lock {}: {}", core::fs::path_utf8(path), cause));
}

// ---- Channel --------------------------------------------------------------

SingleInstance::SingleInstance(SingleInstanceMutex mutex, std::filesystem::path socket_path,
                               int listen_fd, int wake_fd, ForwardedCommandHandler handler)
    : mutex_(std::move(mutex)),
      socket_path_(std::move(socket_path)),
      listen_fd_(listen_fd),
      wake_fd_(wake_fd),
      handler_(std::move(handler)),
      channel_identity_(file_identity(socket_path_)),
      listener_([this] { listen_loop(); }) {}

SingleInstance::~SingleInstance() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wake_fd_, &one, sizeof(one));
  listener_.join();
  // The channel goes first, while the lock still keeps other launches from
  // opening their own under the same name.
  ::unlink(socket_path_.c_str());
  ::close(listen_fd_);
  ::close(wake_fd_);
}

namespace {

// A connection whose command line is still arriving.
struct Incoming {
  UniqueFd fd;
  std::string payload;
  std::chrono::steady_clock::time_point deadline;
};

enum class Received { More, Complete, Dropped };

// Takes what the connection has sent so far, without waiting.
Received receive_some(Incoming& incoming) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::recv(incoming.fd.get(), buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n == 0) return Received::Complete;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Received::More;
      core::log::warn(core::log::target::kOsPosixSingleInstance,
                      "a forwarded command line could not be read: {}", errno_text());
      return Received::Dropped;
    }
    if (incoming.payload.size() + static_cast<std::size_t>(n) > kMaxForwardingPayload) {
      core::log::warn(core::log::target::kOsPosixSingleInstance,
                      "refused a forwarded command line longer than {} bytes",
                      kMaxForwardingPayload);
      return Received::Dropped;
    }
    incoming.payload.append(buffer, static_cast<std::size_t>(n));
  }
}

// Watches the channel's folder for the channel being removed or replaced,
// so that an idle instance never wakes to look; without inotify the loop
// looks every kChannelCheckMs instead.
UniqueFd watch_channel_folder(const std::filesystem::path& socket_path) {
  UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (watch.get() < 0) return watch;
  if (::inotify_add_watch(watch.get(), socket_path.parent_path().c_str(),
                          IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE) < 0) {
    return UniqueFd();
  }
  return watch;
}

// Drains the watch; true when one of its events names the channel.
bool channel_touched(int watch, const std::string& channel_name) {
  bool touched = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(watch, buffer, sizeof buffer);
    if (n <= 0) return touched;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && channel_name == event->name) touched = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

}  // namespace

void SingleInstance::listen_loop() {
  const UniqueFd watch = watch_channel_folder(socket_path_);
  const std::string channel_name = socket_path_.filename().string();
  // The channel may have gone before the watch began.
  keep_channel();
  // Connections are read side by side, each until its own deadline, so a
  // client that trickles its bytes keeps nobody else waiting.
  std::vector<Incoming> open;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    int timeout_ms = watch.get() >= 0 && open.empty() ? -1 : kChannelCheckMs;
    for (const Incoming& incoming : open) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(incoming.deadline - now).count();
      timeout_ms = std::min<int>(timeout_ms, static_cast<int>(std::max<std::int64_t>(left, 0)));
    }
    // New connections wait in the backlog while as many are open as are
    // served at once.
    const short accepting = open.size() < kMaxOpenConnections ? POLLIN : 0;
    std::vector<pollfd> fds = {
        {wake_fd_, POLLIN, 0}, {listen_fd_, accepting, 0}, {watch.get(), POLLIN, 0}};
    for (const Incoming& incoming : open) fds.push_back({incoming.fd.get(), POLLIN, 0});
    if (::poll(fds.data(), fds.size(), timeout_ms) < 0) {
      if (errno == EINTR) continue;
      core::log::warn(core::log::target::kOsPosixSingleInstance,
                      "the single instance channel stopped: {}", errno_text());
      return;
    }
    if (fds[0].revents != 0) return;

    std::vector<Incoming> still_open;
    for (std::size_t i = 0; i < open.size(); ++i) {
      Incoming& incoming = open[i];
      const Received received = fds[i + 3].revents != 0 ? receive_some(incoming) : Received::More;
      if (received == Received::Complete) {
        serve(incoming.fd.get(), incoming.payload);
      } else if (received == Received::More) {
        if (std::chrono::steady_clock::now() < incoming.deadline) {
          still_open.push_back(std::move(incoming));
        } else {
          core::log::warn(core::log::target::kOsPosixSingleInstance,
                          "dropped a connection that did not send its command line "
                          "within {} ms",
                          kExchangeTimeoutMs);
        }
      }
    }
    open = std::move(still_open);

    if ((fds[1].revents & POLLIN) != 0) {
      UniqueFd connection(::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC));
      if (connection.get() >= 0) {
        if (peer_is_same_user(connection.get())) {
          open.push_back(
              {std::move(connection),
               {},
               std::chrono::steady_clock::now() + std::chrono::milliseconds(kExchangeTimeoutMs)});
        } else {
          core::log::warn(core::log::target::kOsPosixSingleInstance,
                          "refused a command line from a process of another user");
        }
      }
    }
    if (watch.get() < 0 || (fds[2].revents != 0 && channel_touched(watch.get(), channel_name))) {
      keep_channel();
    }
  }
}

void SingleInstance::keep_channel() {
  if (file_identity(socket_path_) == channel_identity_) return;
  auto replacement = bind_channel(socket_path_);
  if (!replacement) {
    core::log::warn(core::log::target::kOsPosixSingleInstance,
                    "the single instance channel was removed and could not be opened "
                    "again: {}",
                    replacement.error().full());
    return;
  }
  ::close(listen_fd_);
  listen_fd_ = replacement->release();
  channel_identity_ = file_identity(socket_path_);
  core::log::warn(core::log::target::kOsPosixSingleInstance,
                  "the single instance channel {} was removed; opened it again",
                  core::fs::path_utf8(socket_path_));
}

void SingleInstance::serve(int connection, const std::string& payload) {
  auto command = decode_forwarding_payload(payload);
  if (!command) {
    core::log::warn(core::log::target::kOsPosixSingleInstance,
                    "refused a forwarded command line: {}", command.error().full());
    return;
  }
  handler_(std::move(*command));
  set_exchange_timeouts(connection);
  [[maybe_unused]] const bool answered = send_all(connection, std::string_view(&kAccepted, 1));
}

Result<std::unique_ptr<SingleInstance>> open_single_instance_channel(
    const SingleInstanceNames& names, SingleInstanceMutex mutex, ForwardedCommandHandler handler) {
  SV_TRY(auto dir, single_instance_runtime_dir());
  const auto path = socket_path(dir, names.window_name);
  // A channel left by an instance that died is in the way; this process holds
  // the lock.
  SV_TRY(UniqueFd listen_fd, bind_channel(path));
  UniqueFd wake_fd(::eventfd(0, EFD_CLOEXEC));
  if (wake_fd.get() < 0) {
    ::unlink(path.c_str());
    return fail("failed to create an event: " + errno_text());
  }
  return std::unique_ptr<SingleInstance>(new SingleInstance(
      std::move(mutex), path, listen_fd.release(), wake_fd.release(), std::move(handler)));
}

Result<Acquisition> single_instance_acquire(std::string_view identifier,
                                            ForwardedCommandHandler handler) {
  const auto names = single_instance_names(identifier);
  SV_TRY(auto created, create_single_instance_mutex(names.mutex_name));
  if (!created.already_exists) {
    SV_TRY(auto instance,
           open_single_instance_channel(names, std::move(created.mutex), std::move(handler)));
    return Acquisition(std::move(instance));
  }

  SV_TRY(auto dir, single_instance_runtime_dir());
  const auto path = socket_path(dir, names.window_name);
  const auto deadline = std::chrono::steady_clock::now() + kFindChannelFor;
  for (;;) {
    SV_TRY(auto connection, connect_channel(path));
    if (connection) {
      // The working directory goes over only when it is readable as text.
      auto working_directory = current_working_directory();
      if (!core::text::is_valid_utf8(working_directory)) working_directory.clear();
      SV_TRY(auto payload,
             encode_forwarding_payload(ForwardedCommand{working_directory, current_arguments()}));
      SV_TRY(forward_command(connection->get(), payload));
      return Acquisition(Forwarded{});
    }
    // A holder that is shutting down removes its channel first and lets the
    // lock go next.
    if (created.mutex.wait(std::chrono::milliseconds(0))) {
      SV_TRY(auto instance,
             open_single_instance_channel(names, std::move(created.mutex), std::move(handler)));
      return Acquisition(std::move(instance));
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kFindChannelPause);
  }
  // The lock holder is alive (an flock ends with its process), so starting
  // beside it would run two instances on the same data.
  return fail(
      fmt::format("another instance holds the single instance lock but its channel {} "
                  "did not answer within {} seconds; not starting a second instance",
                  core::fs::path_utf8(path), kFindChannelFor.count()));
}

}  // namespace sv::os
