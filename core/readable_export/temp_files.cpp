/*
 * Creates files and folders under random names, letting the system call itself refuse a name that
 * is taken; a separate check could be outdated by the time of creation. Both creators share one
 * retry loop and differ in the call they pass to it.
 */
#include "core/readable_export/temp_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <direct.h>
#endif

#include <cerrno>
#include <optional>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "core/fs/fd.h"
#include "core/fs/path_text.h"

namespace sv::core::readable_export {

namespace {

// Six characters out of 62 give about 56.8 billion names, so repeated clashes are unlikely; the
// limit keeps the loop finite.
constexpr int kNameAttempts = 64;

// Runs `create(path)` (0 or an errno value) on new names until one is free.
template <class Create>
Result<std::filesystem::path> create_with_unique_name(const std::filesystem::path& parent,
                                                      std::string_view prefix, Create create) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const auto path = parent / (std::string(prefix) + random_name_suffix());
    const int error = create(path);
    if (error == 0) return path;
    // A taken name is the one error that new characters can cure; others end the loop at once.
    if (error != EEXIST) {
      return fail(fmt::format("{}: {}", core::fs::path_utf8(path), core::fs::errno_text(error)));
    }
  }
  return fail("too many temporary files exist");
}

}  // namespace

std::string random_name_suffix() {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Not thread_local: see core/runtime/runtime.h.
  std::random_device device;
  // The upper bound is inclusive, hence the minus one.
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string suffix(6, ' ');
  for (char& c : suffix) c = kAlphabet[pick(device)];
  return suffix;
}

Result<std::filesystem::path> create_unique_directory(const std::filesystem::path& parent,
                                                      std::string_view prefix, unsigned mode) {
  return create_with_unique_name(parent, prefix, [mode](const std::filesystem::path& path) {
#ifdef _WIN32
    (void)mode;  // a new folder takes its parent's access list
    return ::_wmkdir(path.c_str()) == 0 ? 0 : errno;
#else
    return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
#endif
  });
}

Result<UniqueFile> create_unique_file(const std::filesystem::path& parent,
                                      std::string_view prefix) {
  int fd = -1;
  auto open_file = [&fd](const std::filesystem::path& p) {
    // O_EXCL with O_CREAT makes an existing name fail with EEXIST instead of opening that file.
    fd = core::fs::open_fd(p, O_WRONLY | O_CREAT | O_EXCL, 0666);
    return fd >= 0 ? 0 : errno;
  };
  // On failure no descriptor is left open, since each attempt failed to get one.
  SV_TRY(auto path, create_with_unique_name(parent, prefix, open_file));
  return UniqueFile{std::move(path), fd};
}

DirectoryRemover::~DirectoryRemover() {
  // keep() empties the path, which is the sign to leave the folder alone.
  if (dir_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

}  // namespace sv::core::readable_export
