// The files of the "sync" folder: any text read as "peers.json" gives a
// table or an error, and a table written back reads as the same table; any
// text read as "identity.json" gives an identity whose keys belong together
// or an error. The address a peer was last seen at, and any text as one,
// gives an endpoint or nothing, and an endpoint written in its standard
// form reads back as itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/sync/identity.h"
#include "core/sync/peers.h"
#include "core/sync/socket_address.h"

namespace lan = sv::core::sync;

namespace {

void check_address(std::string_view text) {
  const auto endpoint = lan::parse_socket_address(text);
  if (!endpoint) return;
  const auto again = lan::parse_socket_address(lan::format_socket_address(*endpoint));
  // Equal endpoints have the same zone too.
  if (!again || *again != *endpoint) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  check_address(text);
  if (auto peers = lan::read_peers_file(text)) {
    for (const auto& peer : peers->peers) {
      if (peer.address) check_address(*peer.address);
    }
    const auto again = lan::read_peers_file(lan::write_peers_file(*peers));
    peers->version = 1;
    if (!again || !(*again == *peers)) std::abort();
  }

  if (const auto identity = lan::read_identity_file(text)) {
    const auto derived = lan::noise::public_key_of(identity->identity.private_key);
    if (!derived || *derived != identity->identity.public_key) std::abort();
    if (identity->identity.device_id != lan::derive_device_id(*derived)) std::abort();
  }
  return 0;
}
