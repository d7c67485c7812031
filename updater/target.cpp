/*
 * Turns the install kind into what the rest of the updater asks of it: manifest keys, a debug
 * text, equality, and whether the place where the program lives can be written. It also brings
 * installation directories to a comparable form and parses the configured endpoints. The functions
 * share no state. Only the probe touches the disk, through a helper that creates and removes one
 * file and reports the system's error.
 */
#include "updater/target.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/fs/path_text.h"
#include "core/fs/private_dir.h"
#include "core/json/render.h"
#include "core/log/log.h"
#include "core/log/targets.h"

namespace sv::updater {
namespace {

// The components of a path without the empty one that a trailing separator
// leaves.
std::vector<std::filesystem::path> components(const std::filesystem::path& path) {
  // Iterating a path already merges repeated separators, so "/Applications//X.app/" gives "/",
  // "Applications", "X.app" and a last empty part, which is skipped.
  std::vector<std::filesystem::path> out;
  for (const auto& part : path) {
    if (!part.empty()) out.push_back(part);
  }
  return out;
}

// Call it directly after the failed system call: it reads the thread's last error, which a later
// call may overwrite. For the same reason the code is taken before the path is turned into text.
Error file_error(std::string doing, const std::filesystem::path& file) {
#ifdef _WIN32
  const std::error_code code(static_cast<int>(::GetLastError()), std::system_category());
#else
  const std::error_code code(errno, std::generic_category());
#endif
  return io_error(code, std::move(doing) + " " + core::fs::path_utf8(file));
}

// Creates the file exclusively, removes it by its path, then closes it.
Result<void> create_and_remove(const std::filesystem::path& file) {
#ifdef _WIN32
  // CREATE_NEW fails when the name exists, so a file that was already there is never touched.
  // FILE_SHARE_DELETE is what lets the deletion below succeed while this handle is still open.
  const HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(file_error("failed to create", file));
  const bool removed = ::DeleteFileW(file.c_str()) != 0;
  // The error is captured before the handle is closed, since closing may change the last error.
  Error removal = removed ? Error("") : file_error("failed to remove", file);
  ::CloseHandle(handle);
#else
  // O_EXCL together with O_CREAT fails when the name exists, so the unlink below can only be
  // reached for a file created here.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(file_error("failed to create", file));
  const bool removed = ::unlink(file.c_str()) == 0;
  // As on Windows, errno is read before the descriptor is closed.
  Error removal = removed ? Error("") : file_error("failed to remove", file);
  ::close(fd);
#endif
  if (!removed) return fail(std::move(removal));
  return {};
}

}  // namespace

bool operator==(const InstallKind& a, const InstallKind& b) {
  if (a.variant != b.variant) return false;
  // The bundle takes part only for MacApp; for the other variants a leftover path does not make
  // two kinds differ.
  return a.variant != InstallKind::Variant::MacApp || components(a.bundle) == components(b.bundle);
}

std::string debug_text(const InstallKind& kind) {
  switch (kind.variant) {
    case InstallKind::Variant::Nsis:
      return "Nsis";
    case InstallKind::Variant::Portable:
      return "Portable";
    case InstallKind::Variant::MacApp:
      // The doubled braces print as single ones, and the JSON rendering adds the quotes around the
      // path and escapes what needs it.
      return fmt::format("MacApp {{ bundle: {} }}",
                         core::json::render_text(core::fs::path_utf8(kind.bundle)));
    case InstallKind::Variant::Unmanaged:
      break;
  }
  return "Unmanaged";
}

std::vector<std::string> update_target_keys(const InstallKind& kind) {
  switch (kind.variant) {
    case InstallKind::Variant::Nsis:
      return {fmt::format("windows-{}-nsis", kArchitecture),
              fmt::format("windows-{}", kArchitecture)};
    case InstallKind::Variant::Portable:
      // No general key follows here: "windows-x86_64" is one that Nsis accepts, and its package is
      // an installer where Portable needs a ZIP.
      return {fmt::format("windows-{}-portable", kArchitecture)};
    case InstallKind::Variant::MacApp:
      return {fmt::format("darwin-{}-app", kArchitecture), fmt::format("darwin-{}", kArchitecture)};
    case InstallKind::Variant::Unmanaged:
      break;
  }
  return {};
}

std::string platform_target_key() {
#ifdef _WIN32
  return fmt::format("windows-{}", kArchitecture);
#else
  return fmt::format("linux-{}", kArchitecture);
#endif
}

bool probe_update_dir_writable(const InstallKind& kind, const std::filesystem::path& executable) {
  if (kind.variant == InstallKind::Variant::Unmanaged) return false;
  const std::filesystem::path& program =
      kind.variant == InstallKind::Variant::MacApp ? kind.bundle : executable;
  // For the bundle "/Applications/X.app" this is "/Applications", the folder holding the bundle
  // and not the bundle itself. A bare "skelvoran.exe" has an empty parent and is refused before
  // the disk is touched.
  const std::filesystem::path directory = program.parent_path();
  if (directory.empty()) return false;
  if (auto probed =
          create_and_remove(directory / core::fs::random_name(".skelvoran-update-probe-"));
      !probed) {
    core::log::info(core::log::target::kUpdaterTarget, "silent update is unavailable in {}: {}",
                    core::fs::path_utf8(directory), probed.error().full());
    return false;
  }
  return true;
}

std::string normalize_install_path(const std::filesystem::path& directory) {
  // Bytes that are not UTF-8 read as replacement characters.
  std::string text;
  icu::UnicodeString::fromUTF8(core::fs::path_utf8(directory)).toUTF8String(text);
  while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.pop_back();
  // Trailing separators of both sorts are gone by now, so "C:/Program Files/Skelvoran//\" has lost
  // three characters. A path of separators alone ends up empty.
  std::replace(text.begin(), text.end(), '/', '\\');
  std::string lowered;
  // The root locale keeps the result independent of the user's language; under Turkish rules, for
  // instance, "I" would become a dotless letter and equal paths would differ.
  icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(lowered);
  return lowered;
}

Result<std::vector<Url>> parse_update_endpoints(const std::vector<std::string>& texts) {
  std::vector<Url> endpoints;
  for (const std::string& text : texts) {
    auto url = Url::parse(text);
    // The addresses parsed so far are dropped with the vector, so a caller never gets part of a
    // list. An empty list of texts succeeds with an empty list.
    if (!url) return fail(std::move(url.error()).context("invalid update endpoint"));
    endpoints.push_back(std::move(*url));
  }
  return endpoints;
}

UpdateEndpointsProvider update_endpoints_provider(const UpdaterConfig& config) {
  // The texts are copied into the function, so it may outlive `config`. Parsing happens at each
  // call, so a bad text shows up as a failed check and not while the updater is being built.
  return [texts = config.update_endpoints] { return parse_update_endpoints(texts); };
}

}  // namespace sv::updater
