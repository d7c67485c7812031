#pragma once

// The updater's shared update state: the release selected for this build,
// its verified download and whether it waits for a silent installation; the
// status the application is shown of it, and the rule by which a new verdict
// replaces the old one. Every operation here holds the state lock only while
// it copies or replaces records, and calls nothing out while it holds it.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "updater/download.h"
#include "updater/manifest.h"
#include "updater/target.h"

namespace sv::updater {

class Updater;

// What the updater's state lock guards.
struct UpdaterShared {
  std::optional<SelectedRelease> selected;
  // The verified package of `selected`; never present without it.
  std::optional<VerifiedDownload> download;
  // `selected` may be downloaded and installed without asking. Only the
  // automatic check sets it; another release, or none, clears it.
  bool silent_ready = false;
};

// What the update window shows of the selected release.
struct UpdateDetails {
  std::string current_version;
  std::string version;
  // The manifest's "name" is another name of its "version": the same text.
  std::string name;
  std::string download_url;
  // The configured release-page base followed by `version`.
  std::string release_page_url;
  std::optional<std::string> published_at;
  std::optional<std::string> notes;
  bool downloaded = false;

  friend bool operator==(const UpdateDetails&, const UpdateDetails&) = default;
};

// The status the updater publishes: a self-contained copy.
struct UpdateStatus {
  std::string current_version;
  // Present while a release is selected, except in a published status while
  // a silent installation is pending.
  std::optional<UpdateDetails> details;
  UpdateTarget target;
  bool prompt_allowed = false;  // update_status_wants_prompt(target)

  friend bool operator==(const UpdateStatus&, const UpdateStatus&) = default;
};

// The error of acting on a release that a later check replaced.
inline constexpr std::string_view kNoLongerCurrent = "the selected update is no longer current";

// Whether the user may be asked to update a build of this target: not when
// it is Unmanaged.
[[nodiscard]] bool update_status_wants_prompt(const UpdateTarget& target);

// The status as the state stands, details included while a release is
// selected.
[[nodiscard]] UpdateStatus update_status_snapshot(const Updater& updater);

// Hands the application a fresh status; while the selected release waits for
// a silent installation its details are left out, so the user is offered
// nothing that is about to install itself.
void publish_update_status(const Updater& updater);

// Records a verdict: the same release as the one selected (equal version
// with pre-release and build, address and signature) keeps its download and
// its silent flag; any other release, or none, clears both. Publishes
// nothing.
void set_update_state(Updater& updater, std::optional<SelectedRelease> release);

// A copy of the selected release when its version text is `version` byte for
// byte; otherwise kNoLongerCurrent.
[[nodiscard]] Result<SelectedRelease> selected_release_for(const Updater& updater,
                                                           std::string_view version);

// Keeps `download` as the verified package of the selected release when its
// version text is still `version` (replacing an earlier one) and answers the
// release's details; otherwise kNoLongerCurrent, and nothing is kept.
[[nodiscard]] Result<UpdateDetails> store_verified_download(Updater& updater,
                                                            std::string_view version,
                                                            VerifiedDownload download);

}  // namespace sv::updater
