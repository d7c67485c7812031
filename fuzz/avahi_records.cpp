// What the Avahi client library hands over of a browsed instance: its TXT
// list, read in the record's order, and the reports of its resolvers (one
// per interface and protocol), merged into the instance's record, which
// discovery then reads as a nearby device.
//
// Input: one byte with the number of resolver reports (at most 7), each as
// a flags byte (bit 0: resolved, bit 1: IPv6, bit 2: no address), an
// interface byte, 16 address bytes, the port (2 bytes, big-endian) and the
// order of its report; then the TXT entries, each a length byte and its
// bytes. Report i's TXT list has the entries and then "r=<i>".
#include "os/posix/avahi_records.h"

#include <avahi-common/strlst.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/sync/announcement.h"

namespace lan = sv::core::sync;

namespace {

constexpr std::size_t kReportSize = 21;

void expect(bool condition) {
  if (!condition) std::abort();
}

// The list Avahi would hand over for these entries in record order: it
// keeps them reversed, the last one first.
AvahiStringList* string_list(const std::vector<std::string>& entries) {
  AvahiStringList* list = nullptr;
  for (const std::string& entry : entries) {
    list = avahi_string_list_add_arbitrary(list, reinterpret_cast<const uint8_t*>(entry.data()),
                                           entry.size());
  }
  return list;
}

lan::TxtProperties expected_txt(const std::vector<std::string>& entries) {
  lan::TxtProperties out;
  for (const std::string& entry : entries) {
    const auto equals = entry.find('=');
    if (entry.empty() || equals == 0) continue;
    if (equals == std::string::npos) {
      out.emplace_back(entry, "");
    } else {
      out.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t count = data[0] % 8;
  std::size_t at = 1;
  if (size - at < count * kReportSize) return 0;
  const std::uint8_t* report_bytes = data + at;
  at += count * kReportSize;

  std::vector<std::string> entries;
  while (at < size) {
    const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
    entries.emplace_back(reinterpret_cast<const char*>(data + at + 1), length);
    at += 1 + length;
  }

  std::vector<sv::os::ResolverReport> reports(count);
  const sv::os::ResolverReport* latest = nullptr;
  std::vector<lan::MdnsAddress> addresses;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* r = report_bytes + i * kReportSize;
    AvahiAddress address{};
    address.proto = (r[0] & 2) != 0 ? AVAHI_PROTO_INET6 : AVAHI_PROTO_INET;
    std::memcpy(address.proto == AVAHI_PROTO_INET6 ? static_cast<void*>(address.data.ipv6.address)
                                                   : static_cast<void*>(&address.data.ipv4.address),
                r + 2, address.proto == AVAHI_PROTO_INET6 ? 16 : 4);
    auto& report = reports[i];
    if ((r[0] & 4) == 0) {
      report.address = sv::os::address_of(address, static_cast<AvahiIfIndex>(r[1]) - 1);
      expect(report.address.has_value());
    }
    report.port = static_cast<std::uint16_t>(r[18] << 8 | r[19]);
    std::vector<std::string> own = entries;
    own.push_back("r=" + std::to_string(i));
    AvahiStringList* list = string_list(own);
    report.txt = sv::os::txt_properties(list);
    avahi_string_list_free(list);
    expect(report.txt == expected_txt(own));
    if ((r[0] & 1) == 0) continue;
    report.resolved_at = 1 + r[20];
    if (latest == nullptr || report.resolved_at > latest->resolved_at) latest = &report;
    if (report.address) addresses.push_back(*report.address);
  }

  std::vector<const sv::os::ResolverReport*> pointers;
  for (const auto& report : reports) pointers.push_back(&report);
  const std::string full_name = "0123456789abcdef0123._skelvoran._tcp.local.";
  const auto record = sv::os::merged_record(full_name, pointers);
  expect(record.has_value() == (latest != nullptr));
  if (!record) return 0;
  expect(record->full_name == full_name && record->port == latest->port &&
         record->txt == latest->txt && record->addresses == addresses);
  (void)lan::nearby_event_of(*record, "fedcba9876543210fedc");
  return 0;
}
