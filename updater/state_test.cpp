/*
 * Checks how the shared state reacts to verdicts, downloads and silent installations. Each test
 * makes an updater through the fixture, selects a release with set_update_state and, where a
 * download is needed, usually writes it straight into the locked state. The results are read from
 * the state, from a snapshot or from the statuses that the updater's own test receiver has
 * collected.
 */
#include "updater/state.h"

#include <gtest/gtest.h>

#include "core/runtime/runtime.h"
#include "testing/eventually.h"
#include "updater/updater.h"
#include "updater/updater_test_support.h"

namespace sv::updater {
namespace {

using test_support::TestUi;

// The parameters are the three things that make a release the same or another one, so a test can
// vary one and leave the rest at their defaults. The address and the version must parse, since
// both results are dereferenced unchecked.
SelectedRelease release_of(const std::string& version,
                           const std::string& url = "https://dl.test/setup-2.1.0.exe",
                           const std::string& signature = "c2lnbmF0dXJl") {
  SelectedRelease release;
  release.target_key = "windows-x86_64-nsis";
  release.url = *Url::parse(url);
  release.signature = signature;
  release.notes = "Faster search.";
  release.pub_date = "2026-01-05T10:00:00+08:00";
  release.version = *core::text::parse_semver(version);
  return release;
}

// The shared state alone: no core, no server.
class UpdateState : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = core::runtime::start_core_runtime();
    // A fatal failure in SetUp keeps the test body from running, so no test reaches a null
    // runtime_.
    ASSERT_TRUE(started) << started.error().full();
    runtime_ = std::move(*started);
  }

  // An updater with a receiver of its own: the last one made is ui().
  std::shared_ptr<Updater> make(InstallKind kind = InstallKind::nsis()) {
    // The receiver has to exist before the parts are put together, since they take their handle
    // from uis_.back(). Holding it by pointer keeps earlier receivers at their address when the
    // vector grows.
    uis_.push_back(std::make_unique<TestUi>(runtime_->handle()));
    return std::make_shared<Updater>(UpdaterParts{
        .kind = std::move(kind),
        .executable = "/opt/skelvoran/Skelvoran.exe",
        .public_key = "",
        .client = HttpClient(runtime_->handle(), {}),
        .endpoints = update_endpoints_provider({}),
        .core = nullptr,
        .running_version = *core::text::parse_semver("2.0.9"),
        .release_page_base = "https://code.test/skelvoran/releases/tag/v",
        .ui = uis_.back()->take_handle(),
        .handoff = make_handoff_host().first,
    });
  }

  // Writes the two fields directly because no function of the state sets silent_ready to true.
  // Call it after set_update_state: selecting a different release afterwards clears both again.
  static void mark_downloaded(Updater& updater, bool silent) {
    std::lock_guard lock(updater.state_mutex);
    updater.state.download = VerifiedDownload{.directory = "/tmp/Skelvoran-2.1.0-updater-abc123"};
    updater.state.silent_ready = silent;
  }

  [[nodiscard]] const TestUi& ui() const { return *uis_.back(); }

  // Declared before uis_, and so destroyed after it: the receivers, built on this runtime's
  // handle, go first.
  std::unique_ptr<core::runtime::Runtime> runtime_;
  std::vector<std::unique_ptr<TestUi>> uis_;
};

TEST_F(UpdateState, TheSameReleaseKeepsItsDownloadAndAnyOtherDropsIt) {
  struct Case {
    const char* what;
    std::optional<SelectedRelease> next;
    bool kept;
  };
  // Each row is compared with a plain 2.1.0. Those that drop the download differ from it in one
  // respect, so a failure points at the part of the comparison that was lost; pre-release and
  // build count as part of the version.
  const Case cases[] = {
      {"the same release", release_of("2.1.0"), true},
      {"another signature", release_of("2.1.0", "https://dl.test/setup-2.1.0.exe", "b3RoZXI="),
       false},
      {"another address", release_of("2.1.0", "https://mirror.test/setup-2.1.0.exe"), false},
      {"another version", release_of("2.1.1"), false},
      {"another pre-release", release_of("2.1.0-rc.1"), false},
      {"another build", release_of("2.1.0+build.7"), false},
      {"no update", std::nullopt, false},
  };
  for (const Case& c : cases) {
    // A new updater for each row, so nothing selected or stored by the row before can leak in.
    auto updater = make();
    set_update_state(*updater, release_of("2.1.0"));
    // Both the download and the silent flag are set, so that the checks below can tell kept from
    // cleared for each of them.
    mark_downloaded(*updater, true);

    set_update_state(*updater, c.next);
    // Held until the end of the loop body. The fields are read directly here, because a call such
    // as update_status_snapshot would take the same mutex again.
    std::lock_guard lock(updater->state_mutex);
    EXPECT_EQ(updater->state.download.has_value(), c.kept) << c.what;
    EXPECT_EQ(updater->state.silent_ready, c.kept) << c.what;
    EXPECT_EQ(updater->state.selected.has_value(), c.next.has_value()) << c.what;
  }
}

TEST_F(UpdateState, TheSameReleaseTakesTheNewRecordsNotes) {
  auto updater = make();
  set_update_state(*updater, release_of("2.1.0"));
  SelectedRelease again = release_of("2.1.0");
  // Only the notes differ, which does not make it another release, yet the record must be replaced
  // all the same.
  again.notes = "Faster search, and fewer crashes.";
  set_update_state(*updater, again);
  const UpdateStatus status = update_status_snapshot(*updater);
  ASSERT_TRUE(status.details);
  EXPECT_EQ(status.details->notes, "Faster search, and fewer crashes.");
}

TEST_F(UpdateState, ASelectedReleaseIsFoundByItsExactVersionText) {
  auto updater = make();
  // With nothing selected the answer is the same error as for a version that does not match, so
  // callers have one case to handle.
  EXPECT_EQ(selected_release_for(*updater, "2.1.0").error().full(),
            "the selected update is no longer current");

  set_update_state(*updater, release_of("2.1.0-rc.1+build.7"));
  // The lookup does not depend on the download; it is stored here only to show that its presence
  // changes nothing.
  mark_downloaded(*updater, false);
  const auto found = selected_release_for(*updater, "2.1.0-rc.1+build.7");
  ASSERT_TRUE(found) << found.error().full();
  EXPECT_EQ(found->url.text(), "https://dl.test/setup-2.1.0.exe");
  // Each text drops or changes a part of "2.1.0-rc.1+build.7". None may match, not even the one
  // that differs only in its build, since the whole version text is compared.
  for (const char* other : {"2.1.0-rc.1", "2.1.0-rc.1+build.8", "2.1.0+build.7", "2.1.0", ""}) {
    EXPECT_EQ(selected_release_for(*updater, other).error().full(),
              "the selected update is no longer current")
        << other;
  }
}

TEST_F(UpdateState, TheSnapshotDescribesTheSelectedRelease) {
  auto updater = make();
  // The values stand in the order of the fields: running version, no details, target, prompt
  // allowed. The 2.0.9 is the version that make() gives to every updater.
  EXPECT_EQ(update_status_snapshot(*updater),
            (UpdateStatus{"2.0.9", std::nullopt, InstallKind::nsis(), true}));

  set_update_state(*updater, release_of("2.1.0"));
  mark_downloaded(*updater, false);
  // The page address comes from the base in make(), which ends in "v", followed by "2.1.0"; the
  // version text serves as the name too.
  const UpdateDetails expected{
      .current_version = "2.0.9",
      .version = "2.1.0",
      .name = "2.1.0",
      .download_url = "https://dl.test/setup-2.1.0.exe",
      .release_page_url = "https://code.test/skelvoran/releases/tag/v2.1.0",
      .published_at = "2026-01-05T10:00:00+08:00",
      .notes = "Faster search.",
      .downloaded = true};
  EXPECT_EQ(update_status_snapshot(*updater).details, expected);

  // An Unmanaged build tells the same, and may not be asked to install.
  auto unmanaged = make(InstallKind::unmanaged());
  // Selected but never marked as downloaded, so the details must be there with `downloaded` false.
  set_update_state(*unmanaged, release_of("2.1.0"));
  const UpdateStatus status = update_status_snapshot(*unmanaged);
  EXPECT_FALSE(status.prompt_allowed);
  ASSERT_TRUE(status.details);
  EXPECT_EQ(status.details->version, "2.1.0");
  EXPECT_FALSE(status.details->downloaded);
}

TEST_F(UpdateState, APendingSilentInstallationIsPublishedWithoutDetails) {
  auto updater = make();
  set_update_state(*updater, release_of("2.1.0"));
  publish_update_status(*updater);
  // Nothing is published by this change of state; the second status comes from the explicit call
  // that follows.
  mark_downloaded(*updater, true);
  publish_update_status(*updater);
  // The receiver is polled until both statuses are in, as they need not have arrived when
  // publish_update_status returns.
  ASSERT_TRUE(sv::testing::eventually([&] { return ui().statuses().size() == 2; }));

  const std::vector<UpdateStatus> published = ui().statuses();
  ASSERT_TRUE(published[0].details);
  EXPECT_FALSE(published[0].details->downloaded);
  EXPECT_FALSE(published[1].details);
  // Permission to ask depends on the install kind alone, so it stays true while the details are
  // withheld.
  EXPECT_TRUE(published[1].prompt_allowed);
  // The snapshot itself still tells of the release.
  EXPECT_TRUE(update_status_snapshot(*updater).details);
}

TEST_F(UpdateState, AVerifiedDownloadIsKeptOnlyForTheReleaseStillSelected) {
  auto updater = make();
  EXPECT_EQ(store_verified_download(*updater, "2.1.0", {}).error().full(),
            "the selected update is no longer current");
  // Stands for a later check that selected 2.1.1 while 2.1.0 was still downloading: the late
  // package must be turned away and leave no trace in the state.
  set_update_state(*updater, release_of("2.1.1"));
  EXPECT_FALSE(store_verified_download(*updater, "2.1.0", {}));
  EXPECT_FALSE(update_status_snapshot(*updater).details->downloaded);

  // An empty VerifiedDownload is enough, because `downloaded` tells whether a record is present
  // and not what it holds.
  const auto details = store_verified_download(*updater, "2.1.1", {});
  ASSERT_TRUE(details) << details.error().full();
  EXPECT_TRUE(details->downloaded);
  EXPECT_TRUE(update_status_snapshot(*updater).details->downloaded);
}

}  // namespace
}  // namespace sv::updater
