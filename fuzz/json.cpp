// The strict JSON reader and the strict settings record reader: any input
// gives a value or an error, and a settings record that reads writes back to
// text that reads as the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json/node.h"
#include "core/settings/settings.h"

namespace settings = sv::core::settings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)sv::core::json::parse_text(text);
  (void)sv::core::json::parse_document(text);
  const auto record = settings::settings_from_text(text);
  if (record) {
    const auto again = settings::settings_from_text(settings::settings_to_text(*record));
    if (!again || !(*again == *record)) std::abort();
  }
  return 0;
}
