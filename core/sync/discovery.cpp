/*
 * Feeds the mDNS browse queue into the nearby-device table and keeps this device's own
 * registration. start_mdns_discovery builds a DiscoveryHandle step by step and starts a thread on
 * discovery_event_loop, which turns each browsed item into an event for on_nearby_device_event;
 * that call updates the table, may redial a trusted peer and posts a change. The handle and the
 * thread share the queue, so closing it is what lets the thread be joined. Rename and stop act on
 * the handle from outside that thread.
 */
#include "core/sync/discovery.h"

#include <algorithm>
#include <system_error>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/root/core_root.h"
#include "core/runtime/thread_name.h"
#include "core/sync/service.h"
#include "core/sync/status.h"

namespace sv::core::sync {
namespace {

namespace target = log::target;
using namespace std::chrono_literals;

bool same_entry(const NearbyDevice& a, const NearbyDevice& b) {
  // The platform is not compared: a change of it alone shows nothing new.
  return a.name == b.name && a.addresses == b.addresses && a.protocol.min == b.protocol.min &&
         a.protocol.max == b.protocol.max;
}

// Both callers have released nearby_mutex by now, so whatever the notification reaches can take
// it.
void notify(const LanSyncState& state) {
  if (const auto root = state.root.lock()) notify_lan_sync_changed(*root);
}

}  // namespace

bool AnnouncementRedials::allow(const std::string& device_id,
                                std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mutex_);
  // try_emplace leaves an existing time untouched, so one lookup both finds a known device and
  // records a new one.
  const auto [it, inserted] = last_.try_emplace(device_id, now);
  if (inserted) return true;
  // A refusal leaves the stored time alone; otherwise steady announcements could postpone the next
  // redial for ever.
  if (now - it->second < kAnnouncementRedialInterval) return false;
  it->second = now;
  return true;
}

Result<std::string> register_lan_sync_service(MdnsService& mdns, std::string_view device_id,
                                              std::string_view device_name,
                                              const VersionRange& protocol, std::uint16_t port) {
  const MdnsServiceInfo info{
      .instance = std::string(device_id),
      .service_type = std::string(kLanSyncServiceType),
      .port = port,
      .txt = lan_sync_txt_properties(device_id, device_name, protocol),
  };
  auto full_name = lan_sync_full_name(device_id);
  SV_TRY(mdns.register_service(full_name, info));
  return full_name;
}

std::vector<Ipv4Bytes> local_ipv4_addresses(const InterfaceLister& interfaces) {
  // No addresses is a usable answer: peers are then ranked without the same-subnet preference.
  if (!interfaces) return {};
  const auto listed = interfaces();
  if (!listed) return {};
  return local_ipv4_addresses(*listed, default_route_ipv4());
}

void on_nearby_device_event(const std::weak_ptr<LanSyncState>& weak_state, NearbyEvent event,
                            const std::vector<Ipv4Bytes>& local_ipv4,
                            std::chrono::steady_clock::time_point now) {
  // The strong reference keeps the state alive until this call returns, even if the service lets
  // go of it meanwhile.
  const auto state = weak_state.lock();
  if (!state) return;
  if (auto* removal = std::get_if<NearbyRemoval>(&event)) {
    bool removed = false;
    {
      std::lock_guard lock(state->nearby_mutex);
      removed = state->nearby.erase(removal->device_id) > 0;
    }
    if (removed) notify(*state);
    return;
  }

  auto& announced = std::get<NearbyAnnouncement>(event);
  auto& addresses = announced.device.addresses;
  // Ranked before the comparison below, because same_entry compares addresses in order and the
  // table holds ranked lists. Comparing the announced order would report a change for a mere
  // repeat.
  std::stable_sort(addresses.begin(), addresses.end(), [&](const auto& a, const auto& b) {
    return peer_address_rank(a, local_ipv4) < peer_address_rank(b, local_ipv4);
  });
  bool changed = true;
  {
    std::lock_guard lock(state->nearby_mutex);
    auto& entry = state->nearby[announced.device_id];
    // A default-constructed entry has no address, so a new one always counts.
    changed = !same_entry(entry, announced.device);
    // Stored even when nothing counts as changed, so a new platform still reaches the table.
    entry = announced.device;
  }
  // A trusted peer that shows up again (after a network change, say) is
  // dialled now rather than after its back-off. The lookup takes the peer
  // lock after the nearby lock has gone.
  if (state->peers && state->redial_trusted_peer &&
      find_trusted_peer(*state->peers, announced.device_id) &&
      state->announcement_redials.allow(announced.device_id, now)) {
    // allow stands last in the condition because it records the time as it answers: an untrusted
    // id never enters its map, and no interval is used up while no dialer is set.
    state->redial_trusted_peer(announced.device_id);
  }
  if (changed) notify(*state);
}

void discovery_event_loop(std::shared_ptr<MdnsEventQueue> events, std::weak_ptr<LanSyncState> state,
                          std::string local_device_id, InterfaceLister interfaces) {
  while (auto browsed = events->next()) {
    auto event = nearby_event_of(*browsed, local_device_id);
    if (!event) continue;
    std::vector<Ipv4Bytes> local_ipv4;
    // Listed afresh for each announcement, so the ranking follows a network change; a removal
    // needs no ranking.
    if (std::holds_alternative<NearbyAnnouncement>(*event)) {
      local_ipv4 = local_ipv4_addresses(interfaces);
    }
    on_nearby_device_event(state, std::move(*event), local_ipv4, std::chrono::steady_clock::now());
  }
  log::debug(target::kSyncDiscovery, "lan sync discovery thread stopped");
}

DiscoveryHandle::~DiscoveryHandle() { end_thread(); }

DiscoveryHandle& DiscoveryHandle::operator=(DiscoveryHandle&& other) noexcept {
  if (this == &other) return *this;
  // Assigning to a std::thread that is still joinable terminates the program, so the old one must
  // end first.
  end_thread();
  mdns = std::move(other.mdns);
  events = std::move(other.events);
  full_name = std::move(other.full_name);
  device_id = std::move(other.device_id);
  protocol = other.protocol;
  listen_port = other.listen_port;
  thread = std::move(other.thread);
  return *this;
}

void DiscoveryHandle::end_thread() {
  if (!thread.joinable()) return;
  // The loop ends only when next() comes back empty, so the close must precede the join.
  if (events) events->close();
  thread.join();
}

Result<DiscoveryHandle> start_mdns_discovery(
    const MdnsServiceFactory& factory, std::string_view device_id, std::string_view device_name,
    const VersionRange& protocol, std::uint16_t listen_port, std::weak_ptr<LanSyncState> state,
    InterfaceLister interfaces) {
  if (!factory) return fail("no mdns service on this system");
  DiscoveryHandle handle;
  // The thread starts last, so an early return from any of these steps has nothing to join and
  // just drops the local handle.
  SV_TRY(handle.mdns, factory());
  SV_TRY(handle.mdns->exclude_loopback());
  SV_TRY(handle.full_name,
         register_lan_sync_service(*handle.mdns, device_id, device_name, protocol, listen_port));
  SV_TRY(handle.events, handle.mdns->browse(std::string(kLanSyncServiceType)));
  handle.device_id = std::string(device_id);
  handle.protocol = protocol;
  handle.listen_port = listen_port;
  try {
    handle.thread = std::thread(discovery_event_loop, handle.events, std::move(state),
                                handle.device_id, std::move(interfaces));
  } catch (const std::system_error&) {
    return fail("failed to spawn discovery thread");
  }
  runtime::name_thread(handle.thread, "lan-sync-discovery");
  return handle;
}

void rename_mdns_service(DiscoveryHandle& handle, std::string_view new_name) {
  if (auto unregistered = handle.mdns->unregister_service(handle.full_name, 0ms); !unregistered) {
    log::warn(target::kSyncDiscovery, "mdns unregister before rename failed: {}",
              unregistered.error().message());
  }
  // Tried even after a failed unregister; the full name comes from the device id and is the same
  // for both names.
  auto registered = register_lan_sync_service(*handle.mdns, handle.device_id, new_name,
                                              handle.protocol, handle.listen_port);
  if (!registered) {
    log::warn(target::kSyncDiscovery, "mdns re-register after rename failed: {}",
              registered.error().full());
    // full_name keeps its value, so a later stop still has a name to unregister.
    return;
  }
  handle.full_name = std::move(*registered);
}

void stop_mdns_discovery(DiscoveryHandle handle) {
  // Neither failures nor time-outs stop the stop.
  (void)handle.mdns->unregister_service(handle.full_name, 1s);
  (void)handle.mdns->shutdown(1s);
  // The shutdown closed the queue; closing it here as well ends the thread
  // even when the service did not answer in time.
  handle.end_thread();
}

}  // namespace sv::core::sync
