// The idle rule on a real X server with a window manager: a shown window of
// this process makes the user count as working with the program, one of
// another program does not, and the idle time grows until xdotool types.

#include "os/x11/idle.h"

#include <gtest/gtest.h>

#include <memory>

#include "os/x11/test_desktop.h"

namespace sv::os::x11 {
namespace {

using std::chrono::milliseconds;
using testing::eventually;

TEST(UserIdleTimeOnX11, IsNoneWhileAWindowOfThisProcessShowsAndGrowsUntilTheUserTypes) {
  testing::TestDesktop desktop;
  ASSERT_EQ(desktop.error(), "");
  auto opened = Connection::open(desktop.display());
  ASSERT_TRUE(opened) << opened.error().full();
  Connection& connection = **opened;

  // A window of another program leaves the idle time as it is.
  desktop.start("xmessage", {"-name", "other-program", "other program"});
  ASSERT_TRUE(desktop.run("xdotool", {"search", "--sync", "--classname", "other-program"}).status ==
              0);
  ASSERT_TRUE(user_idle_time(connection).has_value());

  auto panel = std::make_unique<testing::PeerWindow>(desktop.display(), "panel");
  ASSERT_TRUE(eventually([&] { return !user_idle_time(connection).has_value(); }))
      << "a shown window of this process still left an idle time";

  panel.reset();
  std::optional<milliseconds> before;
  ASSERT_TRUE(eventually([&] {
    before = user_idle_time(connection);
    return before.has_value();
  })) << "the idle time stayed none after the window went";
  ASSERT_TRUE(eventually([&] {
    const auto now = user_idle_time(connection);
    return now && *now > *before + milliseconds(50);
  })) << "the idle time did not grow";

  // Typing starts it again: from then on it stays below what it would have
  // reached without the key (a few milliseconds allowed for the rounding of
  // the server's clock).
  const milliseconds grown = *user_idle_time(connection);
  const auto typed_after = std::chrono::steady_clock::now();
  ASSERT_EQ(desktop.run("xdotool", {"key", "shift"}).status, 0);
  ASSERT_TRUE(eventually([&] {
    const auto now = user_idle_time(connection);
    const auto since =
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - typed_after);
    return now && *now + milliseconds(5) < grown + since;
  })) << "typing did not end the idle time";
}

}  // namespace
}  // namespace sv::os::x11
