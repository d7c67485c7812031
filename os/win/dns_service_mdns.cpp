// The mDNS service on Windows: the DNS-SD functions of dnsapi.dll
// (DnsServiceRegister, DnsServiceDeRegister, DnsServiceBrowse,
// DnsServiceResolve; Windows 10 1809 and later). They run their callbacks
// on the system's own threads, which stand for the service's thread here.
// The functions are looked up when the service is created, so that a system
// without them (older Windows, Wine) makes discovery unavailable instead of
// keeping the program from loading.
//
// The instance is announced for this computer's own host name, for which
// Windows answers address queries itself. Windows does not announce on
// loopback interfaces; addresses of resolved instances on one are dropped.

#include "os/mdns.h"

// winsock2.h must come before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windns.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "os/win/text.h"

// The status of a request that answers through its callback; older mingw
// headers lack it.
#ifndef DNS_REQUEST_PENDING
#define DNS_REQUEST_PENDING 9506L
#endif

namespace sv::os {
namespace {

using core::sync::MdnsAddress;
using core::sync::MdnsEventQueue;
using core::sync::MdnsOtherEvent;
using core::sync::MdnsRemoved;
using core::sync::MdnsResolved;
using core::sync::MdnsServiceInfo;

// Typed pointers to the dnsapi.dll functions. decltype takes each signature from the header
// without linking to the function, so the program loads where they are absent. load_dns_sd hands
// the table out only when every pointer is set, so the code below calls them unchecked.
struct DnsSd {
  decltype(&DnsServiceConstructInstance) construct = nullptr;
  decltype(&DnsServiceFreeInstance) free_instance = nullptr;
  decltype(&DnsServiceRegister) register_service = nullptr;
  decltype(&DnsServiceDeRegister) deregister = nullptr;
  decltype(&DnsServiceBrowse) browse = nullptr;
  decltype(&DnsServiceBrowseCancel) browse_cancel = nullptr;
  decltype(&DnsServiceResolve) resolve = nullptr;
  decltype(&DnsFree) free_records = nullptr;
};

template <class F>
bool find(HMODULE module, const char* name, F& out) {
  out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return out != nullptr;
}

Result<DnsSd> load_dns_sd() {
  HMODULE module = LoadLibraryExW(L"dnsapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return fail("dnsapi.dll is not available");
  DnsSd api;
  // The module stays loaded for the process: callbacks may still be queued.
  if (!find(module, "DnsServiceConstructInstance", api.construct) ||
      !find(module, "DnsServiceFreeInstance", api.free_instance) ||
      !find(module, "DnsServiceRegister", api.register_service) ||
      !find(module, "DnsServiceDeRegister", api.deregister) ||
      !find(module, "DnsServiceBrowse", api.browse) ||
      !find(module, "DnsServiceBrowseCancel", api.browse_cancel) ||
      !find(module, "DnsServiceResolve", api.resolve) ||
      !find(module, "DnsFree", api.free_records)) {
    return fail("the DNS-SD functions of dnsapi.dll are not available on this system");
  }
  return api;
}

std::wstring local_host_name() {
  wchar_t name[256] = {};
  DWORD size = 256;
  // size goes in as the buffer's capacity and comes back as the length without the nul, so a
  // computer named PC gives PC.local.
  if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return L"localhost.local";
  return std::wstring(name, size) + L".local";
}

// Names handed to Windows go without the final dot that the names kept here carry; with_final_dot
// puts it back on the way in. One dot at most is removed.
std::wstring without_final_dot(std::string text) {
  if (!text.empty() && text.back() == '.') text.pop_back();
  return win::to_wide(text);
}

// A null or empty name stays empty and a name that already ends in a dot is unchanged, so names
// from a browse and from a resolve come out in the same form.
std::string with_final_dot(const wchar_t* text) {
  auto out = text != nullptr ? win::to_utf8(text) : std::string();
  if (!out.empty() && out.back() != '.') out += '.';
  return out;
}

// What the callbacks share with the object. It lives as long as the object,
// and the object waits for outstanding calls before it goes.
struct Shared {
  DnsSd api;
  // Held for each change of outstanding and resolving, and by on_registered when it writes a
  // registration's status; settled is waited on with it.
  std::mutex mutex;
  std::condition_variable settled;
  int outstanding = 0;  // resolves and deregistrations still to call back
  std::shared_ptr<MdnsEventQueue> queue;
  bool exclude_loopback = false;
  // Full names, final dot included, with a resolve under way. A name repeated meanwhile starts no
  // second resolve; once its resolve ends, a later announcement is resolved afresh.
  std::set<std::string> resolving;
};

struct Call {
  Shared* shared;
  std::string full_name;
};

// Must be the last use of Shared in a callback: when the count reaches zero, shutdown can return
// and the object can go. notify_all runs with the mutex held, so a waiter cannot see the new count
// and destroy settled before the call is over.
void finish_call(Shared& shared) {
  std::lock_guard lock(shared.mutex);
  --shared.outstanding;
  shared.settled.notify_all();
}

// Turns the answer to a resolve into one MdnsResolved event. A failed resolve queues nothing, but
// still frees what it was given, clears its name and takes back its count, or shutdown would wait
// for it until its time ran out.
VOID WINAPI on_resolved(DWORD status, PVOID context, PDNS_SERVICE_INSTANCE instance) {
  std::unique_ptr<Call> call(static_cast<Call*>(context));
  auto& shared = *call->shared;
  if (status == ERROR_SUCCESS && instance != nullptr) {
    MdnsResolved record{.full_name = with_final_dot(instance->pszInstanceName),
                        .port = instance->wPort};
    for (DWORD i = 0; i < instance->dwPropertyCount; ++i) {
      record.txt.emplace_back(win::to_utf8(instance->keys[i] ? instance->keys[i] : L""),
                              win::to_utf8(instance->values[i] ? instance->values[i] : L""));
    }
    const std::optional<std::uint32_t> index =
        instance->dwInterfaceIndex != 0 ? std::optional<std::uint32_t>(instance->dwInterfaceIndex)
                                        : std::nullopt;
    if (instance->ip4Address != nullptr) {
      core::sync::Ipv4Bytes bytes{};
      // The address is in network byte order, so a plain copy puts the first octet in bytes[0],
      // and the test for 127 covers the whole loopback block.
      std::memcpy(bytes.data(), instance->ip4Address, bytes.size());
      if (!(shared.exclude_loopback && bytes[0] == 127)) record.addresses.push_back({bytes, index});
    }
    if (instance->ip6Address != nullptr) {
      core::sync::Ipv6Bytes bytes{};
      std::memcpy(bytes.data(), instance->ip6Address->IP6Byte, bytes.size());
      static constexpr core::sync::Ipv6Bytes kLoopback = {0, 0, 0, 0, 0, 0, 0, 0,
                                                          0, 0, 0, 0, 0, 0, 0, 1};
      if (!(shared.exclude_loopback && bytes == kLoopback))
        record.addresses.push_back({bytes, index});
    }
    if (shared.queue) shared.queue->push(std::move(record));
  }
  if (instance != nullptr) shared.api.free_instance(instance);
  {
    std::lock_guard lock(shared.mutex);
    shared.resolving.erase(call->full_name);
  }
  finish_call(shared);
}

// Handles one batch of browse results. A PTR record with a lifetime starts a resolve, whose answer
// arrives in on_resolved; one without becomes MdnsRemoved. The context is the Shared itself, so
// there is nothing to delete for it here, and a failed batch is reported as MdnsOtherEvent.
VOID WINAPI on_browsed(DWORD status, PVOID context, PDNS_RECORD records) {
  auto& shared = *static_cast<Shared*>(context);
  if (status != ERROR_SUCCESS) {
    if (shared.queue) shared.queue->push(MdnsOtherEvent{});
    if (records != nullptr) shared.api.free_records(records, DnsFreeRecordList);
    return;
  }
  for (auto* record = records; record != nullptr; record = record->pNext) {
    if (record->wType != DNS_TYPE_PTR || record->Data.PTR.pNameHost == nullptr) continue;
    const auto full_name = with_final_dot(record->Data.PTR.pNameHost);
    // A PTR record with no time to live is the instance's goodbye.
    if (record->dwTtl == 0) {
      if (shared.queue) shared.queue->push(MdnsRemoved{full_name});
      continue;
    }
    {
      std::lock_guard lock(shared.mutex);
      // Name and count are entered before the request goes out, since on_resolved may run on
      // another thread before resolve returns.
      if (!shared.resolving.insert(full_name).second) continue;
      ++shared.outstanding;
    }
    auto name = win::to_wide(full_name.substr(0, full_name.size() - 1));
    auto call = std::make_unique<Call>(Call{&shared, full_name});
    DNS_SERVICE_RESOLVE_REQUEST request{};
    request.Version = DNS_QUERY_REQUEST_VERSION1;
    request.QueryName = name.data();
    request.pResolveCompletionCallback = &on_resolved;
    request.pQueryContext = call.get();
    DNS_SERVICE_CANCEL cancel{};
    if (shared.api.resolve(&request, &cancel) == DNS_REQUEST_PENDING) {
      // on_resolved now owns the Call and may have deleted it already; release only lets go of the
      // pointer and does not touch the object.
      call.release();
      if (shared.queue) shared.queue->push(MdnsOtherEvent{});
    } else {
      // No callback follows a refused request, so its name and count are taken back here, and call
      // deletes the context at the end of this pass.
      std::lock_guard lock(shared.mutex);
      shared.resolving.erase(full_name);
      --shared.outstanding;
    }
  }
  if (records != nullptr) shared.api.free_records(records, DnsFreeRecordList);
}

// Answers both a registration and its withdrawal, as both requests pass the record's done pair.
// The status is stored before finish_call wakes the waiters, so unregister_service finds it set.
VOID WINAPI on_registered(DWORD status, PVOID context, PDNS_SERVICE_INSTANCE instance) {
  auto* done = static_cast<std::pair<Shared*, DWORD*>*>(context);
  if (instance != nullptr) done->first->api.free_instance(instance);
  {
    std::lock_guard lock(done->first->mutex);
    *done->second = status;
  }
  finish_call(*done->first);
}

// Requests and callbacks meet in shared_: a registration, withdrawal or resolve is counted before
// it is sent, its callback takes the count back, and shutdown waits for zero. A browse is not
// counted; it is ended by cancelling it.
class DnsServiceMdns final : public core::sync::MdnsService {
 public:
  explicit DnsServiceMdns(DnsSd api) { shared_.api = api; }
  DnsServiceMdns(const DnsServiceMdns&) = delete;
  DnsServiceMdns& operator=(const DnsServiceMdns&) = delete;
  ~DnsServiceMdns() override { (void)shutdown(std::chrono::milliseconds(1000)); }

  Result<void> exclude_loopback() override {
    std::lock_guard lock(shared_.mutex);
    shared_.exclude_loopback = true;
    return {};
  }

  Result<void> register_service(const std::string& full_name,
                                const MdnsServiceInfo& info) override {
    SV_TRY(core::sync::check_txt_properties(info.txt));
    if (registrations_.count(full_name) != 0) {
      return fail("the mdns service " + full_name + " is registered already");
    }
    std::vector<std::wstring> keys, values;
    for (const auto& [key, value] : info.txt) {
      keys.push_back(win::to_wide(key));
      values.push_back(win::to_wide(value));
    }
    std::vector<PCWSTR> key_ptrs, value_ptrs;
    // The pointers are taken once both vectors are complete: growth moves the strings, and a short
    // one keeps its characters inside itself, so an earlier c_str() would dangle.
    for (std::size_t i = 0; i < keys.size(); ++i) {
      key_ptrs.push_back(keys[i].c_str());
      value_ptrs.push_back(values[i].c_str());
    }
    const auto name = without_final_dot(full_name);
    const auto host = local_host_name();
    auto* instance =
        shared_.api.construct(name.c_str(), host.c_str(), nullptr, nullptr, info.port, 0, 0,
                              static_cast<DWORD>(keys.size()), key_ptrs.data(), value_ptrs.data());
    if (instance == nullptr) return fail("failed to register " + full_name + ": no memory");
    auto registration = std::make_unique<Registration>();
    registration->instance = instance;
    registration->free_instance = shared_.api.free_instance;
    // Points into the heap record itself, whose place stays the same when its unique_ptr moves to
    // registrations_ or retired_.
    registration->done = {&shared_, &registration->status};
    DNS_SERVICE_REGISTER_REQUEST request{};
    request.Version = DNS_QUERY_REQUEST_VERSION1;
    request.pServiceInstance = instance;
    request.pRegisterCompletionCallback = &on_registered;
    request.pQueryContext = &registration->done;
    {
      std::lock_guard lock(shared_.mutex);
      ++shared_.outstanding;
    }
    const DWORD status = shared_.api.register_service(&request, nullptr);
    // Anything but pending means that no callback comes, so the count is taken back here and the
    // record frees its instance on return.
    if (status != DNS_REQUEST_PENDING) {
      finish_call(shared_);
      return fail(
          Error(win::windows_error_text(status)).context("failed to register " + full_name));
    }
    // Success means that the request was accepted; the outcome of the announcement arrives later
    // in the record's status.
    registrations_.emplace(full_name, std::move(registration));
    return {};
  }

  // Withdraws the announcement and gives the answer up to `wait` to arrive. No answer in time
  // counts as success; an unknown name, a refused request or an error status fails. Once the name
  // was found it is free for a new register_service, whatever the outcome.
  Result<void> unregister_service(const std::string& full_name,
                                  std::chrono::milliseconds wait) override {
    const auto found = registrations_.find(full_name);
    if (found == registrations_.end()) {
      return fail("the mdns service " + full_name + " is not registered");
    }
    auto registration = std::move(found->second);
    registrations_.erase(found);
    // Registration and withdrawal share this field, so it goes back to pending to give the wait
    // below something to wait for.
    registration->status = ERROR_IO_PENDING;
    DNS_SERVICE_REGISTER_REQUEST request{};
    request.Version = DNS_QUERY_REQUEST_VERSION1;
    request.pServiceInstance = registration->instance;
    request.pRegisterCompletionCallback = &on_registered;
    request.pQueryContext = &registration->done;
    {
      std::lock_guard lock(shared_.mutex);
      ++shared_.outstanding;
    }
    const DWORD started = shared_.api.deregister(&request, nullptr);
    if (started != DNS_REQUEST_PENDING) {
      finish_call(shared_);
      retired_.push_back(std::move(registration));
      return fail(
          Error(win::windows_error_text(started)).context("failed to unregister " + full_name));
    }
    std::unique_lock lock(shared_.mutex);
    const bool answered = shared_.settled.wait_for(
        lock, wait, [&] { return registration->status != ERROR_IO_PENDING; });
    const DWORD status = registration->status;
    lock.unlock();
    // The answer may still come: the record stays until the object goes.
    retired_.push_back(std::move(registration));
    if (answered && status != ERROR_SUCCESS) {
      return fail(
          Error(win::windows_error_text(status)).context("failed to unregister " + full_name));
    }
    return {};
  }

  Result<std::shared_ptr<MdnsEventQueue>> browse(const std::string& service_type) override {
    if (browsing_) return fail("the mdns service browses already");
    auto queue = std::make_shared<MdnsEventQueue>();
    {
      // The queue is in place before the request starts, because on_browsed may run before browse
      // returns.
      std::lock_guard lock(shared_.mutex);
      shared_.queue = queue;
    }
    const auto name = without_final_dot(service_type);
    DNS_SERVICE_BROWSE_REQUEST request{};
    request.Version = DNS_QUERY_REQUEST_VERSION1;
    request.QueryName = name.c_str();
    request.pBrowseCallback = &on_browsed;
    request.pQueryContext = &shared_;
    const DNS_STATUS status = shared_.api.browse(&request, &browse_cancel_);
    if (status != DNS_REQUEST_PENDING) {
      return fail(
          Error(win::windows_error_text(status)).context("failed to browse " + service_type));
    }
    browsing_ = true;
    return queue;
  }

  // Cancelling comes first, since a running browse keeps adding resolves to the count. The queue
  // is closed after the wait even when the time ran out.
  Result<void> shutdown(std::chrono::milliseconds wait) override {
    if (browsing_) {
      shared_.api.browse_cancel(&browse_cancel_);
      browsing_ = false;
    }
    std::unique_lock lock(shared_.mutex);
    const bool settled =
        shared_.settled.wait_for(lock, wait, [&] { return shared_.outstanding == 0; });
    if (shared_.queue) shared_.queue->close();
    if (!settled) return fail("the mdns service did not finish in time");
    return {};
  }

 private:
  // One announcement; the system's answers to it land in `status`.
  struct Registration {
    // The deleted copy constructor suppresses the implicit default one. Copying is ruled out
    // because done points at this record's own status and both copies would free the same
    // instance.
    Registration() = default;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() {
      if (instance != nullptr) free_instance(instance);
    }
    PDNS_SERVICE_INSTANCE instance = nullptr;
    decltype(&DnsServiceFreeInstance) free_instance = nullptr;
    DWORD status = ERROR_IO_PENDING;
    std::pair<Shared*, DWORD*> done;
  };

  // Declared first, so that it goes last: the records below point into it.
  Shared shared_;
  std::map<std::string, std::unique_ptr<Registration>> registrations_;
  // Withdrawn announcements whose answer may still come.
  std::vector<std::unique_ptr<Registration>> retired_;
  DNS_SERVICE_CANCEL browse_cancel_{};
  bool browsing_ = false;
};

}  // namespace

// Without the DNS-SD functions the caller gets the error of load_dns_sd and no service object is
// made.
Result<std::unique_ptr<core::sync::MdnsService>> create_mdns_service() {
  SV_TRY(auto api, load_dns_sd());
  return std::unique_ptr<core::sync::MdnsService>(std::make_unique<DnsServiceMdns>(api));
}

}  // namespace sv::os
