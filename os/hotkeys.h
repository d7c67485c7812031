#pragma once

// Global hotkeys without a platform: the accelerator grammar of the
// settings' hotkey texts ("Alt+C"), the hotkey ids, the registration diff
// that applies a Shortcuts section to what is registered (with its report of
// what failed), and the loop of the "hotkey-bridge" thread. The platform
// registers and delivers hotkeys through HotkeyRegistrar and HotkeyEvents:
// XGrabKey on X11 (os/x11/hotkey_service.h), RegisterHotKey on Windows
// (os/win/hotkeys.h).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/settings/key_chord.h"
#include "core/settings/shortcuts.h"

namespace sv::os {

using core::settings::Key;
using core::settings::KeyChord;

inline constexpr std::string_view kHotkeyTarget = "Skelvoran::platform::hotkey";

// A hotkey is a key chord; its id, under which the platform registers it,
// packs the modifier bits (ALT 0x1, CONTROL 0x8, SHIFT 0x200, SUPER 0x2000)
// shifted left by 16 with the key's number.
[[nodiscard]] std::uint32_t hotkey_id(const KeyChord& hotkey);
// "shift+", "control+", "alt+", "super+" for the modifiers held, in this
// order, then the key's code name: "alt+KeyC".
[[nodiscard]] std::string hotkey_display(const KeyChord& hotkey);

// Parses an accelerator text: tokens split at every "+"; modifier words
// (ALT/OPTION, CONTROL/CTRL/COMMANDORCONTROL..., SUPER/COMMAND/CMD, SHIFT)
// before one key of the key table, case-insensitively. No hotkey for a blank
// text. Errors name the text: an unrecognised key, an empty token, or an
// unexpected format (a token after the key, or no key).
[[nodiscard]] Result<std::optional<KeyChord>> parse_accelerator(std::string_view text);

// The quick-paste hotkeys (label + "+" + digit, slots 0 to 9 for the digits
// 1 to 9 and 0), empty while quick paste is off.
[[nodiscard]] std::vector<std::pair<KeyChord, int>> quick_paste_hotkey_specs(
    bool enabled, core::settings::QuickPasteModifiers modifiers);

// What a registered hotkey stands for.
struct HotkeyAction {
  // WinV: the Win+V chord where it is an ordinary hotkey (X11).
  enum class Kind : std::uint8_t { Panel, QuickPaste, Preference, PlainPaste, WinV };
  Kind kind = Kind::Panel;
  int slot = 0;  // quick paste only
  friend bool operator==(const HotkeyAction&, const HotkeyAction&) = default;
};

// The ids registered now and what they stand for; shared between the UI
// thread, which registers, and the bridge thread, which looks ids up.
class HotkeyActionMap {
 public:
  void insert(std::uint32_t id, HotkeyAction action);
  void erase(std::uint32_t id);
  [[nodiscard]] std::optional<HotkeyAction> find(std::uint32_t id) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::uint32_t, HotkeyAction> actions_;
};

// The error text of a hotkey that another program holds already.
inline constexpr std::string_view kHotkeyInUse = "already registered by another program";

// The platform's registration. Errors of register_hotkey carry kHotkeyInUse
// as their message when another program holds the chord.
class HotkeyRegistrar {
 public:
  virtual ~HotkeyRegistrar() = default;
  virtual Result<void> register_hotkey(const KeyChord& hotkey, std::uint32_t id) = 0;
  virtual Result<void> unregister_hotkey(const KeyChord& hotkey, std::uint32_t id) = 0;
};

// What the last registration asked for and did not get.
struct HotkeyFailures {
  std::vector<KeyChord> quick_paste_failed;
  bool panel_failed = false;
  bool preference_failed = false;
  bool plain_paste_failed = false;
  bool win_v_failed = false;
  friend bool operator==(const HotkeyFailures&, const HotkeyFailures&) = default;
};

// The registered global hotkeys of the UI thread (the `Hotkeys` global).
class Hotkeys {
 public:
  // `win_v_hotkey`: the "winV" setting registers Super+V as a hotkey, where
  // the platform has no takeover of its own.
  explicit Hotkeys(HotkeyRegistrar& registrar, bool win_v_hotkey = false)
      : registrar_(registrar),
        actions_(std::make_shared<HotkeyActionMap>()),
        win_v_hotkey_(win_v_hotkey) {}

  // Applies a Shortcuts section: unregisters what is no longer asked for,
  // registers what is new and records what failed. Nothing changes while
  // suspended or paused. An unchanged request keeps its hotkey registered;
  // a failed one is tried again by the next call.
  void register_hotkeys(const core::settings::Shortcuts& shortcuts);
  // Unregisters every hotkey and resets the failures to an empty record.
  void unregister_all();

  void set_suspended(bool suspended) { suspended_ = suspended; }
  void set_paused(bool paused) { paused_ = paused; }
  [[nodiscard]] bool suspended() const { return suspended_; }
  [[nodiscard]] bool paused() const { return paused_; }

  // The report of the last registration; empty before the first.
  [[nodiscard]] HotkeyFailures failures() const { return failures_.value_or(HotkeyFailures{}); }
  [[nodiscard]] const std::shared_ptr<HotkeyActionMap>& actions() const { return actions_; }
  [[nodiscard]] const std::optional<KeyChord>& panel() const { return panel_; }
  [[nodiscard]] const std::optional<KeyChord>& preference() const { return preference_; }
  [[nodiscard]] const std::optional<KeyChord>& plain_paste() const { return plain_paste_; }
  [[nodiscard]] const std::vector<KeyChord>& quick_paste() const { return quick_paste_; }

 private:
  bool register_one(const KeyChord& hotkey, HotkeyAction action);
  void unregister_one(const KeyChord& hotkey);
  // One shortcut of its own chord: what it holds, what the settings ask.
  struct SingleHotkey {
    std::optional<KeyChord>& held;
    std::optional<KeyChord> request;
    HotkeyAction action;
    std::string_view label;
  };
  using QuickPasteSpecs = std::vector<std::pair<KeyChord, int>>;
  // Releases every changed chord first, then registers the new ones.
  void apply_singles(std::span<const SingleHotkey> singles, const QuickPasteSpecs& quick);

  HotkeyRegistrar& registrar_;
  std::shared_ptr<HotkeyActionMap> actions_;
  bool win_v_hotkey_;
  std::optional<KeyChord> panel_;
  std::optional<KeyChord> preference_;
  std::optional<KeyChord> plain_paste_;
  std::optional<KeyChord> win_v_;
  std::vector<KeyChord> quick_paste_;
  bool suspended_ = false;
  bool paused_ = false;
  std::optional<HotkeyFailures> failures_;
};

// The JSON object of a hotkey in diagnostics: {"accelerator": text,
// "registered": true, false, or null when unknown or the text is blank}.
[[nodiscard]] std::string hotkey_diagnostic_entry(std::string_view accelerator,
                                                  std::optional<bool> registered);

// One hotkey event of the platform's queue.
struct HotkeyEvent {
  std::uint32_t id = 0;
  bool pressed = true;
};

// The platform's event queue: next() blocks until an event arrives and
// answers nothing once the queue is closed.
class HotkeyEvents {
 public:
  virtual ~HotkeyEvents() = default;
  virtual std::optional<HotkeyEvent> next() = 0;
};

// A platform's global-hotkey service: its registration and its event queue.
class HotkeyService : public HotkeyRegistrar, public HotkeyEvents {
 public:
  // Closes the queue: next() answers nothing from now on.
  virtual void close() = 0;
  // Masks the release of a held Alt or Windows key before a press is
  // dispatched (see HotkeyBridgeSinks); nothing where releases do nothing.
  virtual void mask_modifier_release() {}
  // Whether Win+V is an ordinary hotkey here rather than taken over by the
  // keyboard layer.
  [[nodiscard]] virtual bool win_v_is_hotkey() const { return false; }
};

// Where the bridge hands presses on. Each answers false when its receiver is
// gone, which ends the bridge.
struct HotkeyBridgeSinks {
  std::function<bool()> panel;
  std::function<bool(int slot)> quick_paste;
  std::function<bool()> preference;
  std::function<bool()> plain_paste;
  std::function<bool()> win_v;
  // Run before every press: on Windows it masks the release of a held Alt
  // or Windows key, so that the release does not open a menu; empty where
  // releases do nothing.
  std::function<void()> mask_modifier_release;
};

// The body of the "hotkey-bridge" thread: takes events until the queue
// closes or a receiver is gone; releases and unknown ids are ignored.
void hotkey_bridge_loop(HotkeyEvents& events, const HotkeyActionMap& actions,
                        const HotkeyBridgeSinks& sinks);

}  // namespace sv::os
