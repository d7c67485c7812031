/*
 * Brings LAN sync in line with the settings, one change at a time. apply_lan_sync takes the run
 * lock, then stops, renames or starts the run. A start loads the identity, binds the sockets,
 * fills a fresh LanSyncState and publishes it before the sockets accept; a stop begins by
 * withdrawing that state. start_lan_sync records the control without which nothing starts, and the
 * shutdown forgets it before waiting for the run lock. The small accessors of LanSyncService copy
 * or replace one value under a short lock.
 */
#include "core/sync/service.h"

#include <openssl/rand.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/this_coro.hpp>
#include <cstdlib>
#include <fmt/format.h>
#include <utility>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/paths/app_paths.h"
#include "core/root/core_root.h"
#include "core/root/events.h"
#include "core/sync/dial_addresses.h"
#include "core/sync/listener.h"
#include "core/sync/local_device.h"
#include "core/version.h"

namespace sv::core::sync {
namespace {

namespace target = log::target;
using asio::ip::tcp;

// An IPv6 address goes in brackets, as in "[::1]:80", because its own colons would run into the
// one before the port.
std::string socket_address_text(const tcp::endpoint& address) {
  if (address.address().is_v6()) {
    return fmt::format("[{}]:{}", address.address().to_string(), address.port());
  }
  return fmt::format("{}:{}", address.address().to_string(), address.port());
}

// The system's text becomes the cause, and `message`, which names the failed step, its context.
Error system_error(const asio::error_code& ec, std::string message) {
  return Error(ec.message()).context(std::move(message));
}

// Lets a restart bind the port again while connections of the previous run
// linger in TIME_WAIT. Windows has no such wait for listeners, but there
// SO_REUSEADDR would let another program take the port over; the exclusive
// option keeps it ours.
asio::error_code allow_quick_rebind(tcp::acceptor& acceptor) {
  asio::error_code ec;
#ifdef _WIN32
  BOOL on = TRUE;
  if (::setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char*>(&on), sizeof on) != 0) {
    ec = asio::error_code(::WSAGetLastError(), asio::system_category());
  }
#else
  acceptor.set_option(asio::socket_base::reuse_address(true), ec);
#endif
  return ec;
}

// Starts a run: identity, listeners, state. Whatever it opened is closed
// again when it fails.
Result<RunningLanSync> start_run(const std::shared_ptr<root::CoreRoot>& root,
                                 LanSyncService& service, const LanSyncControl& control,
                                 const asio::any_io_executor& executor) {
  const auto dir = sync_data_dir(*root);
  SV_TRY(auto loaded, load_or_create_sync_identity(dir, service.machine_guid));
  // Done before any socket is open, so no peer can connect while the table still trusts pairings
  // of the old key. The change is saved at once and stays even if the bind below fails.
  if (loaded.replaced) retire_trusted_peers(*service.peers);
  // The bind comes before the state is filled, because the state and the discovery announcement
  // need the port that was really obtained.
  SV_TRY(auto bound, bind_lan_sync_listener(executor, control));

  auto state = std::make_shared<LanSyncState>();
  state->app_version = std::string(program_version());
  state->identity = std::move(loaded.identity);
  state->root = root;
  state->peers = service.peers;
  state->protocol = service.protocol_range();
  state->timings = service.timings();
  state->listen_port = bound.port;
  state->pairing = generate_pairing_code();
  // An announcement of a trusted peer that has no session wakes the dialer
  // at once, ahead of the peer's back-off. Weak: the state owns the callback.
  state->redial_trusted_peer = [weak = std::weak_ptr<LanSyncState>(state)](const std::string& id) {
    const auto live = weak.lock();
    if (!live) return;
    {
      // A peer with a session needs no dialing. The lock covers only this look-up and is released
      // before the back-off is touched.
      std::lock_guard lock(live->sessions_mutex);
      if (live->sessions.contains(id)) return;
    }
    reset_dial_backoff(*live, id);
    // Notified after the reset, so that the woken dialer finds the back-off already cleared.
    live->redial->notify_one();
  };

  auto device_name = lan_sync_device_name(root::settings_snapshot(*root).sync.lan.device_name);
  std::optional<DiscoveryHandle> discovery;
  if (control.discovery) {
    auto started =
        start_mdns_discovery(service.mdns, state->identity.device_id, device_name, state->protocol,
                             state->listen_port, state, service.interfaces);
    // A failed discovery does not fail the run: it goes on without a handle, and the later rename
    // and stop steps check for one.
    if (started) {
      discovery.emplace(std::move(*started));
    } else {
      log::warn(target::kSyncService, "lan sync discovery unavailable: {}", started.error().full());
    }
  }
  // Copied before the return, which moves `state` away before it reaches the stop member. Copies
  // of a stop_source share one stop state, so a request through this one reaches all who watch the
  // state's own.
  auto stop = state->stop;
  return RunningLanSync{std::move(device_name), std::move(discovery), std::move(state),
                        std::move(stop), std::move(bound.listeners)};
}

// Withdraws the state before the stop signal fires, so that no action or
// capture reaches a run that is ending. Discovery stops on the blocking pool.
asio::awaitable<void> stop_run(const root::CoreRoot& root, LanSyncService& service,
                               RunningLanSync running) {
  service.publish_state(nullptr);
  running.stop.request_stop();
  if (running.discovery) {
    // The handle moves into the task, which is awaited: stop_run, and with it the run lock its
    // callers hold, lasts until discovery has ended.
    auto stop_discovery = [discovery = std::move(*running.discovery)]() mutable -> Result<void> {
      stop_mdns_discovery(std::move(discovery));
      return {};
    };
    running.discovery.reset();
    (void)co_await root.runtime.spawn_blocking(std::move(stop_discovery));
  }
  log::info(target::kSyncService, "lan sync stopped");
}

}  // namespace

DeviceInfo local_device_info(const LanSyncState& state) {
  return local_device_info(
      LocalServiceInfo{state.root, state.app_version, state.protocol, state.listen_port});
}

// The values are port, discovery and loopback only: a self-test listens on a free port, is not
// announced and cannot be reached from other machines.
LanSyncControl launch_lan_sync_control(bool self_test) {
  if (self_test) return LanSyncControl{0, false, true};
  return LanSyncControl{DEFAULT_SYNC_PORT, true, false};
}

std::optional<std::uint32_t> pairing_code_of_draw(std::uint32_t draw) {
  const std::uint64_t m = std::uint64_t{draw} * 1'000'000u;
  // The cast keeps the low half. Exactly 4,096 draws lead to each code: draws 0 to 4,095 give 0,
  // draw 4,096 has the low half 4,096,000,000 and is rejected, and draw 4,295 gives 4,295,000,000,
  // which is 1 in the high half and 32,704 in the low, so code 1.
  if (static_cast<std::uint32_t>(m) > 4'095'999'999u) return std::nullopt;
  return static_cast<std::uint32_t>(m >> 32);
}

std::string format_pairing_code(std::uint32_t value) { return fmt::format("{:06}", value); }

PairingSlot generate_pairing_code() {
  // Under 5 percent of the draws are rejected, so the loop rarely goes round more than once.
  for (;;) {
    std::uint32_t draw = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&draw), sizeof draw) != 1) {
      // A code that is not uniformly drawn could be guessed; there is no
      // safe way on.
      log::error(target::kSyncService, "the secure random source failed");
      std::abort();
    }
    if (auto value = pairing_code_of_draw(draw)) {
      return PairingSlot{format_pairing_code(*value), kPairingAttempts};
    }
  }
}

// The options must be set between open and bind, since they decide whether the bind succeeds. On
// an early return the acceptor's destructor closes the socket.
Result<tcp::acceptor> create_listening_socket(const asio::any_io_executor& executor,
                                              const tcp::endpoint& address) {
  tcp::acceptor acceptor(executor);
  asio::error_code ec;
  acceptor.open(address.protocol(), ec);
  if (ec) return fail(system_error(ec, "failed to create listening socket"));
  if (address.address().is_v6()) {
    // Without this an IPv6 wildcard socket may also claim IPv4 on the same port and collide with
    // the IPv4 listener bound before it.
    acceptor.set_option(asio::ip::v6_only(true), ec);
    if (ec) return fail(system_error(ec, "failed to restrict the socket to IPv6"));
  }
  if (ec = allow_quick_rebind(acceptor); ec) {
    return fail(system_error(ec, "failed to allow the address to be bound again"));
  }
  acceptor.bind(address, ec);
  if (ec) return fail(system_error(ec, "failed to bind " + socket_address_text(address)));
  acceptor.listen(128, ec);
  if (ec) return fail(system_error(ec, "failed to listen on " + socket_address_text(address)));
  acceptor.non_blocking(true, ec);
  if (ec) return fail(system_error(ec, "failed to make the socket non-blocking"));
  return acceptor;
}

Result<BoundListeners> bind_lan_sync_listener(const asio::any_io_executor& executor,
                                              const LanSyncControl& control) {
  const auto v4 = control.loopback_only ? asio::ip::address(asio::ip::address_v4::loopback())
                                        : asio::ip::address(asio::ip::address_v4::any());
  const auto v6 = control.loopback_only ? asio::ip::address(asio::ip::address_v6::loopback())
                                        : asio::ip::address(asio::ip::address_v6::any());
  auto ipv4 = create_listening_socket(executor, tcp::endpoint(v4, control.listen_port));
  if (!ipv4) {
    // Port 0 already asked for any free port, so a second try would ask for the same thing.
    if (control.listen_port == 0) return fail(std::move(ipv4).error());
    log::info(target::kSyncService, "lan sync port {} unavailable ({}), using a random port",
              control.listen_port, ipv4.error().full());
    ipv4 = create_listening_socket(executor, tcp::endpoint(v4, 0));
    if (!ipv4) return fail(std::move(ipv4).error());
  }
  asio::error_code ec;
  // The port is read back because 0 may have been requested; the IPv6 bind below needs the real
  // number.
  const auto local = ipv4->local_endpoint(ec);
  if (ec) return fail(system_error(ec, "failed to read the listening port"));

  BoundListeners bound;
  bound.port = local.port();
  bound.listeners.push_back(std::move(*ipv4));
  // IPv6 is optional: when it fails, the run keeps the IPv4 listener.
  if (auto ipv6 = create_listening_socket(executor, tcp::endpoint(v6, bound.port))) {
    bound.listeners.push_back(std::move(*ipv6));
  } else {
    log::info(target::kSyncService, "lan sync listens on IPv4 only: {}", ipv6.error().full());
  }
  return bound;
}

// An empty reader or lister is replaced by a default, so both can be called without a check. The
// default lister returns an error. The mDNS factory may stay empty.
LanSyncService::LanSyncService(std::shared_ptr<PeerTable> peer_table,
                               MachineGuidReader read_machine_guid, InterfaceLister list_interfaces,
                               MdnsServiceFactory mdns_factory)
    : peers(std::move(peer_table)),
      machine_guid(read_machine_guid ? std::move(read_machine_guid)
                                     : MachineGuidReader([] { return read_machine_id_file(); })),
      interfaces(list_interfaces ? std::move(list_interfaces) : InterfaceLister([] {
        return Result<std::vector<InterfaceAddress>>(
            fail("the network interfaces cannot be listed here"));
      })),
      mdns(std::move(mdns_factory)) {}

// The root owns this service, so a strong pointer here would form a cycle and keep both alive.
// attached_root gives null before this call and after the root is gone.
void LanSyncService::attach_root(std::weak_ptr<root::CoreRoot> root) {
  std::lock_guard lock(root_mutex_);
  root_ = std::move(root);
}

std::shared_ptr<root::CoreRoot> LanSyncService::attached_root() const {
  std::lock_guard lock(root_mutex_);
  return root_.lock();
}

std::optional<LanSyncControl> LanSyncService::control() const {
  std::lock_guard lock(control_mutex_);
  return control_;
}

// Check and store happen under one lock, so of several simultaneous starts exactly one gets true
// and goes on to apply.
bool LanSyncService::record_control(const LanSyncControl& control) {
  std::lock_guard lock(control_mutex_);
  if (control_) return false;
  control_ = control;
  return true;
}

void LanSyncService::forget_control() {
  std::lock_guard lock(control_mutex_);
  control_.reset();
}

VersionRange LanSyncService::protocol_range() const {
  std::lock_guard lock(protocol_mutex_);
  return protocol_;
}

LanSyncTimings LanSyncService::timings() const {
  std::lock_guard lock(protocol_mutex_);
  return timings_;
}

void LanSyncService::set_timings(const LanSyncTimings& timings) {
  std::lock_guard lock(protocol_mutex_);
  timings_ = timings;
}

std::optional<std::string> LanSyncService::last_error() const {
  std::lock_guard lock(last_error_mutex_);
  return last_error_;
}

void LanSyncService::set_last_error(std::optional<std::string> error) {
  std::lock_guard lock(last_error_mutex_);
  last_error_ = std::move(error);
}

// The caller's pointer keeps the state alive even when a stop withdraws it in the meantime.
std::shared_ptr<LanSyncState> LanSyncService::current_state() const {
  std::shared_lock lock(state_mutex_);
  return state_;
}

// When a stop passes null, its RunningLanSync still holds the state, so the state is not destroyed
// under this lock.
void LanSyncService::publish_state(std::shared_ptr<LanSyncState> state) {
  std::unique_lock lock(state_mutex_);
  state_ = std::move(state);
}

std::filesystem::path sync_data_dir(const root::CoreRoot& root) {
  return paths::environment_data_dir(root.paths) / "sync";
}

void retire_trusted_peers(PeerTable& table) {
  auto locked = lock_trusted_peers(table);
  auto& contents = locked.contents();
  for (auto& peer : contents.peers) {
    // An older entry for the same device is dropped first, so a device that was retired before
    // appears once, with its latest name, at the end.
    std::erase_if(contents.former,
                  [&](const FormerPeer& former) { return former.device_id == peer.device_id; });
    contents.former.push_back(FormerPeer{peer.device_id, peer.name});
  }
  contents.peers.clear();
  // Saved while the table is still locked, so no other change slips in between the table and the
  // file.
  save_peers_file(locked);
}

void notify_lan_sync_changed(const root::CoreRoot& root) {
  root::emit_core_event(root, root::core_event::LanSyncChanged{});
}

// The root is taken by value: the coroutine's own copy keeps it alive across the waits.
asio::awaitable<void> apply_lan_sync(std::shared_ptr<root::CoreRoot> root) {
  auto& service = root->lan_sync;
  auto guard = co_await service.run_lock_.lock();
  // Both the control and the settings are read under the run lock: a run
  // that waited behind others acts on what holds now, so the last of many
  // quick changes wins, and nothing starts once the shutdown has forgotten
  // the control.
  if (auto control = service.control()) {
    const auto lan = root::settings_snapshot(*root).sync.lan;
    if (!lan.enabled) {
      // The slot is emptied before the wait, and the run lock stays held through it, so a new run
      // cannot start until the old one has ended.
      if (auto running = std::exchange(service.running_, std::nullopt)) {
        co_await stop_run(*root, service, std::move(*running));
      }
      service.set_last_error(std::nullopt);
    } else if (service.running_) {
      auto name = lan_sync_device_name(lan.device_name);
      // A new name leaves the run and its sessions in place; an unchanged one skips the mDNS call.
      if (name != service.running_->device_name) {
        if (service.running_->discovery) rename_mdns_service(*service.running_->discovery, name);
        service.running_->device_name = std::move(name);
      }
    } else {
      const auto executor = co_await asio::this_coro::executor;
      auto started = start_run(root, service, *control, executor);
      if (started) {
        const auto& state = *started->state;
        // The queue gets its sender and its reading task before the state is published, so a
        // capture that finds the state also finds a queue. Publishing in turn comes before the
        // accept loops.
        auto [captures, capture_queue] =
            runtime::make_bounded_channel<CaptureForSync>(kCaptureQueueLen);
        {
          std::lock_guard lock(started->state->capture_mutex);
          started->state->capture.emplace(std::move(captures));
        }
        asio::co_spawn(executor, sync_engine_task(started->state, std::move(capture_queue)),
                       asio::detached);
        service.publish_state(started->state);
        start_accept_loops(started->state, std::move(started->listeners));
        asio::co_spawn(executor, connection_task(started->state), asio::detached);
        log::info(target::kSyncService, "lan sync started as {} on port {}",
                  state.identity.device_id, state.listen_port);
        // Moved last, since the steps above still read from `started`.
        service.running_ = std::move(*started);
        service.set_last_error(std::nullopt);
      } else {
        const auto text = started.error().full();
        log::error(target::kSyncService, "lan sync start failed: {}", text);
        // running_ stays empty here, so the next settings change tries the start again.
        service.set_last_error(text);
      }
    }
  }
  // Posted on every path, a failed start and an unchanged service included, and while the run lock
  // is still held.
  notify_lan_sync_changed(*root);
}

asio::awaitable<Result<LanSyncStatus>> start_lan_sync(std::shared_ptr<root::CoreRoot> root,
                                                      LanSyncControl control) {
  // A caller who comes second skips the apply and does not wait for the first one's, so its status
  // may show a start still under way.
  if (root->lan_sync.record_control(control)) co_await apply_lan_sync(root);
  co_return build_lan_sync_status(*root);
}

asio::awaitable<void> stop_lan_sync_for_shutdown(root::CoreRoot& root) {
  auto& service = root.lan_sync;
  // Forgotten before the wait for the lock: an apply queued ahead then finds no control and starts
  // nothing, while one that has already read it finishes first, and its run is stopped below.
  service.forget_control();
  auto guard = co_await service.run_lock_.lock();
  // Unlike a stop through the settings, this one posts no LanSyncChanged event.
  if (auto running = std::exchange(service.running_, std::nullopt)) {
    co_await stop_run(root, service, std::move(*running));
  }
}

}  // namespace sv::core::sync
