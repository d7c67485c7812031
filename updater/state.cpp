/*
 * Keeps the selected release, its verified package and the silent flag consistent under one mutex,
 * and derives from them the status that the application sees. A check's verdict comes in through
 * set_update_state; a download then starts from a copy given by selected_release_for and returns
 * through store_verified_download. Because the lock is free in between, the version is compared
 * again on return. Publishing is a separate step, left to the caller after a change.
 */
#include "updater/state.h"

#include <mutex>
#include <utility>

#include "updater/updater.h"

namespace sv::updater {
namespace {

// Notes and publication date are left out on purpose of the comparison: they may change without
// the package changing. A different signature under the same version and address means another
// package, to which the old download must not be attached.
bool same_release(const SelectedRelease& a, const SelectedRelease& b) {
  return a.version == b.version && a.url.text() == b.url.text() && a.signature == b.signature;
}

// Takes no lock itself: `release` refers into the shared state, so the caller must hold
// state_mutex until this returns. The page address is plain concatenation, so the base has to end
// with whatever precedes the version, as in ".../tag/v" + "2.1.0".
UpdateDetails details_of(const Updater& updater, const SelectedRelease& release, bool downloaded) {
  const std::string version = core::text::semver_text(release.version);
  return UpdateDetails{.current_version = core::text::semver_text(updater.running_version),
                       .version = version,
                       .name = version,
                       .download_url = release.url.text(),
                       .release_page_url = updater.release_page_base + version,
                       .published_at = release.pub_date,
                       .notes = release.notes,
                       .downloaded = downloaded};
}

}  // namespace

bool update_status_wants_prompt(const UpdateTarget& target) {
  return target.variant != InstallKind::Variant::Unmanaged;
}

UpdateStatus update_status_snapshot(const Updater& updater) {
  UpdateStatus status{.current_version = core::text::semver_text(updater.running_version),
                      .details = std::nullopt,
                      .target = updater.kind,
                      .prompt_allowed = update_status_wants_prompt(updater.kind)};
  std::lock_guard lock(updater.state_mutex);
  if (updater.state.selected) {
    status.details =
        details_of(updater, *updater.state.selected, updater.state.download.has_value());
  }
  return status;
}

void publish_update_status(const Updater& updater) {
  UpdateStatus status = update_status_snapshot(updater);
  {
    // The snapshot has already taken and released this mutex, so the two locks follow each other
    // and never nest.
    std::lock_guard lock(updater.state_mutex);
    if (updater.state.selected && updater.state.silent_ready) status.details.reset();
  }
  // Called after the block has released the lock, so a receiver that reads the state again does
  // not wait on its own caller.
  updater.ui.ui_status_changed(status);
}

void set_update_state(Updater& updater, std::optional<SelectedRelease> release) {
  std::lock_guard lock(updater.state_mutex);
  UpdaterShared& state = updater.state;
  if (state.selected && release && same_release(*state.selected, *release)) {
    // Still replaced, although it is the same release, so that newer notes and a newer date reach
    // the next status.
    state.selected = std::move(release);
    return;
  }
  state.selected = std::move(release);
  state.download.reset();
  state.silent_ready = false;
}

Result<SelectedRelease> selected_release_for(const Updater& updater, std::string_view version) {
  std::lock_guard lock(updater.state_mutex);
  const std::optional<SelectedRelease>& selected = updater.state.selected;
  if (!selected || core::text::semver_text(selected->version) != version) {
    return fail(std::string(kNoLongerCurrent));
  }
  // The copy is made before the lock guard is destroyed, so the caller may use it without the
  // lock.
  return *selected;
}

Result<UpdateDetails> store_verified_download(Updater& updater, std::string_view version,
                                              VerifiedDownload download) {
  std::lock_guard lock(updater.state_mutex);
  UpdaterShared& state = updater.state;
  if (!state.selected || core::text::semver_text(state.selected->version) != version) {
    return fail(std::string(kNoLongerCurrent));
  }
  state.download = std::move(download);
  return details_of(updater, *state.selected, true);
}

}  // namespace sv::updater
