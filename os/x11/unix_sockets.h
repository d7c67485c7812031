#pragma once

// Who holds which end of the local connections to a server: the kernel's
// socket diagnostics name every connected Unix stream socket with its peer
// and the address it was accepted on, and /proc names the sockets a process
// holds (only those of processes the caller may look into).

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/error.h"

namespace sv::os::x11 {

// The socket address of the server at the other end of a connected Unix
// socket descriptor, with an abstract address's leading NUL dropped so that
// it reads like the path of the same server's named socket ("/tmp/.X11-unix/X0").
[[nodiscard]] Result<std::string> unix_peer_address(int descriptor);

// The inodes of the client ends of the connections accepted on the server
// socket at `address` (written as unix_peer_address writes it).
[[nodiscard]] Result<std::unordered_set<std::uint64_t>> unix_client_sockets(
    std::string_view address);

// The inodes of the sockets a process holds; empty when it is gone or
// cannot be looked into.
[[nodiscard]] std::unordered_set<std::uint64_t> process_socket_inodes(pid_t pid);

}  // namespace sv::os::x11
