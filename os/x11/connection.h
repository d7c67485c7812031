#pragma once

// A connection to an X display through xcb: atoms by name, small windows of
// our own, property reads and waiting for events with a deadline.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"

namespace sv::os::x11 {

using Clock = std::chrono::steady_clock;

// xcb hands out replies and events allocated with malloc.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbPtr = std::unique_ptr<T, FreeDeleter>;
using EventPtr = XcbPtr<xcb_generic_event_t>;

// A property as read from a window: its type, format (8, 16 or 32) and bytes.
struct Property {
  xcb_atom_t type = XCB_ATOM_NONE;
  std::uint8_t format = 0;
  std::string bytes;

  // The value as 32-bit items (atoms, windows, cardinals).
  [[nodiscard]] std::vector<std::uint32_t> items32() const;
};

// One connection, used by one thread at a time for anything that waits on
// events; replies alone may be awaited from several threads.
class Connection {
 public:
  // Connects to `display_name`, or to $DISPLAY when it is empty.
  static Result<std::unique_ptr<Connection>> open(const std::string& display_name);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  [[nodiscard]] xcb_connection_t* get() const { return connection_; }
  [[nodiscard]] xcb_window_t root() const { return root_; }
  [[nodiscard]] bool broken() const { return xcb_connection_has_error(connection_) != 0; }

  // The atom of `name`, created when the server does not know it yet;
  // XCB_ATOM_NONE only when the connection is broken. Cached.
  [[nodiscard]] xcb_atom_t atom(std::string_view name);

  // A new unmapped input-only window that receives `event_mask`.
  [[nodiscard]] xcb_window_t create_window(std::uint32_t event_mask);
  void destroy_window(xcb_window_t window);

  // The whole property of a window; nothing when the window has no such
  // property or the request failed. `remove` deletes it after the read.
  [[nodiscard]] std::optional<Property> read_property(xcb_window_t window, xcb_atom_t property,
                                                      bool remove = false);
  // The same read in two halves, so that several reads share one round
  // trip: ask for each property first, then take the answers.
  [[nodiscard]] xcb_get_property_cookie_t ask_property(xcb_window_t window, xcb_atom_t property,
                                                       bool remove = false);
  [[nodiscard]] std::optional<Property> property_answer(xcb_get_property_cookie_t cookie);
  // The length of a property's value in bytes, without reading it; nothing
  // when the window has no such property or the request failed.
  [[nodiscard]] std::optional<std::uint64_t> property_size(xcb_window_t window,
                                                           xcb_atom_t property);

  // The next event, or nothing when the deadline passed or the connection
  // broke first.
  [[nodiscard]] EventPtr wait_for_event(Clock::time_point deadline);

  void flush() { xcb_flush(connection_); }

 private:
  Connection(xcb_connection_t* connection, xcb_window_t root);

  xcb_connection_t* connection_;
  xcb_window_t root_;
  std::mutex atoms_mutex_;
  std::unordered_map<std::string, xcb_atom_t> atoms_;
};

// The event code without the bit that marks events sent by clients.
[[nodiscard]] inline std::uint8_t event_type(const xcb_generic_event_t& event) {
  return event.response_type & 0x7f;
}

}  // namespace sv::os::x11
