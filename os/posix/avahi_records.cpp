/*
 * Copies Avahi's lists and addresses into values that no longer point into the library's memory.
 * txt_properties and address_of each convert one piece of a report, and merged_record folds a set
 * of reports into one record. They share no state.
 */
#include "os/posix/avahi_records.h"

#include <algorithm>
#include <cstring>

namespace sv::os {

using core::sync::MdnsAddress;
using core::sync::MdnsResolved;
using core::sync::TxtProperties;

TxtProperties txt_properties(AvahiStringList* list) {
  TxtProperties out;
  for (auto* entry = list; entry != nullptr; entry = avahi_string_list_get_next(entry)) {
    // The explicit size keeps a NUL byte inside a value from cutting the text short.
    const std::string text(reinterpret_cast<const char*>(avahi_string_list_get_text(entry)),
                           avahi_string_list_get_size(entry));
    const auto equals = text.find('=');
    if (equals == 0 || text.empty()) continue;
    if (equals == std::string::npos) {
      out.emplace_back(text, "");
    } else {
      // Only the first "=" splits: "a=b=c" gives the key "a" and the value "b=c".
      out.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    }
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::optional<MdnsAddress> address_of(const AvahiAddress& address, AvahiIfIndex interface) {
  // Avahi's unspecified interface is -1, which the cast would turn into a huge index, so it
  // becomes nullopt.
  const std::optional<std::uint32_t> index =
      interface > 0 ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(interface))
                    : std::nullopt;
  if (address.proto == AVAHI_PROTO_INET) {
    core::sync::Ipv4Bytes bytes{};
    std::memcpy(bytes.data(), &address.data.ipv4.address, bytes.size());
    return MdnsAddress{bytes, index};
  }
  if (address.proto == AVAHI_PROTO_INET6) {
    core::sync::Ipv6Bytes bytes{};
    std::memcpy(bytes.data(), address.data.ipv6.address, bytes.size());
    return MdnsAddress{bytes, index};
  }
  return std::nullopt;
}

std::optional<MdnsResolved> merged_record(const std::string& full_name,
                                          std::span<const ResolverReport* const> reports) {
  MdnsResolved out{.full_name = full_name};
  std::uint64_t latest = 0;
  for (const ResolverReport* report : reports) {
    if (report->resolved_at == 0) continue;
    // Reports stamped 3, 0 and 5 give the port and TXT of 5 and the addresses of 3 and 5, in the
    // order of the span.
    if (report->resolved_at > latest) {
      latest = report->resolved_at;
      out.port = report->port;
      out.txt = report->txt;
    }
    if (report->address) out.addresses.push_back(*report->address);
  }
  if (latest == 0) return std::nullopt;
  return out;
}

}  // namespace sv::os
