// A click on the header's update badge: it hides the panel as an outside
// click would and shows the update window only while the update state
// offers a release this copy may install; a second click raises the window
// that is open.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <optional>
#include <vector>

#include "app/bridge/ui_integration.h"
#include "app/clipboard/view/header.h"
#include "app/platform/update_state.h"
#include "app/update/update_window.h"
#include "testing/widget_test.h"
#include "ui/theme.h"

namespace sv::app::clipboard {
namespace {

using sv::updater::InstallKind;
using sv::updater::UpdateDetails;
using sv::updater::UpdateStatus;

UpdateStatus click_status(std::optional<std::string> version, InstallKind kind) {
  UpdateStatus status{.current_version = "2.0.0", .target = kind, .prompt_allowed = true};
  if (version) status.details = UpdateDetails{.current_version = "2.0.0", .version = *version};
  return status;
}

class HeaderUpdateClickTest : public ::testing::Test {
 public:
  void SetUp() override {
    ui::install_theme(false);
    bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
  }
  void TearDown() override {
    if (update::UpdateWindow* window = update::update_window_host()) {
      window->window()->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Records the commands sent and opens real update windows with no work
  // behind them.
  HeaderUpdateClickServices services() {
    return {.send_panel_command = [this](panel::PanelCommand c) { sent_.push_back(c); },
            .show_update_window =
                [this](UpdateStatus status) {
                  opened_.push_back(update::show_update_window(std::move(status),
                                                               update::UpdateWindowServices{}));
                }};
  }

  std::vector<panel::PanelCommand> sent_;
  std::vector<update::UpdateWindow*> opened_;
};

TEST_F(HeaderUpdateClickTest, OnlyAnOfferedReleaseHidesThePanelAndOpensTheWindow) {
  struct Case {
    const char* name;
    // None: no update state exists.
    std::optional<UpdateStatus> status;
    bool opens;
  };
  const Case cases[] = {
      {"no update state", std::nullopt, false},
      {"no update", click_status(std::nullopt, InstallKind::nsis()), false},
      {"an unmanaged install", click_status("2.4.0", InstallKind::unmanaged()), false},
      {"no release", click_status("", InstallKind::nsis()), false},
      {"a managed pending release", click_status("2.4.0", InstallKind::nsis()), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sent_.clear();
    opened_.clear();
    std::unique_ptr<platform::UpdateState> state;
    if (c.status) state = std::make_unique<platform::UpdateState>(*c.status);
    header_update_click(services());
    if (!c.opens) {
      EXPECT_TRUE(sent_.empty());
      EXPECT_TRUE(opened_.empty());
      continue;
    }
    ASSERT_EQ(sent_.size(), 1U);
    const auto* hide = std::get_if<panel::command::Hide>(&sent_.front());
    ASSERT_NE(hide, nullptr) << panel::debug_form(sent_.front());
    EXPECT_EQ(hide->trigger.source, panel::TriggerSource::OutsideClick);
    ASSERT_EQ(opened_.size(), 1U);
    ASSERT_NE(opened_.front(), nullptr);
    EXPECT_EQ(update::update_window_host(), opened_.front());

    // The second click raises the same window.
    header_update_click(services());
    EXPECT_EQ(sent_.size(), 2U);
    ASSERT_EQ(opened_.size(), 2U);
    EXPECT_EQ(opened_.back(), opened_.front());
  }
}

}  // namespace
}  // namespace sv::app::clipboard
