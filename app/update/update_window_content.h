#pragma once

// What the update window shows for its state: the heading, the body, the
// notes, the release-page link, the progress bar and its text, and the
// buttons with their element ids. The window draws exactly this.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/download.h"
#include "updater/state.h"

namespace sv::app::update {

// The window's state: the status it shows and the work it started itself.
struct UpdateWindowState {
  sv::updater::UpdateStatus status;
  // The last download progress; none until a download starts.
  std::optional<sv::updater::DownloadProgress> progress;
  // The details a download started here gave back.
  std::optional<sv::updater::UpdateDetails> ready;
  std::optional<std::string> error_text;
  bool checking = false;
  bool downloading = false;
  bool installing = false;
  bool check_failed = false;
  // The check failed because this build has no update address: it checks
  // nothing, and there is nothing to try again.
  bool checks_nothing = false;
  bool has_notes = false;
};

// No release to offer: the status has none, or a check runs.
[[nodiscard]] bool update_no_release(const UpdateWindowState& state);
// A package waits for installation: one downloaded here, or the status's.
[[nodiscard]] bool update_ready_state(const UpdateWindowState& state);
// A check, download or installation started here runs.
[[nodiscard]] bool update_window_busy(const UpdateWindowState& state);
// The version "Install and Relaunch" installs: the one downloaded here, else
// the status's when its package is downloaded.
[[nodiscard]] std::optional<std::string> update_install_version(const UpdateWindowState& state);

// False without details or with a downloaded package; otherwise whether the
// release notes give text in the interface language.
[[nodiscard]] bool update_window_has_notes(const sv::updater::UpdateStatus& status, bool english);

// The share of the bar's width that a download fills while no fraction is
// known.
inline constexpr float kUnknownProgressFill = 0.12F;

struct UpdateWindowButton {
  std::string_view id;   // element id, "update-later"
  std::string_view key;  // text key, "common:update.later"
  bool primary = false;

  friend bool operator==(const UpdateWindowButton&, const UpdateWindowButton&) = default;
};

struct UpdateWindowContent {
  std::string title;
  std::string heading;
  std::string body;
  // An Unmanaged copy's hint where to get the release.
  std::optional<std::string> manual_install;
  std::optional<std::string> notes;
  bool release_link = false;
  // The bar's fill 0..1; none: no bar.
  std::optional<float> bar_fill;
  // The bar pulses: a check runs.
  bool pulsing = false;
  std::optional<std::string> progress_text;
  std::vector<UpdateWindowButton> buttons;
};

// In the current interface language; `english` picks the notes' half.
[[nodiscard]] UpdateWindowContent update_window_content(const UpdateWindowState& state,
                                                        bool english);

}  // namespace sv::app::update
