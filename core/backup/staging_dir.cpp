/*
 * Creates a working folder with a random name and deletes it together with the object that owns
 * it. An empty path means that the object owns nothing: moving empties the source, so a folder has
 * one owner and is removed once.
 */
#include "core/backup/staging_dir.h"

#include <sodium.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "core/fs/fd.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/log/targets.h"

namespace sv::core::backup {

namespace {
// With 62 characters, six positions give about 57 billion names.
constexpr std::string_view kNameAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameAttempts = 16;
}  // namespace

std::string random_temporary_name() {
  // Prepares the random source once.
  static const int sodium_ready = sodium_init();
  (void)sodium_ready;
  // The result has ten characters: the prefix and six drawn uniformly from the alphabet.
  std::string name = ".tmp";
  for (int i = 0; i < 6; ++i) {
    name += kNameAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kNameAlphabet.size()))];
  }
  return name;
}

Result<StagingDir> StagingDir::create(const std::filesystem::path& parent) {
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec)
    return fail(Error(ec.message())
                    .context(fmt::format("failed to create {}", core::fs::path_utf8(parent))));
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::filesystem::path path = parent / random_temporary_name();
    // mkdir creates it exclusively, so a name taken meanwhile is never shared.
    if (::mkdir(path.c_str(), 0700) == 0) return StagingDir(std::move(path));
    // Only a taken name is worth another attempt; an error such as a missing permission would come
    // back with each name.
    if (errno != EEXIST) return fail(core::fs::errno_text());
  }
  return fail("no free temporary name");
}

StagingDir::StagingDir(StagingDir&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

StagingDir& StagingDir::operator=(StagingDir&& other) noexcept {
  // Without this test, a move onto itself would delete the folder it is meant to keep.
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

StagingDir::~StagingDir() { remove(); }

// Runs in the destructor, so a failure is logged rather than reported. The path is cleared either
// way, which makes a second call do nothing.
void StagingDir::remove() {
  if (path_.empty()) return;
  std::error_code ec;
  // remove_all removes links themselves and never follows them.
  std::filesystem::remove_all(path_, ec);
  if (ec) {
    log::warn(log::target::kBackup, "failed to remove temporary folder {}: {}",
              core::fs::path_utf8(path_), ec.message());
  }
  path_.clear();
}

}  // namespace sv::core::backup
