// The mDNS service on the Avahi daemon: an Avahi client on a threaded poll,
// whose thread runs every callback with the poll's lock held; the calls from
// other threads take that lock. One entry group per registration, one
// service browser per browse, and one service resolver per instance,
// interface and protocol: each resolver reports the address of its
// protocol, and an instance's record is the union of what its resolvers
// know, reported again whenever one of them changes. An instance is
// removed once the last of its resolvers has gone.
//
// The daemon picks the host name and publishes the host's own addresses,
// so the registration names no host. Avahi never announces on a loopback
// interface; events heard on one are left out when loopback is excluded.

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/sync/announcement.h"
#include "os/mdns.h"
#include "os/posix/avahi_records.h"

namespace sv::os {
namespace {

namespace target = core::log::target;
using core::sync::MdnsBrowseEvent;
using core::sync::MdnsEventQueue;
using core::sync::MdnsOtherEvent;
using core::sync::MdnsRemoved;
using core::sync::MdnsResolved;
using core::sync::MdnsServiceInfo;

std::string avahi_error_text(int code) { return avahi_strerror(code); }

// "_skelvoran._tcp.local." as Avahi takes it: type and domain apart.
std::pair<std::string, std::string> split_service_type(std::string type) {
  if (!type.empty() && type.back() == '.') type.pop_back();
  const auto dot = type.rfind('.');
  // "_name._proto.domain": the domain follows the second label.
  const auto proto = type.find('.', type.find('.') + 1);
  if (dot == std::string::npos || proto == std::string::npos) return {type, ""};
  return {type.substr(0, proto), type.substr(proto + 1)};
}

bool is_loopback_interface(AvahiIfIndex index) {
  if (index < 0) return false;
  char name[IF_NAMESIZE] = {};
  if (::if_indextoname(static_cast<unsigned>(index), name) == nullptr) return false;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::memcpy(request.ifr_name, name, sizeof request.ifr_name);
  const bool loopback =
      ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_LOOPBACK) != 0;
  ::close(fd);
  return loopback;
}

class AvahiMdns;

// One browse: its queue, and what its resolvers know of each instance.
struct Browse {
  AvahiMdns* owner = nullptr;
  AvahiServiceBrowser* browser = nullptr;
  std::shared_ptr<MdnsEventQueue> queue;
  using Key = std::tuple<std::string, AvahiIfIndex, AvahiProtocol>;  // full name, where
  struct Known {
    AvahiServiceResolver* resolver = nullptr;
    ResolverReport report;
  };
  std::map<Key, Known> known;
  std::uint64_t reports = 0;

  // The record of `full_name` from its resolvers.
  std::optional<MdnsResolved> record(const std::string& full_name) const {
    std::vector<const ResolverReport*> of_instance;
    for (const auto& [key, entry] : known) {
      if (std::get<0>(key) == full_name) of_instance.push_back(&entry.report);
    }
    return merged_record(full_name, of_instance);
  }
  bool has_instance(const std::string& full_name) const {
    return std::any_of(known.begin(), known.end(),
                       [&](const auto& entry) { return std::get<0>(entry.first) == full_name; });
  }
};

class AvahiMdns final : public core::sync::MdnsService {
 public:
  AvahiMdns() = default;
  AvahiMdns(const AvahiMdns&) = delete;
  AvahiMdns& operator=(const AvahiMdns&) = delete;
  ~AvahiMdns() override { stop(); }

  Result<void> start() {
    poll_ = avahi_threaded_poll_new();
    if (poll_ == nullptr) return fail("failed to create the avahi poll");
    int error = 0;
    client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags(0),
                               &AvahiMdns::on_client, this, &error);
    if (client_ == nullptr) {
      return fail(Error(avahi_error_text(error)).context("failed to connect to the avahi daemon"));
    }
    if (avahi_threaded_poll_start(poll_) < 0) return fail("failed to start the avahi thread");
    running_ = true;
    return {};
  }

  Result<void> exclude_loopback() override {
    Locked lock(*this);
    exclude_loopback_ = true;
    return {};
  }

  Result<void> register_service(const std::string& full_name,
                                const MdnsServiceInfo& info) override {
    SV_TRY(core::sync::check_txt_properties(info.txt));
    const auto [type, domain] = split_service_type(info.service_type);
    AvahiStringList* txt = nullptr;
    for (const auto& [key, value] : info.txt) {
      txt = avahi_string_list_add_pair(txt, key.c_str(), value.c_str());
    }
    Locked lock(*this);
    if (groups_.count(full_name) != 0) {
      avahi_string_list_free(txt);
      return fail("the mdns service " + full_name + " is registered already");
    }
    auto* group = avahi_entry_group_new(client_, &AvahiMdns::on_group, this);
    if (group == nullptr) {
      avahi_string_list_free(txt);
      return fail(Error(client_error()).context("failed to register " + full_name));
    }
    int result = avahi_entry_group_add_service_strlst(
        group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), info.instance.c_str(),
        type.c_str(), domain.empty() ? nullptr : domain.c_str(), nullptr, info.port, txt);
    avahi_string_list_free(txt);
    if (result >= 0) result = avahi_entry_group_commit(group);
    if (result < 0) {
      avahi_entry_group_free(group);
      return fail(Error(avahi_error_text(result)).context("failed to register " + full_name));
    }
    groups_.emplace(full_name, group);
    return {};
  }

  Result<void> unregister_service(const std::string& full_name,
                                  std::chrono::milliseconds) override {
    Locked lock(*this);
    const auto found = groups_.find(full_name);
    if (found == groups_.end()) return fail("the mdns service " + full_name + " is not registered");
    // Freeing the group withdraws its records with goodbye packets; the
    // daemon answers the call before it returns.
    avahi_entry_group_free(found->second);
    groups_.erase(found);
    return {};
  }

  Result<std::shared_ptr<MdnsEventQueue>> browse(const std::string& service_type) override {
    const auto [type, domain] = split_service_type(service_type);
    auto browse = std::make_unique<Browse>();
    browse->owner = this;
    browse->queue = std::make_shared<MdnsEventQueue>();
    Locked lock(*this);
    browse->browser =
        avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.c_str(),
                                  domain.empty() ? nullptr : domain.c_str(), AvahiLookupFlags(0),
                                  &AvahiMdns::on_browse, browse.get());
    if (browse->browser == nullptr) {
      return fail(Error(client_error()).context("failed to browse " + service_type));
    }
    auto queue = browse->queue;
    browses_.push_back(std::move(browse));
    return queue;
  }

  // Stopping the poll joins its thread, which answers at once.
  Result<void> shutdown(std::chrono::milliseconds) override {
    stop();
    return {};
  }

 private:
  // The poll's lock, for calls from other threads.
  struct Locked {
    explicit Locked(AvahiMdns& m) : mdns(m) { avahi_threaded_poll_lock(mdns.poll_); }
    ~Locked() { avahi_threaded_poll_unlock(mdns.poll_); }
    AvahiMdns& mdns;
  };

  std::string client_error() const { return avahi_error_text(avahi_client_errno(client_)); }

  void stop() {
    if (running_) {
      avahi_threaded_poll_stop(poll_);
      running_ = false;
    }
    // With the thread gone nothing else touches these. Freeing the client
    // frees its groups, browsers and resolvers.
    groups_.clear();
    for (auto& browse : browses_) browse->queue->close();
    browses_.clear();
    if (client_ != nullptr) {
      avahi_client_free(client_);
      client_ = nullptr;
    }
    if (poll_ != nullptr) {
      avahi_threaded_poll_free(poll_);
      poll_ = nullptr;
    }
  }

  static void on_client(AvahiClient*, AvahiClientState state, void*) {
    if (state == AVAHI_CLIENT_FAILURE) {
      core::log::warn(target::kSyncDiscovery, "the avahi daemon went away");
    }
  }

  static void on_group(AvahiEntryGroup*, AvahiEntryGroupState state, void*) {
    if (state == AVAHI_ENTRY_GROUP_COLLISION) {
      core::log::warn(target::kSyncDiscovery, "another device announces this device's mdns name");
    } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
      core::log::warn(target::kSyncDiscovery, "the mdns announcement failed");
    }
  }

  static void on_browse(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                        AvahiBrowserEvent event, const char* name, const char* type,
                        const char* domain, AvahiLookupResultFlags, void* userdata) {
    auto& browse = *static_cast<Browse*>(userdata);
    auto& self = *browse.owner;
    if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE) {
      browse.queue->push(MdnsOtherEvent{});
      return;
    }
    if (self.exclude_loopback_ && is_loopback_interface(interface)) return;
    const auto full_name = core::sync::escape_instance_name(name) + "." + type + "." + domain + ".";
    const Browse::Key key{full_name, interface, protocol};
    if (event == AVAHI_BROWSER_NEW) {
      if (browse.known.count(key) != 0) return;
      auto* resolver = avahi_service_resolver_new(self.client_, interface, protocol, name, type,
                                                  domain, protocol, AvahiLookupFlags(0),
                                                  &AvahiMdns::on_resolve, &browse);
      if (resolver == nullptr) return;
      browse.known[key].resolver = resolver;
      browse.queue->push(MdnsOtherEvent{});
      return;
    }
    const auto found = browse.known.find(key);
    if (found == browse.known.end()) return;
    avahi_service_resolver_free(found->second.resolver);
    browse.known.erase(found);
    if (!browse.has_instance(full_name)) {
      browse.queue->push(MdnsRemoved{full_name});
    } else if (auto record = browse.record(full_name)) {
      browse.queue->push(std::move(*record));
    }
  }

  static void on_resolve(AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol protocol,
                         AvahiResolverEvent event, const char* name, const char* type,
                         const char* domain, const char*, const AvahiAddress* address,
                         uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags,
                         void* userdata) {
    auto& browse = *static_cast<Browse*>(userdata);
    if (event != AVAHI_RESOLVER_FOUND || address == nullptr) return;
    const auto full_name = core::sync::escape_instance_name(name) + "." + type + "." + domain + ".";
    const auto found = browse.known.find(Browse::Key{full_name, interface, protocol});
    if (found == browse.known.end()) return;
    auto& report = found->second.report;
    report.address = address_of(*address, interface);
    report.port = port;
    report.txt = txt_properties(txt);
    report.resolved_at = ++browse.reports;
    if (auto record = browse.record(full_name)) browse.queue->push(std::move(*record));
  }

  AvahiThreadedPoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  bool running_ = false;
  bool exclude_loopback_ = false;
  std::map<std::string, AvahiEntryGroup*> groups_;
  std::vector<std::unique_ptr<Browse>> browses_;
};

}  // namespace

Result<std::unique_ptr<core::sync::MdnsService>> create_mdns_service() {
  auto mdns = std::make_unique<AvahiMdns>();
  SV_TRY(mdns->start());
  return std::unique_ptr<core::sync::MdnsService>(std::move(mdns));
}

}  // namespace sv::os
