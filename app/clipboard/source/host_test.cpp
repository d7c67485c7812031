// The foreign-source host: refusals that succeed after their INFO line,
// copies through the data source, and the panel requests after a copy; and
// which host the panel start picks.

#include <gtest/gtest.h>

#include <QObject>

#include "app/clipboard/source/fixture_source.h"
#include "app/clipboard/source/host.h"
#include "testing/captured_log.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"

namespace sv::app::clipboard {
namespace {

class ForeignHost : public ::testing::Test {
 protected:
  ForeignHost()
      : source_(
            std::make_shared<FixtureSource>(sample_fixture_or_empty(temp_.path()), temp_.path())),
        host_(source_, HostPanel{[this] { return pinned_; },
                                 [this](HostPanelRequest r) { requests_.push_back(r); }}) {}

  Result<void> finish(HostTask task) {
    std::optional<Result<void>> got;
    const bridge::UiTask ui = std::move(task).start(&context_, [&](Result<void> r) { got = r; });
    EXPECT_TRUE(sv::testing::process_events_until([&] { return got.has_value(); }));
    return got.value_or(sv::fail("no answer"));
  }

  static SharedText id(const char* text) { return SharedText(std::string(text)); }

  sv::testing::TempDir temp_;
  std::shared_ptr<FixtureSource> source_;
  ForeignSourceHost host_;
  bool pinned_ = false;
  std::vector<HostPanelRequest> requests_;
  QObject context_;
};

TEST_F(ForeignHost, RefusalsSucceedAfterTheirLine) {
  sv::testing::CapturedLog log;
  EXPECT_TRUE(finish(host_.paste_item(id("sample-color"), true, std::nullopt)));
  EXPECT_TRUE(finish(host_.paste_image_file(id("sample-image-wide"))));
  EXPECT_TRUE(finish(
      host_.paste_action_text(id("sample-color"), core::ops::action_source::Selection{"rgb"})));
  EXPECT_TRUE(finish(host_.drag_out(id("sample-files"), std::nullopt, &context_)));
  std::string lines;
  for (const std::string& line : log.lines()) lines += line + "\n";
  EXPECT_NE(
      lines.find("no paste chain for sample-color (plain: true): the data is not the host core's"),
      std::string::npos)
      << lines;
  EXPECT_NE(lines.find("no image-file paste chain for sample-image-wide"), std::string::npos);
  EXPECT_NE(lines.find("no paste chain for a fragment of sample-color"), std::string::npos);
  EXPECT_NE(lines.find("no drag-out for sample-files"), std::string::npos);
  EXPECT_TRUE(requests_.empty());
}

TEST_F(ForeignHost, AFragmentCopyOnlyReleasesAPinnedPanel) {
  EXPECT_TRUE(finish(
      host_.copy_action_text(id("sample-color"), core::ops::action_source::Selection{"rgb"})));
  EXPECT_TRUE(requests_.empty());
  pinned_ = true;
  EXPECT_TRUE(finish(
      host_.copy_action_text(id("sample-color"), core::ops::action_source::Selection{"rgb"})));
  EXPECT_EQ(requests_, std::vector<HostPanelRequest>{HostPanelRequest::ReleaseInput});
}

TEST_F(ForeignHost, CopiesGoThroughTheSource) {
  EXPECT_TRUE(finish(host_.copy_item(id("sample-color"), false, std::nullopt)));
  EXPECT_TRUE(requests_.empty());  // the fixture never asks to hide
  EXPECT_EQ(finish(host_.copy_item(id("gone"), false, std::nullopt)).error().full(),
            "clipboard item not found: gone");
  EXPECT_EQ(
      finish(host_.copy_action_text(id("sample-image-wide"), core::ops::action_source::ImageText{}))
          .error()
          .full(),
      "image text is unavailable for this source");
}

TEST_F(ForeignHost, ACopyThatAsksToHideHidesOnlyAnUnpinnedPanel) {
  EXPECT_TRUE(
      finish(host_run_copy(SourceFuture<bool>::ready(true),
                           HostPanel{[this] { return pinned_; },
                                     [this](HostPanelRequest r) { requests_.push_back(r); }})));
  pinned_ = true;
  EXPECT_TRUE(
      finish(host_run_copy(SourceFuture<bool>::ready(true),
                           HostPanel{[this] { return pinned_; },
                                     [this](HostPanelRequest r) { requests_.push_back(r); }})));
  EXPECT_EQ(requests_, (std::vector<HostPanelRequest>{HostPanelRequest::HideAfterCopy,
                                                      HostPanelRequest::ReleaseInput}));
}

class StubHost final : public ClipboardHost {
 public:
  HostTask paste_item(const SharedText&, bool, std::optional<SelectionContext>) const override {
    return HostTask::succeeded();
  }
  HostTask paste_image_file(const SharedText&) const override { return HostTask::succeeded(); }
  HostTask paste_action_text(const SharedText&, core::ops::ActionTextSource) const override {
    return HostTask::succeeded();
  }
  HostTask copy_item(const SharedText&, bool, std::optional<SelectionContext>) const override {
    return HostTask::succeeded();
  }
  HostTask copy_action_text(const SharedText&, core::ops::ActionTextSource) const override {
    return HostTask::succeeded();
  }
  HostTask drag_out(const SharedText&, std::optional<SelectionContext>, QObject*) const override {
    return HostTask::succeeded();
  }
};

TEST(PanelWiring, OnlyASelfTestRunTakesAForeignSource) {
  sv::testing::TempDir temp;
  auto platform = std::make_shared<StubHost>();
  auto fixture = std::make_shared<FixtureSource>(FixtureContent{}, temp.path());
  PanelStartOptions options;
  options.self_test_source = fixture;
  options.platform_host = [&] { return platform; };
  options.fixture_assets = temp.path();

  options.self_test = true;
  const PanelWiring self_test = panel_wiring(options);
  EXPECT_EQ(self_test.source, fixture);
  EXPECT_NE(dynamic_cast<const ForeignSourceHost*>(self_test.host.get()), nullptr);

  options.self_test = false;  // a normal start without a core
  const PanelWiring normal = panel_wiring(options);
  EXPECT_EQ(normal.host, platform);
  EXPECT_NE(normal.source, fixture);
  EXPECT_NE(dynamic_cast<const FixtureSource*>(normal.source.get()), nullptr);
}

}  // namespace
}  // namespace sv::app::clipboard
