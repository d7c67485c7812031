#pragma once

// Start at log-on on a Linux desktop: an XDG autostart entry in the user's
// "autostart" configuration folder. Linux has no elevation to offer.

#include <filesystem>
#include <optional>

#include "os/autostart.h"

namespace sv::os::posix {

// $XDG_CONFIG_HOME/autostart, else ~/.config/autostart; nothing when
// neither variable is set.
[[nodiscard]] std::optional<std::filesystem::path> xdg_autostart_dir();

class XdgAutostart final : public AutostartService {
 public:
  // Entries go to `dir`; none: the folder could not be told, and every call
  // fails with that.
  explicit XdgAutostart(std::optional<std::filesystem::path> dir) : dir_(std::move(dir)) {}

  Result<void> enable(const AutostartEntry& entry) override;
  Result<void> disable(const AutostartEntry& entry) override;
  Result<bool> is_enabled(const AutostartEntry& entry) override;

  [[nodiscard]] Result<std::filesystem::path> entry_path(const AutostartEntry& entry) const;

 private:
  std::optional<std::filesystem::path> dir_;
};

// Linux has no elevation: every operation answers "not available".
class NoElevation final : public ElevationService {
 public:
  bool available() const override { return false; }
  bool process_is_elevated() override { return false; }
  Result<void> create_admin_task(std::string_view, const std::filesystem::path&) override;
  Result<void> remove_admin_task(std::string_view) override;
  bool run_admin_task(std::string_view, const std::filesystem::path&,
                      std::span<const std::string>) override {
    return false;
  }
};

}  // namespace sv::os::posix
