// The sync message header: any text gives a message or an error, and a
// message written back reads as the same message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/sync/wire.h"

namespace wire = sv::core::sync;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view header(reinterpret_cast<const char*>(data), size);
  const auto message = wire::deserialize_sync_message(header);
  if (!message) return 0;
  const auto again = wire::deserialize_sync_message(wire::serialize_sync_message(*message));
  if (!again || !(*again == *message)) std::abort();
  return 0;
}
