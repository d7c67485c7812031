/*
 * Shells out to ip to build two joined network namespaces, starts a bus and an avahi daemon for
 * each, and launches programs inside them. MdnsLan::create goes from namespaces to link, addresses
 * and daemons; when a step fails it returns the reason, and the destructor of the half-built
 * object removes what exists. start and run enter a side through ip netns exec with its bus
 * address in the environment, LineReader reads their output against a deadline, and ChildProcess
 * ends what was launched.
 */
#include "testing/mdns_lan.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fmt/format.h>
#include <thread>

#include "core/process/launch.h"

namespace sv::testing {
namespace {

using namespace std::chrono_literals;
using core::process::StandardStream;

// The command goes through a shell unquoted, so names put into it must hold no blanks or special
// characters. Its output is dropped; only exit status 0 counts as success.
bool quiet(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool has_program(const std::string& name) { return quiet("command -v " + name); }

// The whole bus may be used by anyone: only the test's own programs reach
// its socket.
constexpr std::string_view kBusConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
)";

// Filled in by fmt: the host name first, then the one interface avahi may use. A literal brace
// added here would have to be doubled.
constexpr std::string_view kAvahiConfig = R"([server]
host-name={}
domain-name=local
use-ipv4=yes
use-ipv6=yes
allow-interfaces={}
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
)";

// Leaves out an inherited bus address before adding the new one: with two entries of one name, a
// program could pick the old one and talk to the machine's own bus.
std::vector<std::string> with_bus(const std::string& bus) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).starts_with("DBUS_SYSTEM_BUS_ADDRESS=")) continue;
    env.emplace_back(*e);
  }
  env.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + bus);
  return env;
}

}  // namespace

// Serves complete lines from the buffer first, even when no time is left. A single read of
// "a\nb\nc" thus answers two calls, and "c" stays buffered until its newline arrives.
std::optional<std::string> LineReader::next(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (const auto end = buffer_.find('\n'); end != std::string::npos) {
      auto line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    // Worked out afresh on each pass, so output trickling in without a newline cannot stretch the
    // wait. Zero or less is caught before poll, which would take a negative time-out as waiting
    // for ever.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd_.get(), POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      return std::nullopt;
    }
    char chunk[4096];
    const ssize_t n = ::read(fd_.get(), chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child held so far must end first, or overwriting its pid would leave it running and
    // unreaped.
    stop();
    pid_ = std::exchange(other.pid_, -1);
  }
  return *this;
}

void ChildProcess::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // waitpid with WNOHANG returns 0 while the child runs; 100 rounds of 10 ms make the second of
  // grace. Once reaped, the pid is cleared, since the system may give that number to another
  // process.
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::unique_ptr<MdnsLan> MdnsLan::create(std::string* why_not) {
  if (::geteuid() != 0) {
    *why_not = "network namespaces need root (CAP_NET_ADMIN)";
    return nullptr;
  }
  for (const char* program : {"ip", "dbus-daemon", "avahi-daemon"}) {
    if (!has_program(program)) {
      *why_not = std::string(program) + " is not installed";
      return nullptr;
    }
  }
  std::unique_ptr<MdnsLan> lan(new MdnsLan());
  const auto pid = ::getpid();
  // The third octet keeps parallel runs on different networks in the logs.
  const int net = static_cast<int>(pid % 250) + 1;
  lan->a_ = {fmt::format("sv-mdns-a-{}", pid), fmt::format("svma{}", pid),
             fmt::format("10.213.{}.1", net), ""};
  lan->b_ = {fmt::format("sv-mdns-b-{}", pid), fmt::format("svmb{}", pid),
             fmt::format("10.213.{}.2", net), ""};
  // Left over from an earlier run of this pid.
  quiet("ip netns del " + lan->a_.netns);
  quiet("ip netns del " + lan->b_.netns);
  if (!quiet("ip netns add " + lan->a_.netns)) {
    *why_not = "cannot create a network namespace here";
    return nullptr;
  }
  // From here on the destructor deletes both namespaces. Deleting one that was not made yet merely
  // fails quietly, so one flag covers a setup broken off halfway.
  lan->created_ = true;
  const auto& a = lan->a_;
  const auto& b = lan->b_;
  // The order matters: the link is created with its ends already inside the namespaces, so the
  // second namespace must exist before it.
  const std::vector<std::string> setup = {
      "ip netns add " + b.netns,
      fmt::format("ip link add {} netns {} type veth peer name {} netns {}", a.interface, a.netns,
                  b.interface, b.netns),
  };
  for (const auto& command : setup) {
    if (!quiet(command)) {
      *why_not = "failed: " + command;
      return nullptr;
    }
  }
  for (const auto* side : {&a, &b}) {
    const auto in = "ip netns exec " + side->netns + " ";
    for (const auto& command :
         {in + "ip link set lo up", in + "ip addr add " + side->ipv4 + "/24 dev " + side->interface,
          in + "ip link set " + side->interface + " up"}) {
      if (!quiet(command)) {
        *why_not = "failed: " + command;
        return nullptr;
      }
    }
  }
  // Daemons wait until both sides are configured, because a veth end has a carrier only once its
  // peer is up as well.
  for (auto* side : {&lan->a_, &lan->b_}) {
    if (auto failed = lan->start_daemons(*side, side == &lan->a_ ? "a" : "b")) {
      *why_not = *failed;
      return nullptr;
    }
  }
  return lan;
}

// An empty result means success; a string is the reason for the failure. The bus has to listen
// before avahi starts, since avahi connects to it.
std::optional<std::string> MdnsLan::start_daemons(Side& side, const std::string& tag) {
  const auto socket = temp_.path() / ("bus-" + tag);
  const auto bus_config = temp_.path() / ("bus-" + tag + ".conf");
  write_file(bus_config, fmt::format(kBusConfig, socket.string()));
  side.bus_address = "unix:path=" + socket.string();
  auto bus = core::process::launch_process(
      {.executable = "dbus-daemon",
       .arguments = {"--config-file=" + bus_config.string(), "--nofork", "--nopidfile"},
       .search_path = true,
       .output = StandardStream::Null,
       .error = StandardStream::Null});
  if (!bus) return bus.error().full();
  // Handed over at once, so that an early return below still leaves the daemon to the destructor.
  daemons_.emplace_back(bus->pid);
  for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i)
    std::this_thread::sleep_for(10ms);
  if (!std::filesystem::exists(socket)) return "dbus-daemon did not start";

  const auto avahi_config = temp_.path() / ("avahi-" + tag + ".conf");
  const auto avahi_log = temp_.path() / ("avahi-" + tag + ".log");
  write_file(avahi_config,
             fmt::format(kAvahiConfig, "sv-" + tag + std::to_string(::getpid()), side.interface));
  // `ip netns exec` gives the daemon a mount namespace of its own, in which
  // a fresh /run holds its pid file and socket apart from any other avahi.
  auto avahi = core::process::launch_process(
      {.executable = "ip",
       .arguments = {"netns", "exec", side.netns, "sh", "-c",
                     "mount -t tmpfs tmpfs /run && mkdir /run/avahi-daemon && exec avahi-daemon "
                     "--no-drop-root --no-chroot --no-rlimits -f " +
                         avahi_config.string() + " 2>" + avahi_log.string()},
       .search_path = true,
       .environment = with_bus(side.bus_address),
       .output = StandardStream::Null,
       .error = StandardStream::Null});
  if (!avahi) return avahi.error().full();
  // Both ip netns exec and the shell's exec replace their own process, so this pid becomes avahi's
  // and stop() signals the daemon itself.
  daemons_.emplace_back(avahi->pid);
  // The log is polled for up to about ten seconds, as avahi's messages go to that file.
  for (int i = 0; i < 1000; ++i) {
    if (read_file(avahi_log).find("Server startup complete") != std::string::npos) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(10ms);
  }
  return "avahi-daemon did not start: " + read_file(avahi_log);
}

MdnsLan::~MdnsLan() {
  // Daemons first (avahi, then its bus), then the namespaces with the veth
  // pair in them.
  while (!daemons_.empty()) daemons_.pop_back();
  if (created_) {
    quiet("ip netns del " + a_.netns);
    quiet("ip netns del " + b_.netns);
  }
}

std::optional<MdnsLan::Started> MdnsLan::start(const Side& side, std::vector<std::string> argv) {
  std::vector<std::string> arguments = {"netns", "exec", side.netns};
  arguments.insert(arguments.end(), argv.begin(), argv.end());
  // Standard error is inherited, so a program's complaints show up in the test's own output.
  auto started = core::process::launch_process({.executable = "ip",
                                                .arguments = std::move(arguments),
                                                .search_path = true,
                                                .environment = with_bus(side.bus_address),
                                                .input = StandardStream::Pipe,
                                                .output = StandardStream::Pipe,
                                                .error = StandardStream::Inherit});
  if (!started) return std::nullopt;
  return Started{ChildProcess(started->pid), std::move(started->input),
                 LineReader(std::move(started->output))};
}

std::optional<std::string> MdnsLan::run(const Side& side, std::vector<std::string> argv,
                                        std::chrono::milliseconds wait) {
  auto started = start(side, std::move(argv));
  if (!started) return std::nullopt;
  // Closing the pipe gives the program the end of its input; one that reads until then would
  // otherwise never finish.
  started->input.reset();
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // One deadline spans all lines: with a wait of 2 s and a first line after 1.5 s, the next has
  // 0.5 s left.
  while (auto line = started->output.next(std::chrono::duration_cast<std::chrono::milliseconds>(
             deadline - std::chrono::steady_clock::now()))) {
    out += *line + "\n";
  }
  return out;
}

// Only the calling thread moves, along with threads it starts later, and nothing here moves it
// back, so a thread made for the purpose suits best. The descriptor may close afterwards;
// CLONE_NEWNET makes the kernel refuse any other kind of namespace.
bool MdnsLan::enter(const Side& side) const {
  const core::fs::UniqueFd ns(::open(("/run/netns/" + side.netns).c_str(), O_RDONLY | O_CLOEXEC));
  return ns.get() >= 0 && ::setns(ns.get(), CLONE_NEWNET) == 0;
}

}  // namespace sv::testing
