#include "core/extensions/operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "core/fs/fd.h"
#include "core/fs/guarded_read.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/ocr/service.h"
#include "core/readable_export/temp_files.h"
#include "core/root/core_root.h"
#include "core/wetype/service.h"

namespace sv::core::extensions {
namespace {

namespace stdfs = std::filesystem;
using root::CoreRoot;

std::string file_error(std::string_view what, const stdfs::path& path, const std::error_code& ec) {
  return fmt::format("failed to {} {}: {}", what, fs::path_utf8(path), ec.message());
}

Result<void> create_folder(const stdfs::path& dir) {
  std::error_code ec;
  stdfs::create_directories(dir, ec);
  if (ec) return fail(file_error("create", dir, ec));
  return {};
}

// Removes a folder with everything in it; one that is not there is no error.
Result<void> remove_folder(const stdfs::path& dir) {
  std::error_code ec;
  stdfs::remove_all(dir, ec);
  if (ec) return fail(file_error("remove", dir, ec));
  return {};
}

// What a staged file must begin with to be a program this system can start:
// an ELF executable or a script with its interpreter line; on Windows a
// Windows executable.
#ifdef _WIN32
constexpr std::string_view kProgramMagics[] = {"MZ"};
#else
constexpr std::string_view kProgramMagics[] = {
    "\x7f"
    "ELF",
    "#!"};
#endif

// Reads the first bytes and goes back to the start.
bool starts_like_a_program(int fd) {
  char head[4] = {};
  const auto got = ::read(fd, head, sizeof head);
  if (got <= 0 || ::lseek(fd, 0, SEEK_SET) != 0) return false;
  const std::string_view start(head, static_cast<std::size_t>(got));
  return std::any_of(std::begin(kProgramMagics), std::end(kProgramMagics),
                     [&](std::string_view magic) { return start.starts_with(magic); });
}

// The staged executable, opened without waiting (a FIFO in its place does
// not hold the installation up) and checked on the opened file: a regular,
// non-empty file of at most kMaxExtensionBytes that starts like a program.
Result<fs::UniqueFd> open_staged_file(const stdfs::path& staged) {
  auto opened = fs::detail::open_regular_file(staged);
  if (!opened) return fail("staged extension is not a file");
  if (opened->size == 0) return fail("staged extension is empty");
  if (opened->size > kMaxExtensionBytes) {
    return fail(fmt::format("staged extension is larger than {} MiB", kMaxExtensionBytes >> 20));
  }
  if (!starts_like_a_program(opened->fd.get())) {
    return fail("staged extension is not an executable");
  }
  return std::move(opened->fd);
}

// A step after the installation took effect: its failure leaves a stray file
// or folder, not a broken installation, so it is logged and the installation
// still reports success.
void clean_up(const Result<void>& step) {
  if (!step) {
    log::warn(log::target::kExtensions, "extension installed, but clean-up failed: {}",
              step.error().full());
  }
}

Result<void> remove_file(const stdfs::path& file) {
  std::error_code ec;
  stdfs::remove(file, ec);
  if (ec) return fail(file_error("remove", file, ec));
  return {};
}

// Copies the staged file's bytes to `target` with mode 0755 (on POSIX): they go to a
// new temporary file in the same folder, are flushed to disk, and only the
// rename gives them the executable's name.
Result<void> place_executable(int staged, const stdfs::path& target) {
  SV_TRY(auto temp, readable_export::create_unique_file(target.parent_path(), ".tmp"));
  fs::UniqueFd out(temp.fd);
  const auto give_up = [&temp](std::string message) -> Result<void> {
    std::error_code ignored;
    stdfs::remove(temp.path, ignored);
    return fail(std::move(message));
  };
  std::string buffer(std::size_t{1} << 16, '\0');
  std::uint64_t copied = 0;
  for (;;) {
    const ssize_t got = ::read(staged, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return give_up("failed to read the staged extension: " + fs::errno_text());
    if (got == 0) break;
    // The file may grow after it was checked.
    copied += static_cast<std::uint64_t>(got);
    if (copied > kMaxExtensionBytes) {
      return give_up(
          fmt::format("staged extension is larger than {} MiB", kMaxExtensionBytes >> 20));
    }
    if (auto written = fs::write_all(out.get(), {buffer.data(), static_cast<std::size_t>(got)});
        !written) {
      return give_up(
          file_error("write", temp.path, std::error_code(errno, std::generic_category())));
    }
  }
#ifndef _WIN32
  // A Windows program needs no mode to be started.
  if (::fchmod(out.get(), 0755) != 0) {
    return give_up(file_error("write", temp.path, std::error_code(errno, std::generic_category())));
  }
#endif
  if (!fs::sync_fd(out.get()) || !out.close()) {
    return give_up(file_error("write", temp.path, std::error_code(errno, std::generic_category())));
  }
  std::error_code ec;
  stdfs::rename(temp.path, target, ec);
  if (ec) return give_up(file_error("rename", temp.path, ec));
  return {};
}

// Runs `work` on the blocking pool inside the frame that every operation
// shares: the extension operation lock; for the text-recognition family the
// probe lock and a pause of recognition; for the WeType companion its stop.
// Afterwards, also after a failure, recognition resumes with a fresh probe,
// ExtensionsChanged is posted and the extension's work starts again.
asio::awaitable<Result<void>> in_operation_frame(std::shared_ptr<CoreRoot> root, std::string id,
                                                 std::function<Result<void>()> work) {
  const bool ocr_family = is_ocr_family_id(id);
  const bool wetype = id == kWeTypeExtensionId;
  auto operation_guard = co_await root->extension_operation_lock.lock();
  std::optional<runtime::AsyncMutex::Guard> probe_guard;
  ocr::OcrPause pause;
  if (ocr_family) {
    auto guard = co_await root->ocr.probe_lock.lock();
    probe_guard.emplace(std::move(guard));
    pause = co_await ocr::ocr_pause(*root);
  }
  if (wetype) co_await wetype::wetype_stop(*root);

  Result<void> result = co_await root->runtime.spawn_blocking(std::move(work));

  if (ocr_family) {
    ocr::ocr_forget_probe(*root);
    pause.release();
  }
  root::emit_core_event(*root, root::core_event::ExtensionsChanged{});
  if (ocr_family) ocr::ocr_session_start(*root);
  if (wetype) co_await wetype::wetype_ensure_started(*root);
  co_return result;
}

}  // namespace

Result<void> install_extension_files(ExtensionRegistry& registry, std::string_view id,
                                     std::string_view version, const stdfs::path& staged,
                                     std::uint32_t protocol) {
  SV_TRY(supported_protocol_version(id));
  // Only a semantic version, which cannot leave the extension's folder,
  // becomes a folder name.
  SV_TRY(extension_version_check(version));
  SV_TRY(auto staged_file, open_staged_file(staged));

  const stdfs::path extension_dir = registry.dir() / std::string(id);
  const stdfs::path version_dir = extension_dir / std::string(version);
  SV_TRY(create_folder(version_dir));
  SV_TRY(place_executable(staged_file.get(), version_dir / *extension_exe_file_name(id)));
  staged_file.reset();
  SV_TRY(create_folder(extension_dir / "state"));

  InstalledMap installed = registry.installed_map();
  std::optional<InstalledExtension> previous;
  if (const auto found = installed.find(std::string(id)); found != installed.end()) {
    previous = found->second;
  }
  installed[std::string(id)] =
      InstalledExtension{std::string(version), protocol, previous ? previous->enabled : true};
  std::vector<std::string> dropped_engines;
  if (is_ocr_engine_id(id)) {
    std::erase_if(installed, [&](const auto& entry) {
      if (entry.first == id || !is_ocr_engine_id(entry.first)) return false;
      dropped_engines.push_back(entry.first);
      return true;
    });
  }
  SV_TRY(write_installed_extensions(registry, std::move(installed)));

  // Installed from here on; what follows only tidies up.
  for (const std::string& engine : dropped_engines)
    clean_up(remove_folder(registry.dir() / engine));
  clean_up(remove_file(staged));
  if (previous && previous->version != version && extension_version_check(previous->version)) {
    clean_up(remove_folder(extension_dir / previous->version));
  }
  return {};
}

asio::awaitable<Result<void>> install_extension(std::shared_ptr<CoreRoot> root, std::string id,
                                                std::string version, stdfs::path staged,
                                                std::uint32_t protocol) {
  SV_CO_TRY(supported_protocol_version(id));
  SV_CO_TRY(extension_version_check(version));
  CoreRoot& core = *root;
  std::function<Result<void>()> work = [&core, id, version = std::move(version),
                                        staged = std::move(staged), protocol] {
    return install_extension_files(core.extensions, id, version, staged, protocol);
  };
  co_return co_await in_operation_frame(std::move(root), std::move(id), std::move(work));
}

asio::awaitable<Result<void>> set_extension_enabled(std::shared_ptr<CoreRoot> root, std::string id,
                                                    bool enabled) {
  SV_CO_TRY(supported_protocol_version(id));
  CoreRoot& core = *root;
  std::function<Result<void>()> work = [&core, id, enabled]() -> Result<void> {
    InstalledMap installed = core.extensions.installed_map();
    const auto entry = installed.find(id);
    if (entry == installed.end()) return fail("extension is not installed: " + id);
    entry->second.enabled = enabled;
    return write_installed_extensions(core.extensions, std::move(installed));
  };
  co_return co_await in_operation_frame(std::move(root), std::move(id), std::move(work));
}

asio::awaitable<Result<void>> uninstall_extension(std::shared_ptr<CoreRoot> root, std::string id) {
  CoreRoot& core = *root;
  std::function<Result<void>()> work = [&core, id]() -> Result<void> {
    SV_TRY(supported_protocol_version(id));
    InstalledMap installed = core.extensions.installed_map();
    installed.erase(id);
    SV_TRY(write_installed_extensions(core.extensions, std::move(installed)));
    // With the folder go every version, the "state" folder and, for the
    // companion, its device cache file.
    SV_TRY(remove_folder(core.extensions.dir() / id));
    if (id == kWeTypeExtensionId) {
      wetype::wetype_reset(core.wetype);
      root::emit_core_event(core, root::core_event::WeTypeChanged{});
    }
    return {};
  };
  co_return co_await in_operation_frame(std::move(root), std::move(id), std::move(work));
}

}  // namespace sv::core::extensions
