// Host requests without and with a handler.

#include "app/platform/host_requests.h"

#include <gtest/gtest.h>

#include "app/commands/panel_commands.h"
#include "testing/captured_log.h"

namespace sv::app::platform {
namespace {

// Installs the sending end of a fresh panel command channel for each test and keeps the receiving
// end, so whatever host_request sends to the panel can be read back here without a real panel.
class HostRequestTest : public ::testing::Test {
 protected:
  HostRequestTest() {
    auto [sender, receiver] = panel::PanelCommandChannel::create();
    panel::install_panel_sender(sender);
    receiver_ = std::move(receiver);
  }
  // The sender is installed through a free function rather than held by the fixture, so it has to
  // be cleared here or it would outlast the test.
  ~HostRequestTest() override { panel::clear_panel_sender(); }
  std::optional<panel::PanelCommand> next() { return receiver_.try_receive(); }
  panel::PanelCommandChannel::Receiver receiver_;
};

TEST_F(HostRequestTest, OpenPreferencesWithoutAHandlerShowsThePanel) {
  struct Case {
    HostRequestSource source;
    panel::TriggerSource trigger;
  };
  // Dock is the case without a trigger of its own name: it is expected to arrive as Ui.
  for (const Case c : {Case{HostRequestSource::TrayClick, panel::TriggerSource::Tray},
                       Case{HostRequestSource::SecondLaunch, panel::TriggerSource::SecondInstance},
                       Case{HostRequestSource::Hotkey, panel::TriggerSource::Hotkey},
                       Case{HostRequestSource::Dock, panel::TriggerSource::Ui}}) {
    // The empty braces stand for no handler, which selects the fallback to the panel.
    host_request(host_request_kind::OpenPreferences{c.source}, {});
    auto command = next();
    ASSERT_TRUE(command);
    // get_if answers null for any other alternative, so the check below also rules out a wrong
    // command before show is read.
    const auto* show = std::get_if<panel::command::Show>(&*command);
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->trigger.source, c.trigger);
  }
}

TEST_F(HostRequestTest, AHandlerGetsTheRequestAndNoPanelCommandIsSent) {
  std::vector<std::string> handled;
  // The handler writes to a local by reference, and the result is compared right after the call,
  // so the request must be handled before host_request returns.
  host_request(host_request_kind::OpenPreferences{HostRequestSource::TrayMenu},
               [&](const HostRequest& request) { handled.push_back(debug_form(request)); });
  EXPECT_EQ(handled, std::vector<std::string>{"OpenPreferences { source: TrayMenu }"});
  EXPECT_FALSE(next());
}

TEST_F(HostRequestTest, ABackupImportWithoutAHandlerIsDroppedWithAWarning) {
  testing::CapturedLog log;
  host_request(host_request_kind::ImportBackup{"/tmp/a.skelvoranbak", HostRequestSource::Launch},
               {});
  EXPECT_FALSE(next());
  EXPECT_EQ(log.warnings(), std::vector<std::string>{
                                "backup import of /tmp/a.skelvoranbak requested, but no import UI "
                                "is registered"});
}

TEST(PanelGeometry, WithoutACoreNothingIsSavedOrLoaded) {
  const auto [geometry, position] = load_panel_geometry(nullptr);
  EXPECT_FALSE(geometry);
  EXPECT_EQ(position, core::settings::WindowPosition::FollowCursor);
  // There is nothing to compare here: the call only has to return with a null core.
  schedule_panel_geometry_save(nullptr, {1, 2, 300, 400, 1});
}

}  // namespace
}  // namespace sv::app::platform
