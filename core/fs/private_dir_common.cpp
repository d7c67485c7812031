/*
 * Makes, recognises and deletes temporary folders named by a prefix and random characters.
 * PrivateDir::create draws names until the platform's exclusive creation accepts one, and the
 * handle it returns deletes the folder through remove_tree_retrying. An empty path_ marks a handle
 * that owns nothing, which keeps moves, release and the destructor from deleting a folder they no
 * longer hold. Folders that outlived their process are found by the form of their name, so
 * random_name and is_private_dir_name must share one alphabet and one length.
 */
#include "core/fs/private_dir.h"

#include <sodium.h>

#include <chrono>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/fs/fd.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"

namespace sv::core::fs {

namespace {
constexpr std::string_view kNameAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameAttempts = 16;
// Six of 62 characters give about 57 billion names, fewer where case is ignored. After a change,
// folders left under the old length are no longer recognised as stale.
constexpr std::size_t kRandomChars = 6;
#ifdef _WIN32
// Six attempts have five waits between them: 25 + 50 + 100 + 200 + 400 = 775 ms.
constexpr int kRemoveAttempts = 6;  // about 0.8 s of waiting in all
#else
constexpr int kRemoveAttempts = 1;
#endif
}  // namespace

std::string random_name(std::string_view prefix) {
  // Prepares the random source once.
  static const int sodium_ready = sodium_init();
  (void)sodium_ready;
  std::string name(prefix);
  for (std::size_t i = 0; i < kRandomChars; ++i) {
    // randombytes_uniform picks each index with equal chance, which a plain remainder by 62 would
    // not.
    name += kNameAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kNameAlphabet.size()))];
  }
  return name;
}

Result<PrivateDir> PrivateDir::create(const std::filesystem::path& parent, std::string_view prefix,
                                      std::string_view log_target) {
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec) {
    return fail(Error(ec.message()).context(fmt::format("failed to create {}", path_utf8(parent))));
  }
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::filesystem::path path = parent / random_name(prefix);
    // Created exclusively, so a name taken meanwhile is never shared.
    auto created = detail::create_private_directory(path);
    if (!created) {
      return fail(
          std::move(created).error().context(fmt::format("failed to create {}", path_utf8(path))));
    }
    // Only a taken name leads to another draw; other failures have returned above. The handle
    // keeps log_target as a view, so its text must outlive the handle.
    if (*created) return PrivateDir(std::move(path), log_target);
  }
  return fail("no free temporary name");
}

std::error_code remove_tree_retrying(const std::filesystem::path& path) {
  // Windows deletes no file that is still open, and a file just closed may
  // still be held for a moment by a scanner or the search indexer, so there
  // a failed removal is tried again a few times.
  std::chrono::milliseconds wait{25};
  for (int attempt = 0;; ++attempt) {
    std::error_code ec;
    // remove_all removes links themselves and never follows them.
    std::filesystem::remove_all(path, ec);
    // The last attempt returns its error without another wait.
    if (!ec || attempt == kRemoveAttempts - 1) return ec;
    std::this_thread::sleep_for(wait);
    wait *= 2;
  }
}

bool is_private_dir_name(std::string_view name, std::string_view prefix) {
  // With the prefix ".tmp", ".tmpAb12Cd" passes, while ".tmpAb12C" is too short and ".tmp-b12Cd"
  // has a character outside the alphabet.
  if (name.size() != prefix.size() + kRandomChars || !name.starts_with(prefix)) return false;
  return name.substr(prefix.size()).find_first_not_of(kNameAlphabet) == std::string_view::npos;
}

std::uint64_t remove_stale_private_dirs(
    const std::filesystem::path& parent, std::string_view prefix, std::string_view log_target,
    const std::function<bool(const std::filesystem::path&)>& in_use) {
  std::uint64_t removed = 0;
  std::error_code ec;
  std::filesystem::directory_iterator it(parent, ec);
  // A parent that cannot be opened gives 0, and an error on the way ends the sweep with the count
  // so far.
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    // is_directory follows links, so a link to a folder has to be ruled out separately.
    if (!it->is_directory(type_ec) || it->is_symlink(type_ec)) continue;
    if (!is_private_dir_name(path_utf8(it->path().filename()), prefix)) continue;
    if (in_use && in_use(it->path())) continue;
    if (const std::error_code failed = remove_tree_retrying(it->path())) {
      log::warn(log_target, "failed to remove stale temporary folder {}: {}", path_utf8(it->path()),
                failed.message());
      continue;
    }
    ++removed;
  }
  return removed;
}

// A moved-from path has no specified value, so the exchange empties it explicitly; otherwise both
// handles might remove the folder.
PrivateDir::PrivateDir(PrivateDir&& other) noexcept
    : path_(std::exchange(other.path_, {})), log_target_(other.log_target_) {}

PrivateDir& PrivateDir::operator=(PrivateDir&& other) noexcept {
  if (this != &other) {
    // The folder held so far goes first. Without the self-check, assigning a handle to itself
    // would delete its own folder.
    remove();
    path_ = std::exchange(other.path_, {});
    log_target_ = other.log_target_;
  }
  return *this;
}

PrivateDir::~PrivateDir() { remove(); }

void PrivateDir::remove() {
  if (path_.empty()) return;
  std::error_code ec = remove_tree_retrying(path_);
  if (ec) {
    log::warn(log_target_, "failed to remove temporary folder {}: {}", path_utf8(path_),
              ec.message());
  }
  // Cleared after a failure too: the handle gives up the folder and does not try again.
  path_.clear();
}

}  // namespace sv::core::fs
