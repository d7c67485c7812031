/*
 * Checks which icon events and menu ids become commands, and how the two bridge loops end. One
 * test runs each loop on a thread of its own and closes its queue; the other leaves the queue open
 * and lets the sender refuse. The commands recorded by the sender show what got through and in
 * which order.
 */
#include "os/tray.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace sv::os {
namespace {

using ::testing::ElementsAre;
using Kind = TrayIconEventKind;

TEST(TrayCommands, OnlyAReleasedLeftClickClicks) {
  struct Case {
    TrayIconEvent event;
    std::optional<TrayCommand> command;
  };
  // Each row after the first departs from the released left click in one property: the release,
  // the button or the kind.
  const Case cases[] = {
      {{Kind::Click, TrayButton::Left, true}, TrayCommand::Click},
      {{Kind::Click, TrayButton::Left, false}, std::nullopt},
      {{Kind::Click, TrayButton::Right, true}, std::nullopt},
      {{Kind::Click, TrayButton::Middle, true}, std::nullopt},
      {{Kind::DoubleClick, TrayButton::Left, true}, std::nullopt},
      {{Kind::Enter, TrayButton::Left, true}, std::nullopt},
      {{Kind::Move, TrayButton::Left, true}, std::nullopt},
      {{Kind::Leave, TrayButton::Left, true}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tray_command_of(c.event), c.command)
        << static_cast<int>(c.event.kind) << " " << static_cast<int>(c.event.button);
  }
  EXPECT_EQ(tray_command_of_menu_id("tray::preference"), TrayCommand::Preference);
  EXPECT_EQ(tray_command_of_menu_id("tray::exit"), TrayCommand::Exit);
  // Ids are compared exactly, so a capital letter is enough to miss.
  EXPECT_EQ(tray_command_of_menu_id("tray::Exit"), std::nullopt);
  EXPECT_EQ(tray_command_of_menu_id(""), std::nullopt);
}

TEST(TrayBridges, CarryCommandsUntilTheQueueCloses) {
  TrayEventQueue<TrayIconEvent> icon;
  TrayEventQueue<std::string> menu;
  std::vector<TrayCommand> sent;
  std::mutex mutex;
  const TrayCommandSend send = [&](TrayCommand command) {
    const std::lock_guard lock(mutex);
    sent.push_back(command);
    return true;
  };
  std::thread icon_bridge([&] { tray_icon_bridge_loop(icon, send); });
  icon.push({Kind::Click, TrayButton::Left, false});
  icon.push({Kind::Click, TrayButton::Left, true});
  icon.push({Kind::Click, TrayButton::Right, true});
  // Closing right after the pushes loses nothing, whether or not the bridge has started popping:
  // the queue is drained before pop reports the end.
  icon.close();
  // Joined before the second bridge starts, so the click is certain to come first in the list
  // checked below.
  icon_bridge.join();
  EXPECT_FALSE(icon.push({})) << "a closed queue takes nothing";

  std::thread menu_bridge([&] { tray_menu_bridge_loop(menu, send); });
  // An unknown id sends nothing and must not stop the loop, or the two after it would be missing.
  menu.push("tray::other");
  menu.push("tray::exit");
  menu.push("tray::preference");
  menu.close();
  menu_bridge.join();
  EXPECT_THAT(sent, ElementsAre(TrayCommand::Click, TrayCommand::Exit, TrayCommand::Preference));
}

TEST(TrayBridges, EndWhenTheChannelCloses) {
  TrayEventQueue<std::string> menu;
  int sends = 0;
  // Two ids are waiting, so a loop that went on after the refusal would send twice and then block
  // on the open queue.
  menu.push("tray::exit");
  menu.push("tray::exit");
  // The queue stays open: the closed channel alone ends the loop.
  tray_menu_bridge_loop(menu, [&](TrayCommand) {
    ++sends;
    return false;
  });
  EXPECT_EQ(sends, 1);
}

}  // namespace
}  // namespace sv::os
