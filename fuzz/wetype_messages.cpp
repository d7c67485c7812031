// The WeType companion's outside input: any frame body decodes to an event
// or an error, and any "devices.json" content to a map or an error; the
// device list of a State written as "devices.json" reads back as the same
// map.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/wetype/devices.h"
#include "core/wetype/messages.h"

namespace wetype = sv::core::wetype;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  if (auto map = wetype::parse_wetype_devices(body)) {
    const auto again = wetype::parse_wetype_devices(wetype::devices_json_text(*map));
    if (!again || !(*again == *map)) std::abort();
  }
  const auto event = wetype::decode_wetype_event(body);
  if (!event) return 0;
  if (const auto* state = std::get_if<wetype::StateEvent>(&*event)) {
    wetype::DeviceMap devices;
    for (const auto& device : state->devices) devices[device.uin] = device.name;
    const auto again = wetype::parse_wetype_devices(wetype::devices_json_text(devices));
    if (!again || !(*again == devices)) std::abort();
  }
  return 0;
}
