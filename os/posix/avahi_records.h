#pragma once

// What the Avahi client library reports of a browsed instance, read into
// the records of discovery: the TXT list, an address, and the record of an
// instance merged from what each of its resolvers (one per interface and
// protocol) reported last.

#include <avahi-common/address.h>
#include <avahi-common/strlst.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/sync/mdns.h"

namespace sv::os {

// The TXT list in the order of the record (Avahi keeps it reversed); an
// empty entry or one with an empty key is left out, an entry without "="
// has the empty value.
[[nodiscard]] core::sync::TxtProperties txt_properties(AvahiStringList* list);

// The address of a report, with its interface when Avahi names one;
// nothing for a protocol other than IPv4 and IPv6.
[[nodiscard]] std::optional<core::sync::MdnsAddress> address_of(const AvahiAddress& address,
                                                                AvahiIfIndex interface);

// What one resolver of an instance reported last.
struct ResolverReport {
  std::optional<core::sync::MdnsAddress> address;
  std::uint16_t port = 0;
  core::sync::TxtProperties txt;
  std::uint64_t resolved_at = 0;  // order of the last report, 0 for none
};

// The record of `full_name` from the reports of its resolvers: port and TXT
// of the latest report, the addresses of all; nothing when none of them has
// resolved.
[[nodiscard]] std::optional<core::sync::MdnsResolved> merged_record(
    const std::string& full_name, std::span<const ResolverReport* const> reports);

}  // namespace sv::os
