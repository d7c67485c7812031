// A paired peer's sync handshake (TCP, Noise XX, hello answered by welcome)
// with a listener that strangers keep busy. Two cores of this process on
// loopback, B paired with A; B dials A once per iteration while
// - Quiet: nobody else connects;
// - Strangers/1000: 1,000 connections from 250 other loopback addresses (four
//   each) stall, and every connection A drops is opened again at once.
//
//   build/bench/sync_flood_bench --benchmark_repetitions=5
//     --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <variant>
#include <vector>

#include "core/json/node.h"
#include "core/ops/settings.h"
#include "core/root/events.h"
#include "core/root/memory_host_services.h"
#include "core/root/root_test_support.h"
#include "core/root/shutdown.h"
#include "core/root/startup.h"
#include "core/runtime/runtime.h"
#include "core/sync/device_actions.h"
#include "core/sync/dialer.h"
#include "core/sync/service.h"
#include "core/sync/status.h"
#include "testing/block_on.h"
#include "testing/temp_dir.h"
#include "bench/must.h"

namespace {

using namespace sv::core;
using asio::ip::tcp;

using sv::bench::must;

// A core on its own data directory with LAN sync on loopback.
struct Core {
  // Brings the core up step by step, each finished before the next begins: the root, its host
  // services, the setting that turns LAN sync on, and then the listener itself.
  Core(runtime::RuntimeHandle runtime) : runtime(runtime) {
    root = must(sv::testing::block_on(
                    runtime, root::root_start(runtime, root::test_support::test_paths(dir.path()),
                                              {}, std::make_shared<root::EventRecorder>())),
                "core start");
    root::install_host_services(*root, std::make_shared<root::MemoryHostServices>());
    auto patch = json::parse_document(R"({"sync": {"lan": {"enabled": true}}})");
    must(sv::testing::block_on(runtime, ops::root_update_settings_task(root, std::move(*patch))),
         "settings");
    const auto status =
        must(sv::testing::block_on(runtime,
                                   sync::start_lan_sync(root, sync::launch_lan_sync_control(true))),
             "lan sync start");
    // Without a running listener there is no port to dial, and port() reads the port unchecked.
    if (!status.running) std::exit(1);
  }
  // Shuts down before the members go, while the data directory still exists. The runtime behind
  // the handle must still be running, as this waits on it.
  ~Core() { (void)sv::testing::block_on(runtime, root::root_shutdown(root)); }
  std::uint16_t port() const { return *sync::build_lan_sync_status(*root).listen_port; }

  runtime::RuntimeHandle runtime;
  // Declared before root, so it is destroyed after it and the folder outlasts this reference to
  // the core.
  sv::testing::TempDir dir;
  std::shared_ptr<root::CoreRoot> root;
};

struct Fixture {
  // The runtime has to come first, because both cores take its handle. A then offers a pairing
  // code and B uses it at A's address, which gives B the trust that every later dial relies on.
  Fixture()
      : runtime(must(runtime::start_core_runtime(), "runtime")),
        a(runtime->handle()),
        b(runtime->handle()) {
    const auto offered =
        must(sv::testing::block_on(runtime->handle(), sync::refresh_pairing_code(a.root)), "offer");
    must(sv::testing::block_on(runtime->handle(),
                               sync::pair_with_device(b.root,
                                                      sync::PairTarget{sync::PairTarget::Address{
                                                          "127.0.0.1:" + std::to_string(a.port())}},
                                                      *offered.pairing_code)),
         "pairing");
  }
  // Declared before the cores so that it is built before them and would be destroyed after them.
  std::unique_ptr<runtime::Runtime> runtime;
  Core a;
  Core b;
};

// Built on the first call and shared by both variants, so starting and pairing the cores happens
// once and outside the timed loop.
Fixture& fixture() {
  static auto* shared = new Fixture();  // lives until the process ends
  return *shared;
}

// A non-blocking connection to `port` from 127.0.1.<host>.
int open_stranger(int host, std::uint16_t port) {
  // Being non-blocking, connect returns at once with the connection still under way, so one thread
  // can open a thousand in a row.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  // Host 5 gives 127.0.1.5. The number fills the last byte and must stay below 256; 1,000
  // strangers use 1 to 250. The port is left at 0, so the system picks a free one.
  from.sin_addr.s_addr = htonl((127u << 24) | (1u << 8) | static_cast<unsigned>(host));
  ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  return fd;
}

// Strangers that stall and come back as soon as they are dropped.
class Strangers {
 public:
  Strangers(int count, std::uint16_t port) {
    // Whole-number division puts four strangers on each address: 0 to 3 on host 1, and 996 to 999
    // on host 250. All are opened before the thread starts.
    for (int i = 0; i < count; ++i) fds_.push_back({open_stranger(1 + i / 4, port), POLLIN, 0});
    thread_ = std::thread([this, port] {
      while (!stop_) {
        // The limit of 50 milliseconds lets the thread notice stop_ even when no connection stirs.
        if (::poll(fds_.data(), fds_.size(), 50) <= 0) continue;
        for (std::size_t i = 0; i < fds_.size(); ++i) {
          // Any event counts as a drop: poll reports hang-ups and errors even though only POLLIN
          // was asked for.
          if (fds_[i].revents == 0) continue;
          ::close(fds_[i].fd);
          // The new connection takes the same slot and the same address, so the number of
          // strangers on each address stays the same.
          fds_[i].fd = open_stranger(1 + static_cast<int>(i) / 4, port);
          fds_[i].revents = 0;
          reopened_.fetch_add(1, std::memory_order_relaxed);
        }
      }
    });
  }
  // The thread must have ended before the sockets are closed, since until then it may still be
  // closing and replacing them itself.
  ~Strangers() {
    stop_ = true;
    thread_.join();
    for (const auto& p : fds_) ::close(p.fd);
  }
  [[nodiscard]] std::uint64_t reopened() const { return reopened_; }

 private:
  // Filled before the thread starts, used by it alone while it runs, and read again only after the
  // join, so it needs no lock.
  std::vector<pollfd> fds_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> reopened_{0};
  std::thread thread_;
};

// Times whole dials from B to A, one after another. The strangers are set up before the clock
// starts and leave when the function returns, after their count has been read.
void PairedPeerHandshake(benchmark::State& state) {
  auto& f = fixture();
  const auto strangers_count = static_cast<int>(state.range(0));
  std::optional<Strangers> strangers;
  if (strangers_count > 0) strangers.emplace(strangers_count, f.a.port());
  const tcp::endpoint a(asio::ip::address_v4::loopback(), f.a.port());
  const auto b_state = f.b.root->lan_sync.current_state();
  std::uint64_t refused = 0;
  for (auto _ : state) {
    // The coroutine takes its values as parameters, which are kept in its own frame; captures
    // would live in the temporary lambda instead.
    const auto dialled = sv::testing::block_on(
        f.runtime->handle(),
        [](tcp::endpoint address, std::shared_ptr<sync::LanSyncState> from)
            -> asio::awaitable<sv::Result<std::variant<std::string, sync::SyncPeerError>>> {
          co_return co_await sync::dial_peer_session(
              address, from, sync::DialPurpose{sync::DialPurpose::SyncAnyTrusted{}});
        }(a, b_state));
    // A string in the result means the session came about; an error or a peer's refusal is
    // counted. Such a dial does not end the run, so its time is part of the result too.
    if (!dialled || !std::holds_alternative<std::string>(*dialled)) ++refused;
  }
  state.counters["refused"] = static_cast<double>(refused);
  if (strangers) state.counters["strangers_reopened"] = static_cast<double>(strangers->reopened());
}
// Real time is what counts here, since a handshake is largely waiting, which the CPU time of the
// calling thread would not show.
BENCHMARK(PairedPeerHandshake)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
