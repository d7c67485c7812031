#pragma once

// The LAN-sync service: the part of the core root that turns the settings
// section "sync.lan" into a running or a stopped sync.
//
// LanSyncService lives as long as the core root. While LAN sync runs, one
// LanSyncState holds what that run shares: the identity, the listening
// port, the pairing code, the nearby-device table and the stop signal. Each
// start builds a new state; each stop withdraws it before the stop signal
// fires, so readers of the current-state slot see no service or a whole one.
//
// Every change of state goes through apply_lan_sync, which the run lock
// serialises. It reads the settings only once it holds the run lock, so a
// burst of quick on/off changes always ends in the state of the last one.
//
// Locks: the run lock (asynchronous) may be held across waits; every other
// lock here is held only to copy or replace a value.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/runtime/async_mutex.h"
#include "core/runtime/notify.h"
#include "core/runtime/shared_mutex.h"
#include "core/sync/background_dialer.h"
#include "core/sync/discovery.h"
#include "core/sync/handshake_gate.h"
#include "core/sync/identity.h"
#include "core/sync/listener.h"
#include "core/sync/nearby.h"
#include "core/sync/net_interfaces.h"
#include "core/sync/peers.h"
#include "core/sync/push.h"
#include "core/sync/received.h"
#include "core/sync/session.h"
#include "core/sync/status.h"
#include "core/sync/wire.h"

namespace sv::core::root {
class CoreRoot;
}  // namespace sv::core::root

namespace sv::core::sync {

// How the service listens. A port of 0 lets the system choose.
struct LanSyncControl {
  std::uint16_t listen_port = 0;
  bool discovery = false;
  bool loopback_only = false;
  friend bool operator==(const LanSyncControl&, const LanSyncControl&) = default;
};

// What the core host starts the service with, and what a self-test run uses.
[[nodiscard]] LanSyncControl launch_lan_sync_control(bool self_test);

// The code another device types to pair with this one, and how many
// incoming pairing attempts it still allows. In memory only.
// The code takes pairing attempts only while the user offers a pairing: from
// a refresh until `offered_until`. A run starts without an offer, and a
// successful pairing ends it.
struct PairingSlot {
  std::string code;  // six ASCII digits
  std::uint8_t attempts_left = 5;
  std::chrono::steady_clock::time_point offered_until{};
  friend bool operator==(const PairingSlot&, const PairingSlot&) = default;
};

[[nodiscard]] inline bool pairing_offered(const PairingSlot& slot,
                                          std::chrono::steady_clock::time_point now) {
  return slot.attempts_left > 0 && now < slot.offered_until;
}

inline constexpr std::uint8_t kPairingAttempts = 5;
// How long a refreshed code takes pairing attempts.
inline constexpr std::chrono::minutes kPairingOffer{10};

// The code of one uniform 32-bit draw: r * 1,000,000 as a 64-bit product,
// whose high half is the code when its low half is at most 4,095,999,999;
// nothing otherwise (the caller draws again), which keeps every code equally
// likely.
[[nodiscard]] std::optional<std::uint32_t> pairing_code_of_draw(std::uint32_t draw);
// Six digits, leading zeros kept: 42 is "000042".
[[nodiscard]] std::string format_pairing_code(std::uint32_t value);
// A fresh code from the system's secure random source, with 5 attempts.
[[nodiscard]] PairingSlot generate_pairing_code();

// The sockets a run listens on, IPv4 first, and the port they share.
struct BoundListeners {
  std::vector<asio::ip::tcp::acceptor> listeners;
  std::uint16_t port = 0;
};

// One listening socket on `address`, registered with the executor's reactor.
// The address may be reused right after an earlier listener on it closed
// (on Windows the port is held exclusively instead), so a restart keeps its
// port while old connections linger in TIME_WAIT.
[[nodiscard]] Result<asio::ip::tcp::acceptor> create_listening_socket(
    const asio::any_io_executor& executor, const asio::ip::tcp::endpoint& address);
// The IPv4 listener on the configured port (a random one when that is
// taken), and the IPv6 listener on the same port when IPv6 can be bound.
[[nodiscard]] Result<BoundListeners> bind_lan_sync_listener(const asio::any_io_executor& executor,
                                                            const LanSyncControl& control);

// The state of one run, shared by everything that run does.
struct LanSyncState {
  std::string app_version;
  SyncIdentity identity;
  std::weak_ptr<root::CoreRoot> root;
  std::shared_ptr<PeerTable> peers;
  VersionRange protocol;
  std::uint16_t listen_port = 0;
  // Fired once when the run stops.
  std::stop_source stop;

  std::mutex pairing_mutex;
  PairingSlot pairing;
  std::mutex nearby_mutex;
  NearbyDeviceTable nearby;
  // How discovery asks the dialer to try a trusted peer at once, and when
  // announcements last did so.
  RedialTrigger redial_trusted_peer;
  AnnouncementRedials announcement_redials;

  // Connections between accept and an established session.
  HandshakeGate handshakes;
  // Lock order: sessions, then nearby, then the peer table.
  std::mutex sessions_mutex;
  SessionTable sessions;
  std::atomic<std::uint64_t> next_session_id{1};

  // The capture queue's sending side, until the run stops (which closes
  // the queue and so ends the sync engine).
  std::mutex capture_mutex;
  std::optional<CaptureSender> capture;
  // The last item exchanged with a peer: a received item is not pushed
  // back while it is recent.
  ReceivedMarker received;

  LanSyncTimings timings;
  // Wakes the background dialer before its period ends.
  std::shared_ptr<runtime::Notify> redial = std::make_shared<runtime::Notify>();
  // Lock order: sessions, nearby, then the dial states.
  std::mutex dial_mutex;
  DialStateTable dial_states;
};

// This device as a run announces it to peers in its handshakes.
[[nodiscard]] DeviceInfo local_device_info(const LanSyncState& state);

// What the run lock holds while the service runs.
struct RunningLanSync {
  std::string device_name;  // as announced; changed by a rename
  std::optional<DiscoveryHandle> discovery;
  std::shared_ptr<LanSyncState> state;
  std::stop_source stop;  // the state's stop signal
  // The listening sockets until their accept loops take them over.
  std::vector<asio::ip::tcp::acceptor> listeners;
};

class LanSyncService {
 public:
  LanSyncService(std::shared_ptr<PeerTable> peers, MachineGuidReader machine_guid,
                 InterfaceLister interfaces, MdnsServiceFactory mdns = {});
  LanSyncService(const LanSyncService&) = delete;
  LanSyncService& operator=(const LanSyncService&) = delete;

  // The trusted-peer table; it outlives every run.
  const std::shared_ptr<PeerTable> peers;
  // Reads this machine's identifier for the identity's machine tag.
  const MachineGuidReader machine_guid;
  // Lists the machine's network interfaces for the status's addresses.
  const InterfaceLister interfaces;
  // Creates the mDNS service of discovery; without one discovery is
  // unavailable and sync works by address.
  const MdnsServiceFactory mdns;

  // The root that restart_lan_sync reaches; set once right after the root
  // is built.
  void attach_root(std::weak_ptr<root::CoreRoot> root);
  [[nodiscard]] std::shared_ptr<root::CoreRoot> attached_root() const;

  // The control slot: empty until the core starts the service, and again
  // after the storage shutdown.
  [[nodiscard]] std::optional<LanSyncControl> control() const;
  // Stores `control` when the slot is empty; answers whether it did.
  bool record_control(const LanSyncControl& control);
  void forget_control();

  [[nodiscard]] VersionRange protocol_range() const;
  // The timers the next run starts with.
  [[nodiscard]] LanSyncTimings timings() const;
  void set_timings(const LanSyncTimings& timings);
  [[nodiscard]] std::optional<std::string> last_error() const;
  void set_last_error(std::optional<std::string> error);

  // The running state, or nothing.
  [[nodiscard]] std::shared_ptr<LanSyncState> current_state() const;
  // Only a start and a stop write the slot.
  void publish_state(std::shared_ptr<LanSyncState> state);

 private:
  friend asio::awaitable<void> apply_lan_sync(std::shared_ptr<root::CoreRoot> root);
  friend asio::awaitable<void> stop_lan_sync_for_shutdown(root::CoreRoot& root);

  mutable std::mutex root_mutex_;
  std::weak_ptr<root::CoreRoot> root_;
  mutable std::mutex control_mutex_;
  std::optional<LanSyncControl> control_;
  mutable std::mutex protocol_mutex_;
  VersionRange protocol_{2, 2};
  LanSyncTimings timings_;  // under protocol_mutex_
  runtime::AsyncMutex run_lock_;
  std::optional<RunningLanSync> running_;  // under run_lock_
  mutable std::mutex last_error_mutex_;
  std::optional<std::string> last_error_;
  mutable runtime::SharedMutex state_mutex_;
  std::shared_ptr<LanSyncState> state_;
};

// The data directory's "sync" folder, home of "identity.json" and "peers.json".
[[nodiscard]] std::filesystem::path sync_data_dir(const root::CoreRoot& root);

// Turns every trusted peer into a former peer and saves the file: pairings
// made under a replaced key cannot work any more.
void retire_trusted_peers(PeerTable& table);

// Records `control` when no control is recorded yet and brings the service
// in line with the settings; a later call changes nothing. Never fails: a
// failed start shows as the status's last error.
asio::awaitable<Result<LanSyncStatus>> start_lan_sync(std::shared_ptr<root::CoreRoot> root,
                                                      LanSyncControl control);

// Starts, stops or renames the service to match the settings, then posts
// LanSyncChanged. Does nothing but post the event while no control is
// recorded.
asio::awaitable<void> apply_lan_sync(std::shared_ptr<root::CoreRoot> root);

// The LAN-sync step of the storage shutdown: forgets the control, so that
// no later settings change starts the service, then stops a running one.
asio::awaitable<void> stop_lan_sync_for_shutdown(root::CoreRoot& root);

// Posts the core event LanSyncChanged.
void notify_lan_sync_changed(const root::CoreRoot& root);

}  // namespace sv::core::sync
