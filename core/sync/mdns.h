#pragma once

// The mDNS / DNS-SD service that discovery runs on: registration of one
// service instance with TXT properties, browsing by service type, and the
// exclusion of loopback interfaces. The service is a component of its own
// with its own thread; browse results come out of an MdnsEventQueue, which
// its shutdown closes. The backends live in the OS layer (Avahi on Linux,
// DnsService on Windows); tests hand in their own.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/sync/net_interfaces.h"

namespace sv::core::sync {

// The longest TXT entry: key, "=" and value.
inline constexpr std::size_t kMaxTxtEntryBytes = 255;

// TXT properties as key and value, in announcement order.
using TxtProperties = std::vector<std::pair<std::string, std::string>>;

// What one registration announces. The instance points at this machine's
// own mDNS host name, whose addresses the system's responder (the Avahi
// daemon, Windows) announces by itself.
struct MdnsServiceInfo {
  std::string instance;      // the instance name, unescaped
  std::string service_type;  // "_skelvoran._tcp.local."
  std::uint16_t port = 0;
  TxtProperties txt;
};

// An address of a resolved instance and the interface it was heard on
// (needed as the scope of an IPv6 link-local address).
struct MdnsAddress {
  std::variant<Ipv4Bytes, Ipv6Bytes> address;
  std::optional<std::uint32_t> interface_index;
  friend bool operator==(const MdnsAddress&, const MdnsAddress&) = default;
};

// The full record of an instance: its TXT properties (the first of a
// repeated key counts) and every address known for it so far.
struct MdnsResolved {
  std::string full_name;  // instance, ".", service type
  std::uint16_t port = 0;
  TxtProperties txt;
  std::vector<MdnsAddress> addresses;
};

// An instance that said goodbye or whose records expired.
struct MdnsRemoved {
  std::string full_name;
};

// Search started or stopped, instance found but not resolved yet.
struct MdnsOtherEvent {};

using MdnsBrowseEvent = std::variant<MdnsResolved, MdnsRemoved, MdnsOtherEvent>;

// The channel of browse events: the mDNS service pushes, the discovery
// thread waits. Unbounded; a closed queue hands out what it still holds and
// then nothing.
class MdnsEventQueue {
 public:
  void push(MdnsBrowseEvent event);
  void close();
  // The next event, waiting for one; nothing once closed and empty.
  [[nodiscard]] std::optional<MdnsBrowseEvent> next();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<MdnsBrowseEvent> events_;
  bool closed_ = false;
};

class MdnsService {
 public:
  virtual ~MdnsService() = default;
  // Leaves the IPv4 and IPv6 loopback interfaces out of announcing and
  // browsing.
  [[nodiscard]] virtual Result<void> exclude_loopback() = 0;
  // Announces `info` under the full name `full_name` (already escaped).
  [[nodiscard]] virtual Result<void> register_service(const std::string& full_name,
                                                      const MdnsServiceInfo& info) = 0;
  // Withdraws a registration, waiting up to `wait` for the service's answer
  // (0: only asks). Fails when the request cannot be made or, within the
  // wait, when the service refuses it.
  [[nodiscard]] virtual Result<void> unregister_service(const std::string& full_name,
                                                        std::chrono::milliseconds wait) = 0;
  // Browses `service_type`; the queue gets its events until the shutdown.
  [[nodiscard]] virtual Result<std::shared_ptr<MdnsEventQueue>> browse(
      const std::string& service_type) = 0;
  // Stops the service's thread within `wait` and closes every browse queue.
  [[nodiscard]] virtual Result<void> shutdown(std::chrono::milliseconds wait) = 0;
};

// Whether the properties can be announced: every key non-empty and without
// "=", and key, "=" and value at most kMaxTxtEntryBytes. Backends refuse a
// registration that fails this.
[[nodiscard]] Result<void> check_txt_properties(const TxtProperties& txt);

// Creates the mDNS service: starts its thread and binds its sockets, or
// fails when the platform has none (no daemon, no API).
using MdnsServiceFactory = std::function<Result<std::unique_ptr<MdnsService>>()>;

}  // namespace sv::core::sync
