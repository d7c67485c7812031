/*
 * Adapts the X11 queries to the core's interface, mostly by converting an AppRef to AppInfo.
 * Queries that need the display go through with_connection, which opens the shared connection
 * lazily and lets one query use it at a time; path and process lookups bypass it. Links and other
 * targets meet in start_opener after their separate checks, and the sound output is built at the
 * first sound.
 */
#include "os/x11/host_services.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "core/log/log.h"
#include "os/apps.h"
#include "os/open_link.h"
#include "os/process.h"
#include "os/x11/file_icon.h"
#include "os/x11/host.h"
#include "os/x11/pulse_sound.h"

namespace sv::os::x11 {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLinksTarget = "skelvoran_os::dialogs";

}  // namespace

std::optional<fs::path> find_in_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  // The fallback applies only when PATH is unset. A PATH that is set but empty has no folders, so
  // nothing is found.
  std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!folders.empty()) {
    // Both minimums cover the last folder, where no colon follows. "/a::/b" yields "/a", an empty
    // entry and "/b"; the last step removes 2 characters, not 3, and the loop ends.
    const std::size_t end = std::min(folders.find(':'), folders.size());
    const std::string_view folder = folders.substr(0, end);
    folders.remove_prefix(std::min(end + 1, folders.size()));
    // An empty entry traditionally means the current directory; it is skipped here, so the result
    // does not depend on where the program was started.
    if (folder.empty()) continue;
    fs::path candidate = fs::path(folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

X11HostServices::X11HostServices(std::string display) : display_(std::move(display)) {}

template <class T, class Query>
T X11HostServices::with_connection(T fallback, Query query) {
  // The lock is held until the query returns, because the connection is shared. The mutex is not
  // recursive, so a query must not call another method that uses with_connection.
  std::lock_guard lock(mutex_);
  // A break is noticed at the start of a call. A query during which the connection breaks gives
  // its own answer, and the next call reconnects.
  if (!connection_ || connection_->broken()) {
    auto opened = Connection::open(display_);
    if (!opened) return fallback;
    connection_ = std::move(*opened);
  }
  return query(*connection_);
}

std::optional<core::root::AppInfo> X11HostServices::foreground_app() {
  return with_connection(std::optional<core::root::AppInfo>(),
                         [](Connection& c) { return app_info(x11::foreground_app(c)); });
}

std::optional<core::root::AppInfo> X11HostServices::source_app_for_path(
    const std::optional<fs::path>& path) {
  // A known executable needs no display.
  if (path) return app_info(app_for_path(*path));
  return foreground_app();
}

std::optional<fs::path> X11HostServices::clipboard_owner_path() {
  return with_connection(std::optional<fs::path>(), [](Connection& c) -> std::optional<fs::path> {
    std::optional<std::string> owner = x11::clipboard_owner_path(c);
    if (!owner) return std::nullopt;
    return fs::path(*owner);
  });
}

bool X11HostServices::is_process_running(std::string_view executable_name) {
  return x11::is_process_running(executable_name);
}

std::vector<core::root::AppInfo> X11HostServices::running_apps() {
  return with_connection(std::vector<core::root::AppInfo>(), [](Connection& c) {
    std::vector<core::root::AppInfo> apps;
    for (AppRef& app : x11::running_apps(c)) apps.push_back(app_info(std::move(app)));
    return apps;
  });
}

Result<core::root::AppInfo> X11HostServices::app_for_executable(std::string_view path) {
  SV_TRY(AppRef app, x11::app_for_executable(path));
  return app_info(std::move(app));
}

std::optional<core::root::AppInfo> X11HostServices::app_for_id(std::string_view id) {
  return app_info(x11::app_for_id(id));
}

std::optional<std::string> X11HostServices::app_icon_png(const fs::path& path) {
  return x11::app_icon_png(path.native());
}

namespace {

// Starts xdg-open with the target as its one argument, without waiting.
Result<void> start_opener(std::string_view target) {
  const std::optional<fs::path> opener = find_in_path("xdg-open");
  if (!opener) return fail("xdg-open was not found");
  // The target is one element of the argument list, so spaces and quotes in it do not split it.
  Result<ChildProcess> child = spawn_process(*opener, {std::string(target)});
  if (!child) return fail(std::move(child).error().context("failed to start xdg-open"));
  // Reaped in the background: xdg-open may stay until the opener it starts
  // has ended.
  std::thread([pid = static_cast<pid_t>(child->pid())] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace

Result<void> X11HostServices::open_with_platform(std::string_view target) {
  if (target.empty()) return fail("nothing to open");
  // Links take the other way in, open_link, where link_for_opening decides what is accepted.
  if (target.front() == '-') return fail("cannot open a target that begins with '-'");
  return start_opener(target);
}

Result<void> open_link(std::string_view text) {
  Result<std::string> link = link_for_opening(text);
  if (!link) {
    core::log::warn(kLinksTarget, "refused to open a link: {}", link.error().full());
    return fail(std::move(link).error().context("the link was not opened"));
  }
  return start_opener(*link);
}

void X11HostServices::play_copy_sound(core::settings::CopySoundTone tone, std::uint8_t volume) {
  // Two first calls at the same time still build one CopySound; the later one waits until sound_
  // is set.
  std::call_once(sound_once_, [this] {
    sound_ = std::make_unique<CopySound>(std::make_shared<PulseSoundOutput>());
  });
  // The cast carries the number over, so both enumerations must keep their tones in the same order
  // with the same values.
  sound_->play(static_cast<CopyTone>(tone), volume);
}

}  // namespace sv::os::x11
