/*
 * Checks the tray menu's ids and labels, what the tray commands send, and when a menu choice takes
 * effect. The fixture installs a global panel sender for its lifetime and drains the matching
 * receiver to see which Show commands arrived, while host requests are read from the captured log.
 * The last test, left out on Windows, triggers the exit action of a real Tray.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QCoreApplication>
#include <variant>

#include "app/commands/panel_commands.h"
#include "app/triggers/tray.h"
#include "testing/captured_log.h"

namespace sv::app::triggers {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Returns id and text of the actions in menu order, and fails the test on the way for an action
// that is disabled or has an icon or a shortcut.
std::vector<std::pair<std::string, std::string>> items(const QMenu& menu) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const QAction* action : menu.actions()) {
    EXPECT_TRUE(action->isEnabled());
    EXPECT_TRUE(action->icon().isNull());
    EXPECT_TRUE(action->shortcut().isEmpty());
    out.emplace_back(action->objectName().toStdString(), action->text().toStdString());
  }
  return out;
}

TEST(TrayMenu, TwoItemsInTheChosenLanguage) {
  using Item = std::pair<std::string, std::string>;
  EXPECT_THAT(items(*build_tray_menu(true)),
              ElementsAre(Item{"tray::preference", "Preference"}, Item{"tray::exit", "Exit"}));
  EXPECT_THAT(items(*build_tray_menu(false)),
              ElementsAre(Item{"tray::preference", "偏好设置"}, Item{"tray::exit", "退出应用"}));
}

// The panel commands that the tray sends, through the `Panel` global.
class TrayCommands : public ::testing::Test {
 protected:
  TrayCommands() {
    auto [sender, receiver] = panel::PanelCommandChannel::create();
    panel::install_panel_sender(sender);
    receiver_ = std::move(receiver);
  }
  // The sender is global: left in place, it would still lead to this fixture's channel after the
  // test.
  ~TrayCommands() override { panel::clear_panel_sender(); }

  // The sources of the Show commands sent.
  std::vector<panel::TriggerSource> shows() {
    std::vector<panel::TriggerSource> out;
    // Empties the channel, so a second call returns only what was sent since the first. The loop
    // over the click cases relies on this to see one Show per case.
    while (auto command = receiver_.try_receive()) {
      if (const auto* show = std::get_if<panel::command::Show>(&*command)) {
        out.push_back(show->trigger.source);
      }
    }
    return out;
  }

  panel::PanelCommandChannel::Receiver receiver_;
};

TEST_F(TrayCommands, ClickFollowsTheTrayClickSetting) {
  struct Case {
    const char* name;
    std::optional<core::settings::TrayClickAction> click;
    const char* request;  // the host request logged, if any
  };
  const Case cases[] = {
      {"no core", std::nullopt, nullptr},
      {"clipboard", core::settings::TrayClickAction::Clipboard, nullptr},
      {"preference", core::settings::TrayClickAction::Preference,
       "OpenPreferences { source: TrayClick }"},
  };
  for (const auto& c : cases) {
    // A fresh log for each case, so a request logged in one cannot meet or spoil the expectation
    // of another.
    sv::testing::CapturedLog log;
    run_tray_command(os::TrayCommand::Click,
                     {.quit = {}, .settings = [&]() -> std::optional<core::settings::Settings> {
                        // An unset `click` plays the missing core: the callback exists but has no
                        // snapshot to give.
                        if (!c.click) return std::nullopt;
                        core::settings::Settings settings;
                        settings.general.tray_click = *c.click;
                        return settings;
                      }});
    // Either way the panel shows (without a preferences window, the request
    // shows it too), from the tray.
    EXPECT_THAT(shows(), ElementsAre(panel::TriggerSource::Tray)) << c.name;
    const auto lines = log.lines();
    if (c.request != nullptr) {
      EXPECT_THAT(lines, Contains(HasSubstr(c.request))) << c.name;
    } else {
      EXPECT_THAT(lines, Not(Contains(HasSubstr("host request")))) << c.name;
    }
  }
}

TEST_F(TrayCommands, MenuItemsOpenThePreferencesAndQuit) {
  sv::testing::CapturedLog log;
  int quits = 0;
  const TrayActions actions{.quit = [&] { ++quits; }, .settings = {}};
  run_tray_command(os::TrayCommand::Preference, actions);
  EXPECT_THAT(log.lines(),
              Contains(HasSubstr("host request: OpenPreferences { source: TrayMenu }")));
  EXPECT_EQ(quits, 0);
  run_tray_command(os::TrayCommand::Exit, actions);
  EXPECT_EQ(quits, 1);
  // The single Show belongs to the preference request; the exit sends none.
  EXPECT_THAT(shows(), ElementsAre(panel::TriggerSource::Tray));
}

#ifndef _WIN32
// The exit's quit removes the tray, menu and all: it runs after the menu's
// event has returned, never from inside the action's trigger. (The Windows
// form's choices come through its bridge threads, always posted.)
TEST(TrayMenuChoice, QuitsAfterTheMenuEventReturned) {
  int quits = 0;
  // The quit callback needs the tray before it is constructed, so it captures this pointer by
  // reference and reads it only when the exit runs, after the assignment below.
  Tray* tray = nullptr;
  Tray owned(true, false,
             {.quit =
                  [&] {
                    ++quits;
                    tray->remove();
                  },
              .settings = {}});
  tray = &owned;
  QAction* exit = owned.menu()->findChild<QAction*>(QString::fromLatin1(os::kTrayExitId));
  ASSERT_NE(exit, nullptr);
  exit->trigger();
  // The choice is delivered through a queued connection and still waits in the event queue here; a
  // direct connection would have made this 1 already.
  EXPECT_EQ(quits, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(quits, 1);
  EXPECT_FALSE(owned.present());
}
#endif

}  // namespace
}  // namespace sv::app::triggers
