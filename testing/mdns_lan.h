#pragma once

// Test support: a small mDNS network of two network namespaces joined by a
// veth pair, so that multicast never leaves them. Each side has an IPv4
// address in 10.213.x.0/24, its own D-Bus system bus (a dbus-daemon on a
// socket in a temporary folder) and its own avahi-daemon on that bus. Made
// and removed by the object; needs root (CAP_NET_ADMIN, CAP_SYS_ADMIN) and
// the ip, dbus-daemon and avahi-daemon programs.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/fs/fd.h"
#include "testing/temp_dir.h"

namespace sv::testing {

// A child's standard output read line by line with a time-out.
class LineReader {
 public:
  explicit LineReader(core::fs::UniqueFd fd) : fd_(std::move(fd)) {}
  // The next line without its newline, or nothing when none came in time
  // or the stream ended.
  [[nodiscard]] std::optional<std::string> next(std::chrono::milliseconds wait);

 private:
  core::fs::UniqueFd fd_;
  std::string buffer_;
};

// A child process that is killed and reaped with the object.
class ChildProcess {
 public:
  ChildProcess() = default;
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess() { stop(); }
  // SIGTERM, then SIGKILL after a second; waits for it.
  void stop();
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

class MdnsLan {
 public:
  struct Side {
    std::string netns;        // "sv-mdns-a-<pid>"
    std::string interface;    // its end of the veth pair
    std::string ipv4;         // "10.213.<n>.1" or ".2"
    std::string bus_address;  // "unix:path=..."
  };

  // The network, or nothing with the reason in `why_not`.
  [[nodiscard]] static std::unique_ptr<MdnsLan> create(std::string* why_not);
  ~MdnsLan();
  MdnsLan(const MdnsLan&) = delete;
  MdnsLan& operator=(const MdnsLan&) = delete;

  [[nodiscard]] const Side& a() const { return a_; }
  [[nodiscard]] const Side& b() const { return b_; }
  [[nodiscard]] const std::filesystem::path& dir() const { return temp_.path(); }

  // Runs `argv` in the side's namespace with its bus, output piped.
  struct Started {
    ChildProcess process;
    core::fs::UniqueFd input;
    LineReader output;
  };
  [[nodiscard]] std::optional<Started> start(const Side& side, std::vector<std::string> argv);
  // Runs `argv` there to its end; its standard output, or nothing when it
  // failed or took longer than `wait`.
  [[nodiscard]] std::optional<std::string> run(const Side& side, std::vector<std::string> argv,
                                               std::chrono::milliseconds wait);
  // Moves the calling thread into the side's namespace.
  [[nodiscard]] bool enter(const Side& side) const;

 private:
  MdnsLan() = default;
  std::optional<std::string> start_daemons(Side& side, const std::string& tag);

  TempDir temp_;
  Side a_, b_;
  bool created_ = false;
  std::vector<ChildProcess> daemons_;
};

}  // namespace sv::testing
