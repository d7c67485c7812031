#include "core/fs/private_dir.h"

#include <sodium.h>

#include <system_error>

#include <fmt/format.h>

#include "core/fs/fd.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"

namespace sv::core::fs {

namespace {
constexpr std::string_view kNameAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameAttempts = 16;
}  // namespace

std::string random_name(std::string_view prefix) {
  // Prepares the random source once.
  static const int sodium_ready = sodium_init();
  (void)sodium_ready;
  std::string name(prefix);
  for (int i = 0; i < 6; ++i) {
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
    if (*created) return PrivateDir(std::move(path), log_target);
  }
  return fail("no free temporary name");
}

PrivateDir::PrivateDir(PrivateDir&& other) noexcept
    : path_(std::exchange(other.path_, {})), log_target_(other.log_target_) {}

PrivateDir& PrivateDir::operator=(PrivateDir&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
    log_target_ = other.log_target_;
  }
  return *this;
}

PrivateDir::~PrivateDir() { remove(); }

void PrivateDir::remove() {
  if (path_.empty()) return;
  std::error_code ec;
  // remove_all removes links themselves and never follows them.
  std::filesystem::remove_all(path_, ec);
  if (ec) {
    log::warn(log_target_, "failed to remove temporary folder {}: {}", path_utf8(path_),
              ec.message());
  }
  path_.clear();
}

}  // namespace sv::core::fs
