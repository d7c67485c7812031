// The single-instance payload a later launch sends: any bytes give a command
// or an error, and a command encoded again decodes as itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "os/single_instance_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  const auto command = sv::os::decode_forwarding_payload(payload);
  if (!command) return 0;
  const auto encoded = sv::os::encode_forwarding_payload(*command);
  if (!encoded) return 0;
  const auto again = sv::os::decode_forwarding_payload(*encoded);
  if (!again || !(*again == *command)) std::abort();
  return 0;
}
