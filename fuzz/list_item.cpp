// The panel's list-item JSON as a page source serves it: any text gives
// items or an error.
#include "app/clipboard/model/list_item.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  if (const auto items = sv::app::clipboard::read_list_items(json)) {
    for (const auto& item : *items) {
      (void)sv::app::clipboard::list_item_entries(item);
      (void)sv::app::clipboard::list_item_link_kind(item);
      (void)sv::app::clipboard::list_item_type_label(item);
    }
  }
  (void)sv::app::clipboard::read_page_json(json);
  return 0;
}
