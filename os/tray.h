#pragma once

// The tray icon without a platform: the commands that its clicks and its
// menu send to the UI, which icon events and menu items send which, a queue
// that one bridge thread blocks on, and the two bridge loops that carry
// the tray service's events to the command channel. The service itself is
// the platform's: Qt's QSystemTrayIcon (a StatusNotifierItem) on Linux,
// Shell_NotifyIconW with a hidden window on Windows (os/win/tray.h).

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace sv::os {

enum class TrayCommand : std::uint8_t {
  Click = 0,       // the icon was clicked with the left button (released)
  Preference = 1,  // the menu item "tray::preference"
  Exit = 2,        // the menu item "tray::exit"
};

inline constexpr std::string_view kTrayIconId = "app-tray";
inline constexpr std::string_view kTrayTooltip = "Skelvoran";
inline constexpr std::string_view kTrayPreferenceId = "tray::preference";
inline constexpr std::string_view kTrayExitId = "tray::exit";

// One mouse message over the icon.
enum class TrayButton : std::uint8_t { Left, Right, Middle };
enum class TrayIconEventKind : std::uint8_t { Click, DoubleClick, Enter, Move, Leave };
struct TrayIconEvent {
  TrayIconEventKind kind = TrayIconEventKind::Click;
  TrayButton button = TrayButton::Left;
  bool released = true;
  friend bool operator==(const TrayIconEvent&, const TrayIconEvent&) = default;
};

// Only a left click whose button is released sends a command.
[[nodiscard]] std::optional<TrayCommand> tray_command_of(const TrayIconEvent& event);
[[nodiscard]] std::optional<TrayCommand> tray_command_of_menu_id(std::string_view id);

// Unbounded, many writers, one thread that blocks on it; closing wakes it.
template <class T>
class TrayEventQueue {
 public:
  // False once closed.
  bool push(T value) {
    {
      const std::lock_guard lock(mutex_);
      if (closed_) return false;
      queue_.push_back(std::move(value));
    }
    changed_.notify_one();
    return true;
  }
  // The next event; nothing once the queue is closed and drained.
  std::optional<T> pop() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || !queue_.empty(); });
    if (queue_.empty()) return std::nullopt;
    T value = std::move(queue_.front());
    queue_.pop_front();
    return value;
  }
  void close() {
    {
      const std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<T> queue_;
  bool closed_ = false;
};

// Sends a command to the UI; false when the command channel is closed.
using TrayCommandSend = std::function<bool(TrayCommand)>;

// Body of thread "tray-bridge": until the queue or the channel closes.
void tray_icon_bridge_loop(TrayEventQueue<TrayIconEvent>& events, const TrayCommandSend& send);
// Body of thread "tray-menu-bridge": the menu ids of chosen items.
void tray_menu_bridge_loop(TrayEventQueue<std::string>& events, const TrayCommandSend& send);

}  // namespace sv::os
