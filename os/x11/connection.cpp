#include "os/x11/connection.h"

#include <poll.h>

#include <cerrno>

#include "os/x11/host_records.h"

namespace sv::os::x11 {

std::vector<std::uint32_t> Property::items32() const { return property_items32(format, bytes); }

Result<std::unique_ptr<Connection>> Connection::open(const std::string& display_name) {
  int screen_number = 0;
  xcb_connection_t* connection =
      xcb_connect(display_name.empty() ? nullptr : display_name.c_str(), &screen_number);
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    return fail("cannot connect to the X display " +
                (display_name.empty() ? std::string("$DISPLAY") : display_name));
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) {
    xcb_disconnect(connection);
    return fail("the X display has no screen " + std::to_string(screen_number));
  }
  return std::unique_ptr<Connection>(new Connection(connection, screens.data->root));
}

Connection::Connection(xcb_connection_t* connection, xcb_window_t root)
    : connection_(connection), root_(root) {}

Connection::~Connection() { xcb_disconnect(connection_); }

xcb_atom_t Connection::atom(std::string_view name) {
  const std::string key(name);
  {
    std::lock_guard lock(atoms_mutex_);
    if (const auto found = atoms_.find(key); found != atoms_.end()) return found->second;
  }
  const auto cookie =
      xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(key.size()), key.data());
  const XcbPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookie, nullptr));
  if (!reply) return XCB_ATOM_NONE;
  std::lock_guard lock(atoms_mutex_);
  atoms_.emplace(key, reply->atom);
  return reply->atom;
}

xcb_window_t Connection::create_window(std::uint32_t event_mask) {
  const xcb_window_t window = xcb_generate_id(connection_);
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                    &event_mask);
  return window;
}

void Connection::destroy_window(xcb_window_t window) { xcb_destroy_window(connection_, window); }

std::optional<Property> Connection::read_property(xcb_window_t window, xcb_atom_t property,
                                                  bool remove) {
  return property_answer(ask_property(window, property, remove));
}

xcb_get_property_cookie_t Connection::ask_property(xcb_window_t window, xcb_atom_t property,
                                                   bool remove) {
  // The length is counted in 32-bit units; this asks for all of it.
  return xcb_get_property(connection_, remove ? 1 : 0, window, property, XCB_GET_PROPERTY_TYPE_ANY,
                          0, UINT32_MAX / 4);
}

std::optional<Property> Connection::property_answer(xcb_get_property_cookie_t cookie) {
  const XcbPtr<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(connection_, cookie, nullptr));
  if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
  const auto* value = static_cast<const char*>(xcb_get_property_value(reply.get()));
  const int length = xcb_get_property_value_length(reply.get());
  return Property{reply->type, reply->format,
                  std::string(value, static_cast<std::size_t>(length > 0 ? length : 0))};
}

std::optional<std::uint64_t> Connection::property_size(xcb_window_t window, xcb_atom_t property) {
  const auto cookie =
      xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0);
  const XcbPtr<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(connection_, cookie, nullptr));
  if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
  return reply->bytes_after;
}

EventPtr Connection::wait_for_event(Clock::time_point deadline) {
  const int fd = xcb_get_file_descriptor(connection_);
  for (;;) {
    if (EventPtr event{xcb_poll_for_event(connection_)}) return event;
    if (broken()) return nullptr;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return nullptr;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return nullptr;
  }
}

}  // namespace sv::os::x11
