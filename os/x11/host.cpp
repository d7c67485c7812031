/*
 * Turns X windows, process ids and paths into AppRefs. A window leads to a pid, through its own
 * property or the X server's client records, the pid to an executable through /proc, and the path
 * to an AppRef in app_for_path. The clipboard query takes one more step: when the named process
 * has ended, it looks for the process that now holds the connection by comparing socket inodes.
 * Nothing is cached here, so each call asks the server and /proc again, and a process that ends
 * between two steps shows up as an empty answer.
 */
#include "os/x11/host.h"

#include <unistd.h>
#include <xcb/res.h>

#include <algorithm>
#include <fstream>
#include <system_error>
#include <unordered_set>

#include "core/fs/path_text.h"
#include "core/text/utf8.h"
#include "os/x11/host_records.h"
#include "os/x11/unix_sockets.h"

namespace sv::os::x11 {
namespace fs = std::filesystem;

namespace {

std::optional<std::uint32_t> first_cardinal(Connection& connection, xcb_window_t window,
                                            std::string_view property) {
  const std::optional<Property> value = connection.read_property(window, connection.atom(property));
  if (!value) return std::nullopt;
  return property_first_cardinal(value->format, value->bytes);
}

bool has_title(Connection& connection, xcb_window_t window) {
  // Either property is enough, and an empty value counts as no title, so the older WM_NAME is
  // still tried when _NET_WM_NAME is present but empty.
  for (const std::string_view name : {"_NET_WM_NAME", "WM_NAME"}) {
    const std::optional<Property> title = connection.read_property(window, connection.atom(name));
    if (title && !title->bytes.empty()) return true;
  }
  return false;
}

std::optional<AppRef> app_of_window(Connection& connection, xcb_window_t window) {
  const std::optional<std::uint32_t> pid = window_process_id(connection, window);
  if (!pid) return std::nullopt;
  const std::optional<fs::path> executable = process_executable(*pid);
  if (!executable) return std::nullopt;
  return app_for_path(*executable);
}

std::vector<std::uint32_t> listed_process_ids() {
  std::vector<std::uint32_t> ids;
  std::error_code error;
  // The error_code overloads keep a failing read of /proc from throwing. An error ends the loop,
  // and the ids gathered so far are returned.
  for (fs::directory_iterator entry("/proc", error), end; !error && entry != end;
       entry.increment(error)) {
    if (const auto pid = proc_entry_pid(entry->path().filename().native())) ids.push_back(*pid);
  }
  return ids;
}

// Whether a process has no executable any more: it has ended, is ending or
// waits to be reaped. (Another user's process hides its executable; that is
// no end.)
bool process_has_ended(std::uint32_t pid) {
  std::error_code error;
  (void)fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  // Only a missing link counts as the end. A refused read gives a permission error instead, so a
  // live process of another user is not mistaken for an ended one.
  return error == std::errc::no_such_file_or_directory;
}

// The processes the server names for its clients.
std::vector<std::uint32_t> server_named_client_pids(Connection& connection) {
  // A client-id query that names no client (XCB_NONE) asks about every client.
  const xcb_res_client_id_spec_t spec{XCB_NONE, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  // The null error pointer makes a failed request come back as a null reply, which is answered
  // with an empty list. XcbPtr owns the reply, and the iterator below points into it.
  const XcbPtr<xcb_res_query_client_ids_reply_t> reply(xcb_res_query_client_ids_reply(
      connection.get(), xcb_res_query_client_ids(connection.get(), 1, &spec), nullptr));
  std::vector<std::uint32_t> pids;
  if (!reply) return pids;
  for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem > 0;
       xcb_res_client_id_value_next(&ids)) {
    if ((ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) == 0) continue;
    // The value is read through a pointer into the reply, so an entry without at least one 32-bit
    // word must be skipped first.
    if (xcb_res_client_id_value_value_length(ids.data) < 1) continue;
    pids.push_back(*xcb_res_client_id_value_value(ids.data));
  }
  return pids;
}

// The process that carries on the connection of a client whose process has
// ended. The server names the process that connected; a program that
// connects and then forks into the background (xclip does) leaves the
// connection to its child. That child holds a connection to this server
// that no other process the server names holds, and its pid is the first
// such after the ended one (pids are handed out in rising order).
std::optional<std::uint32_t> connection_heir(Connection& connection, std::uint32_t ended) {
  const Result<std::string> server = unix_peer_address(xcb_get_file_descriptor(connection.get()));
  if (!server) return std::nullopt;
  // Starts with the client sockets found for this server's address. The loop below strikes out
  // those held by processes the server names, which leaves the connections whose named process no
  // longer holds them.
  Result<std::unordered_set<std::uint64_t>> orphaned = unix_client_sockets(*server);
  if (!orphaned) return std::nullopt;
  for (const std::uint32_t pid : server_named_client_pids(connection)) {
    // An ending process holds the connection it shares with its child
    // until its files are closed.
    if (pid == ended) continue;
    for (const std::uint64_t inode : process_socket_inodes(static_cast<pid_t>(pid))) {
      orphaned->erase(inode);
    }
  }
  if (orphaned->empty()) return std::nullopt;
  std::vector<std::uint32_t> candidates = listed_process_ids();
  // Unsigned subtraction turns each pid into its distance after the ended one. With ended = 100,
  // pid 105 gives 5 and pid 90 gives 4294967286, so 105 is tried first and 90 comes late, as if it
  // had been handed out after a wrap.
  std::sort(candidates.begin(), candidates.end(), [ended](std::uint32_t a, std::uint32_t b) {
    return a - ended < b - ended;  // wraps around with the pids
  });
  for (const std::uint32_t pid : candidates) {
    if (pid == ended) continue;
    // A process whose sockets cannot be listed contributes no match, and the search goes on to the
    // next pid.
    const std::unordered_set<std::uint64_t> held = process_socket_inodes(static_cast<pid_t>(pid));
    const bool heir = std::any_of(held.begin(), held.end(),
                                  [&](std::uint64_t inode) { return orphaned->contains(inode); });
    if (heir) return pid;
  }
  return std::nullopt;
}

}  // namespace

AppRef app_for_path(const fs::path& path) {
  const std::string text = core::text::utf8_with_replacements(path.native());
  const std::string stem = path.stem().native();
  // The name falls back to the whole text when the path has no stem, as for "/", or when the stem
  // is not valid UTF-8. The path itself is kept with its original bytes, so it still opens the
  // file even where the text has replacement characters.
  const bool usable_stem = !stem.empty() && core::text::is_valid_utf8(stem);
  return {text, usable_stem ? stem : text, path, core::db::Platform::Linux};
}

std::optional<fs::path> process_executable(std::uint32_t pid) {
  // Zero is never a user process on Linux, so it is treated as "unknown" and does not reach /proc.
  if (pid == 0) return std::nullopt;
  std::error_code error;
  fs::path executable = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  if (error || executable.empty()) return std::nullopt;
  return executable;
}

std::optional<std::uint32_t> client_process_id(Connection& connection, xcb_window_t window) {
  // Naming a window in the spec restricts the query to the client that created it; the X-Resource
  // extension accepts any resource id of the client here.
  const xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  const XcbPtr<xcb_res_query_client_ids_reply_t> reply(xcb_res_query_client_ids_reply(
      connection.get(), xcb_res_query_client_ids(connection.get(), 1, &spec), nullptr));
  if (!reply) return std::nullopt;
  for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem > 0;
       xcb_res_client_id_value_next(&ids)) {
    if ((ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) == 0) continue;
    if (xcb_res_client_id_value_value_length(ids.data) < 1) continue;
    return *xcb_res_client_id_value_value(ids.data);
  }
  return std::nullopt;
}

std::optional<std::uint32_t> window_process_id(Connection& connection, xcb_window_t window) {
  // The property is written by the client itself and may be absent or zero. In both cases the
  // server's own record decides.
  if (auto pid = first_cardinal(connection, window, "_NET_WM_PID"); pid && *pid != 0) return pid;
  return client_process_id(connection, window);
}

std::optional<AppRef> foreground_app(Connection& connection) {
  const std::optional<std::uint32_t> active =
      first_cardinal(connection, connection.root(), "_NET_ACTIVE_WINDOW");
  if (!active || *active == XCB_WINDOW_NONE) return std::nullopt;
  return app_of_window(connection, *active);
}

std::optional<AppRef> source_app_for_path(Connection& connection,
                                          const std::optional<std::string>& path) {
  if (path) return app_for_path(*path);
  return foreground_app(connection);
}

std::optional<std::string> clipboard_owner_path(Connection& connection) {
  const xcb_atom_t clipboard = connection.atom("CLIPBOARD");
  const XcbPtr<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      connection.get(), xcb_get_selection_owner(connection.get(), clipboard), nullptr));
  if (!owner || owner->owner == XCB_WINDOW_NONE) return std::nullopt;
  // The clipboard's owner window is usually a hidden helper without
  // _NET_WM_PID, so the client's process is asked of the server.
  const std::optional<std::uint32_t> client = client_process_id(connection, owner->owner);
  if (!client) return std::nullopt;
  std::optional<fs::path> executable = process_executable(*client);
  // The heir is sought only after the executable link is found missing. When the link exists but
  // may not be read, the owner is still alive and the answer stays empty, rather than naming some
  // other process.
  if (!executable && process_has_ended(*client)) {
    if (const std::optional<std::uint32_t> heir = connection_heir(connection, *client)) {
      executable = process_executable(*heir);
    }
  }
  if (!executable) return std::nullopt;
  return core::text::utf8_with_replacements(executable->native());
}

std::vector<AppRef> running_apps(Connection& connection) {
  std::vector<AppRef> apps;
  const std::optional<Property> clients =
      connection.read_property(connection.root(), connection.atom("_NET_CLIENT_LIST"));
  if (!clients) return apps;
  for (const std::uint32_t window : clients->items32()) {
    // The title is checked first, which saves the process lookups for windows that are left out
    // anyway.
    if (!has_title(connection, window)) continue;
    std::optional<AppRef> app = app_of_window(connection, window);
    if (!app) continue;
    std::error_code error;
    // Resolving symbolic links gives one program reached by two paths the same id, so the check
    // below lists it once. When the path cannot be resolved, for instance because the file was
    // removed, the entry from the process link is kept.
    const fs::path canonical = fs::canonical(app->path, error);
    if (!error) app = app_for_path(canonical);
    const bool seen = std::any_of(apps.begin(), apps.end(),
                                  [&](const AppRef& known) { return known.id == app->id; });
    if (!seen) apps.push_back(std::move(*app));
  }
  return apps;
}

Result<AppRef> app_for_executable(std::string_view path) {
  const fs::path picked{std::string(path)};
  std::error_code error;
  const fs::file_status status = fs::status(picked, error);
  if (error || !fs::exists(status)) return fail("app path does not exist");
  // status follows symbolic links, so a link to an executable passes. The regular-file test comes
  // along with the access test because directories usually have execute permission too.
  if (!fs::is_regular_file(status) || ::access(picked.c_str(), X_OK) != 0) {
    return fail("please choose an executable");
  }
  // The canonical path makes a picked link and its target yield the same AppRef, in line with the
  // ids running_apps produces.
  const fs::path canonical = fs::canonical(picked, error);
  if (error) return fail("app path cannot be resolved");
  return app_for_path(canonical);
}

std::optional<AppRef> app_for_id(std::string_view id) {
  const fs::path path{std::string(id)};
  std::error_code error;
  if (!path.is_absolute() || !fs::is_regular_file(path, error)) return std::nullopt;
  AppRef app = app_for_path(path);
  // app_for_path derives the id from the path and may replace bytes that are not UTF-8. Putting
  // the given id back keeps it equal to what the caller looked up.
  app.id = std::string(id);
  return app;
}

bool is_process_running(std::string_view executable_name) {
  std::error_code error;
  for (fs::directory_iterator entry("/proc", error), end; !error && entry != end;
       entry.increment(error)) {
    if (!proc_entry_pid(entry->path().filename().native())) continue;
    std::error_code link_error;
    const fs::path executable = fs::read_symlink(entry->path() / "exe", link_error);
    std::string name;
    if (!link_error) {
      name = core::fs::path_utf8(executable.filename());
    } else {
      // Processes of other users hide their executable; the kernel's short
      // command name still tells.
      std::ifstream comm(entry->path() / "comm");
      std::getline(comm, name);
    }
    // The flag tells the matcher which kind of name it has: true means the name came from comm and
    // may have been cut.
    if (process_name_matches(name, link_error.operator bool(), executable_name)) return true;
  }
  return false;
}

}  // namespace sv::os::x11
