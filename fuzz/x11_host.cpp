// What other clients' window properties and /proc hand the host queries
// (the foreground application, the clipboard owner's executable, the
// running applications): the first byte picks the reader, the rest is the
// property's value or the /proc name. A property gives its 32-bit items and
// its first cardinal in agreement; a /proc entry name gives a pid that it
// writes as itself; a process name matches only its own case-folded form;
// a fd link's target gives the inode it writes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "os/x11/host_records.h"

namespace x11 = sv::os::x11;

namespace {

void expect(bool condition) {
  if (!condition) std::abort();
}

bool is_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  switch (data[0] % 4) {
    case 0: {
      // A property of the format that the second byte names.
      const std::uint8_t format = data[1];
      const auto items = x11::property_items32(format, bytes);
      const auto first = x11::property_first_cardinal(format, bytes);
      expect(items.size() == (format == 32 ? bytes.size() / 4 : 0));
      expect(first.has_value() == !items.empty() && (!first || *first == items.front()));
      break;
    }
    case 1: {
      const auto pid = x11::proc_entry_pid(bytes);
      if (pid) {
        expect(is_digits(bytes));
        const std::string written = std::to_string(*pid);
        expect(bytes.ends_with(written) &&
               bytes.substr(0, bytes.size() - written.size()).find_first_not_of('0') ==
                   std::string_view::npos);
      }
      break;
    }
    case 2: {
      // The name and the wanted executable name, split at the first NUL.
      const std::size_t split = bytes.find('\0');
      const std::string_view name = bytes.substr(0, split);
      const std::string_view wanted =
          split == std::string_view::npos ? std::string_view() : bytes.substr(split + 1);
      const bool command_name = (data[1] & 1) != 0;
      const bool matches = x11::process_name_matches(name, command_name, wanted);
      if (matches) expect(name.size() == wanted.size() && (!command_name || wanted.size() <= 15));
      expect(x11::process_name_matches(name, false, name));
      break;
    }
    default: {
      const auto inode = x11::socket_link_inode(bytes);
      if (inode) {
        expect(bytes.starts_with("socket:["));
        expect(bytes.substr(8).starts_with(std::to_string(*inode)) || bytes[8] == '0');
      }
      break;
    }
  }
  return 0;
}
