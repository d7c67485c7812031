#pragma once

// Nearby-device discovery: this device announces itself as one instance of
// "_skelvoran._tcp.local." with its id, name, platform and protocol range in
// TXT properties, and browses the same type. What it hears fills the
// nearby-device table of the running state; a trusted peer that announces
// itself while no session with it exists is redialled at once.
//
// The mDNS service (core/sync/mdns.h) answers queries on its own thread; the
// thread "lan-sync-discovery" reads its browse queue and updates the table.
// That thread holds only a weak reference to the state, so a stopped service
// does not live on because of it.
//
// mDNS is unauthenticated: anyone on the network can announce any device id.
// An announcement therefore only ever fills the table and wakes the dialer,
// whose handshake checks the peer's key, and the redials it triggers are
// limited to one per device and kAnnouncementRedialInterval.

#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/sync/announcement.h"
#include "core/sync/mdns.h"
#include "core/sync/nearby.h"
#include "core/sync/net_interfaces.h"
#include "core/sync/wire.h"

namespace sv::core::sync {

struct LanSyncState;

// At most one announcement-triggered redial per device in this time.
inline constexpr std::chrono::seconds kAnnouncementRedialInterval{10};

// Asks the background dialer to try a trusted peer at once: when no session
// with it exists, its back-off is reset and the redial signal woken. Called
// on the discovery thread with no lock held.
using RedialTrigger = std::function<void(const std::string& device_id)>;

// Remembers when announcements last triggered a redial of each device.
class AnnouncementRedials {
 public:
  // Whether an announcement at `now` may trigger a redial of `device_id`;
  // records it when it may.
  bool allow(const std::string& device_id, std::chrono::steady_clock::time_point now);

 private:
  std::mutex mutex_;
  std::map<std::string, std::chrono::steady_clock::time_point> last_;
};

// Builds the announcement and registers it; answers its full name.
[[nodiscard]] Result<std::string> register_lan_sync_service(MdnsService& mdns,
                                                            std::string_view device_id,
                                                            std::string_view device_name,
                                                            const VersionRange& protocol,
                                                            std::uint16_t port);

// This machine's IPv4 addresses in preference order (none when the
// interfaces cannot be listed).
[[nodiscard]] std::vector<Ipv4Bytes> local_ipv4_addresses(const InterfaceLister& interfaces);

// Applies one event to the state's nearby-device table; drops it when the
// service has stopped. A resolved device's addresses are ranked against
// `local_ipv4` (stable: announced order among equal ranks); a changed entry
// or a removed one posts LanSyncChanged; a trusted peer triggers a redial
// (limited as above).
void on_nearby_device_event(const std::weak_ptr<LanSyncState>& state, NearbyEvent event,
                            const std::vector<Ipv4Bytes>& local_ipv4,
                            std::chrono::steady_clock::time_point now);

// The body of the thread "lan-sync-discovery": reads the queue until it is
// closed.
void discovery_event_loop(std::shared_ptr<MdnsEventQueue> events, std::weak_ptr<LanSyncState> state,
                          std::string local_device_id, InterfaceLister interfaces);

// Discovery of one run, kept in its running record.
struct DiscoveryHandle {
  DiscoveryHandle() = default;
  DiscoveryHandle(DiscoveryHandle&&) = default;
  DiscoveryHandle& operator=(DiscoveryHandle&& other) noexcept;
  // One dropped without a stop still ends its thread.
  ~DiscoveryHandle();
  // Closes the queue and waits for the thread, if it runs.
  void end_thread();

  std::unique_ptr<MdnsService> mdns;
  std::shared_ptr<MdnsEventQueue> events;
  std::string full_name;  // under which the local instance is registered now
  std::string device_id;
  VersionRange protocol;
  std::uint16_t listen_port = 0;
  std::thread thread;  // "lan-sync-discovery"
};

// Creates the mDNS service, leaves out loopback, registers this device,
// browses and starts the discovery thread. The first failure ends it and
// drops whatever was created.
[[nodiscard]] Result<DiscoveryHandle> start_mdns_discovery(
    const MdnsServiceFactory& factory, std::string_view device_id, std::string_view device_name,
    const VersionRange& protocol, std::uint16_t listen_port, std::weak_ptr<LanSyncState> state,
    InterfaceLister interfaces);

// Re-announces under a new name; failures are WARN lines only.
void rename_mdns_service(DiscoveryHandle& handle, std::string_view new_name);

// Unregisters, shuts the mDNS service down (up to 1 s for each answer) and
// waits for the discovery thread. A blocking call: the service runs it on
// the blocking pool.
void stop_mdns_discovery(DiscoveryHandle handle);

}  // namespace sv::core::sync
