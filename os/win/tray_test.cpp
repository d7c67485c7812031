// The tray service on Win32 (run under Wine): the icon's callback messages
// become icon events, the bridge turns only a released left click into a
// command, WM_COMMAND of a menu item publishes its menu id, a rebuilt menu
// maps its own items, and the queues close with the service.

#include "os/win/tray.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace sv::os::win {
namespace {

using Kind = TrayIconEventKind;

// Opaque pixels of one colour, four bytes each. square(32) gives 4096 bytes, just what a 32x32
// icon takes; square(8) gives 256.
std::vector<std::uint8_t> square(int size) {
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < size * size; ++i) rgba.insert(rgba.end(), {0x25, 0x63, 0xeb, 0xff});
  return rgba;
}

// Owns the handle, because TrayService::Spec leaves the icon to its caller. The tests declare it
// before the service, so it is destroyed after it.
struct Icon {
  Icon() {
    auto made = icon_from_rgba(32, 32, square(32));
    EXPECT_TRUE(made) << made.error().full();
    if (made) handle = *made;
  }
  ~Icon() {
    if (handle != nullptr) ::DestroyIcon(handle);
  }
  HICON handle = nullptr;
};

const std::vector<TrayMenuItem> kEnglish{{"tray::preference", "Preference"},
                                         {"tray::exit", "Exit"}};

// The icon's message in the version 4 layout: the mouse message in the low word of lParam, the
// icon id in the high word. The window belongs to the calling thread, so SendMessageW runs its
// procedure directly and has finished with the message when it returns.
void callback(TrayService& tray, UINT mouse) {
  ::SendMessageW(tray.window(), TrayService::kCallbackMessage, 0,
                 MAKELPARAM(mouse, TrayService::kIconId));
}

TEST(TrayService, CallbackMessagesBecomeIconEventsAndOnlyALeftClickACommand) {
  Icon icon;
  auto tray = TrayService::create({"Skelvoran", icon.handle, kEnglish, true});
  ASSERT_TRUE(tray) << tray.error().full();
  std::vector<TrayCommand> commands;
  // The lambda holds its own reference to the queue, so it can go on reading after reset() has
  // destroyed the service.
  std::thread bridge([&, events = (*tray)->icon_events()] {
    tray_icon_bridge_loop(*events, [&](TrayCommand command) {
      commands.push_back(command);
      return true;
    });
  });
  const UINT messages[] = {WM_MOUSEMOVE,     WM_LBUTTONDOWN, WM_LBUTTONUP,
                           WM_LBUTTONDBLCLK, WM_MBUTTONUP,   NIN_POPUPOPEN};
  for (const UINT mouse : messages) {
    callback(**tray, mouse);
  }
  tray->reset();  // closes the queues: the bridge ends
  // The bridge thread fills commands without a lock, so the vector may be read only after the
  // join.
  bridge.join();
  EXPECT_EQ(commands, std::vector<TrayCommand>{TrayCommand::Click});
}

TEST(TrayService, MessageMappingTable) {
  struct Case {
    UINT message;
    std::optional<TrayIconEvent> event;
  };
  // Move and Leave have no button of their own, yet they carry Left and true. A reader must
  // therefore look at the kind first, or a mouse move would pass for a released left click.
  const Case cases[] = {
      {WM_LBUTTONDOWN, TrayIconEvent{Kind::Click, TrayButton::Left, false}},
      {WM_LBUTTONUP, TrayIconEvent{Kind::Click, TrayButton::Left, true}},
      {WM_RBUTTONUP, TrayIconEvent{Kind::Click, TrayButton::Right, true}},
      {WM_MBUTTONDOWN, TrayIconEvent{Kind::Click, TrayButton::Middle, false}},
      {WM_LBUTTONDBLCLK, TrayIconEvent{Kind::DoubleClick, TrayButton::Left, true}},
      {WM_MOUSEMOVE, TrayIconEvent{Kind::Move, TrayButton::Left, true}},
      {static_cast<UINT>(NIN_POPUPCLOSE), TrayIconEvent{Kind::Leave, TrayButton::Left, true}},
      {WM_CONTEXTMENU, std::nullopt},
      {static_cast<UINT>(NIN_SELECT), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tray_icon_event_of(c.message), c.event) << c.message;
}

TEST(TrayService, MenuCommandsPublishTheirIds) {
  Icon icon;
  auto tray = TrayService::create({"Skelvoran", icon.handle, kEnglish, false});
  ASSERT_TRUE(tray) << tray.error().full();
  EXPECT_EQ(::GetMenuItemCount((*tray)->menu()), 2);
  // Command ids start at 1, so id 2 is the second item, "Exit".
  wchar_t label[32] = {};
  ::GetMenuStringW((*tray)->menu(), 2, label, 32, MF_BYCOMMAND);
  EXPECT_EQ(std::wstring(label), L"Exit");

  ::SendMessageW((*tray)->window(), WM_COMMAND, MAKEWPARAM(2, 0), 0);
  ::SendMessageW((*tray)->window(), WM_COMMAND, MAKEWPARAM(9, 0), 0);  // no such item
  // The Chinese menu replaces the English one with its own labels.
  ASSERT_TRUE((*tray)->set_menu(
      std::vector<TrayMenuItem>{{"tray::preference", "偏好设置"}, {"tray::exit", "退出应用"}}));
  ::GetMenuStringW((*tray)->menu(), 1, label, 32, MF_BYCOMMAND);
  EXPECT_EQ(std::wstring(label), L"偏好设置");
  ::SendMessageW((*tray)->window(), WM_COMMAND, MAKEWPARAM(1, 0), 0);
  EXPECT_TRUE((*tray)->set_visible(true));

  // The bridge starts after the commands were sent and may even start after the close, so the
  // queue has to keep its events until they are read.
  std::vector<TrayCommand> commands;
  std::thread bridge([&, events = (*tray)->menu_events()] {
    tray_menu_bridge_loop(*events, [&](TrayCommand command) {
      commands.push_back(command);
      return true;
    });
  });
  tray->reset();
  bridge.join();
  // In the order sent: command 2 of the English menu, then command 1 of the Chinese one. Command 9
  // left nothing between them.
  EXPECT_EQ(commands, (std::vector<TrayCommand>{TrayCommand::Exit, TrayCommand::Preference}));
}

TEST(TrayService, IconPixelsMustMatchTheSize) {
  // 16x16 needs 1024 bytes and gets 256. In the 0x0 case the byte count does match, and the size
  // itself is refused.
  EXPECT_FALSE(icon_from_rgba(16, 16, square(8)));
  EXPECT_FALSE(icon_from_rgba(0, 0, {}));
}

}  // namespace
}  // namespace sv::os::win
