// The running instance's command channel and what it does with a later
// launch's command line. A client connects to the real channel (a Unix
// socket in a private runtime folder), sends the input in pieces and ends
// its side; the instance either takes the command line, hands it on and
// answers, or refuses it and closes. It takes exactly what the payload
// decodes to, and while it serves, another client that has connected and
// sends nothing keeps nobody waiting. The command it hands on becomes the
// instance's command (quit, a backup to import, a start at log-on, the
// preferences) by the rules of their precedence.
//
// Input: one byte whose low two bits are the number of pieces less one and
// whose next bit keeps a silent client connected meanwhile; the payload.
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

#include "app/platform/instance_commands.h"
#include "core/fs/fd.h"
#include "core/log/log.h"
#include "fuzz/scratch.h"
#include "os/single_instance.h"
#include "os/single_instance_common.h"

namespace fs = std::filesystem;
namespace platform = sv::app::platform;
using sv::core::fs::UniqueFd;

namespace {

struct Inbox {
  std::mutex mutex;
  std::deque<sv::os::ForwardedCommand> commands;
};

Inbox& inbox() {
  static Inbox box;
  return box;
}

std::unique_ptr<sv::os::SingleInstance>& instance() {
  static std::unique_ptr<sv::os::SingleInstance> held;
  return held;
}

UniqueFd connect_to_channel() {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = instance()->channel_path().string();
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    std::abort();
  }
  return fd;
}

void check_instance_command(const sv::os::ForwardedCommand& command) {
  const auto chosen = platform::instance_command_of(command);
  const auto& arguments = command.arguments;
  const bool quits = std::find(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end(),
                               "--quit") != arguments.end();
  if (quits != std::holds_alternative<platform::instance_command::Quit>(chosen)) std::abort();
  if (const auto* import = std::get_if<platform::instance_command::ImportBackup>(&chosen)) {
    if (import->path.empty()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sv::core::log::set_max_level(sv::core::log::Level::Error);
  // The runtime folder is private to this user, as the channel requires.
  ::setenv("XDG_RUNTIME_DIR", sv::fuzz::scratch_folder("instance").c_str(), 1);
  const auto names = sv::os::single_instance_names("fuzz");
  auto created = sv::os::create_single_instance_mutex(names.mutex_name);
  if (!created || created->already_exists) std::abort();
  auto opened = sv::os::open_single_instance_channel(
      names, std::move(created->mutex), [](sv::os::ForwardedCommand command) {
        std::lock_guard lock(inbox().mutex);
        inbox().commands.push_back(std::move(command));
      });
  if (!opened) std::abort();
  instance() = std::move(*opened);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t pieces = 1 + data[0] % 4;
  const bool silent_neighbour = (data[0] & 4) != 0;
  const std::string_view payload(reinterpret_cast<const char*>(data) + 1, size - 1);

  UniqueFd neighbour;
  if (silent_neighbour) neighbour = connect_to_channel();
  const UniqueFd client = connect_to_channel();
  const std::size_t step = std::max<std::size_t>(1, payload.size() / pieces);
  for (std::size_t at = 0; at < payload.size(); at += step) {
    if (!sv::core::fs::write_all(client.get(), payload.substr(at, step))) std::abort();
  }
  ::shutdown(client.get(), SHUT_WR);
  // libFuzzer's timer may interrupt the wait.
  char answer = 0;
  ssize_t answered = 0;
  do {
    answered = ::recv(client.get(), &answer, 1, 0);
  } while (answered < 0 && errno == EINTR);

  std::optional<sv::os::ForwardedCommand> handed;
  {
    std::lock_guard lock(inbox().mutex);
    if (!inbox().commands.empty()) {
      handed = std::move(inbox().commands.front());
      inbox().commands.pop_front();
    }
    if (!inbox().commands.empty()) std::abort();
  }
  const auto decoded = sv::os::decode_forwarding_payload(payload);
  if (decoded) {
    if (answered != 1 || !handed || !(*handed == *decoded)) std::abort();
    check_instance_command(*handed);
  } else if (answered != 0 || handed) {
    std::abort();
  }
  return 0;
}
