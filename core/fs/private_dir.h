#pragma once

// A private working folder: a name prefix and six random letters and digits
// inside a given parent, created exclusively (a name that exists is never
// shared), readable by the user alone (mode 0700; on Windows an access list
// that names the user alone), and removed with everything in it when the
// handle goes away unless it was released. The
// backup code stages decrypted payloads in one inside the data directory;
// the updater downloads each package into one in the shared temporary
// folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/error.h"

namespace sv::core::fs {

class PrivateDir {
 public:
  // Creates the folder `prefix` + six random characters inside `parent`
  // (created first when missing). A failed removal later is logged under
  // `log_target`.
  [[nodiscard]] static Result<PrivateDir> create(const std::filesystem::path& parent,
                                                 std::string_view prefix,
                                                 std::string_view log_target);

  PrivateDir(PrivateDir&& other) noexcept;
  PrivateDir& operator=(PrivateDir&& other) noexcept;
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;
  ~PrivateDir();

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::filesystem::path operator/(const std::filesystem::path& name) const {
    return path_ / name;
  }
  // Hands the folder over (it was renamed into place, or someone else now
  // owns it): nothing is removed any more. Gives its path.
  std::filesystem::path release() { return std::exchange(path_, {}); }

 private:
  PrivateDir(std::filesystem::path path, std::string_view log_target)
      : path_(std::move(path)), log_target_(log_target) {}
  void remove();
  std::filesystem::path path_;
  std::string_view log_target_;
};

// `prefix` followed by six random letters and digits.
[[nodiscard]] std::string random_name(std::string_view prefix);

// Whether `name` is `prefix` followed by six letters and digits, the name of
// a private folder made with that prefix.
[[nodiscard]] bool is_private_dir_name(std::string_view name, std::string_view prefix);

// Removes a folder with everything in it; links are removed, never followed.
// On Windows a failure is tried again a few times, as a file closed just now
// may still be held for a moment.
[[nodiscard]] std::error_code remove_tree_retrying(const std::filesystem::path& path);

// Removes the private folders of `prefix` directly inside `parent` that a
// process ended early left behind, all but those `in_use` names; failures
// are logged under `log_target` and skipped. Gives how many went.
std::uint64_t remove_stale_private_dirs(
    const std::filesystem::path& parent, std::string_view prefix, std::string_view log_target,
    const std::function<bool(const std::filesystem::path&)>& in_use = {});

namespace detail {

// The platform's half (private_dir.cpp on POSIX, private_dir_win.cpp on
// Windows): creates the folder for the user alone (mode 0700; on Windows an
// access list that names the user alone). False when the name is taken;
// an error with the system's text otherwise.
[[nodiscard]] Result<bool> create_private_directory(const std::filesystem::path& path);

}  // namespace detail

}  // namespace sv::core::fs
