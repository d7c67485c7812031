#pragma once

// What other clients' window properties and /proc tell the host queries,
// read from their bytes alone: os/x11/host.cpp and os/x11/unix_sockets.cpp
// fetch the bytes and ask these, so that a fuzz target reads them as the
// program does.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace sv::os::x11 {

// A property's value as 32-bit items (atoms, windows, cardinals): none
// unless its format is 32; a partial item at the end is left out.
[[nodiscard]] std::vector<std::uint32_t> property_items32(std::uint8_t format,
                                                          std::string_view bytes);

// The first 32-bit item of a property, as _NET_WM_PID and _NET_ACTIVE_WINDOW
// hold it; none when it has none.
[[nodiscard]] std::optional<std::uint32_t> property_first_cardinal(std::uint8_t format,
                                                                   std::string_view bytes);

// The process id that an entry of /proc is named after: decimal digits
// only, within 32 bits; none for the other entries ("self", "net", ...).
[[nodiscard]] std::optional<std::uint32_t> proc_entry_pid(std::string_view name);

// Whether a process's name is `executable_name`, ignoring ASCII case. The
// name is its executable's file name or, for a process whose executable is
// hidden, its "comm" line: the kernel's command name, cut at 15 bytes, which
// cannot stand for a longer executable name.
[[nodiscard]] bool process_name_matches(std::string_view name, bool command_name,
                                        std::string_view executable_name);

// The inode of a socket from the target of a /proc/<pid>/fd link,
// "socket:[<inode>]"; none for any other target.
[[nodiscard]] std::optional<std::uint64_t> socket_link_inode(std::string_view target);

}  // namespace sv::os::x11
