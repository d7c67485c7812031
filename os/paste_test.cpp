/*
 * Checks the paste step against fakes, with no window system or real keyboard. FakeDesktop plays
 * the foreground and the clipboard owner, and FakeKeyboard records what would have been typed. One
 * table drives type_paste through its outcomes, comparing the activation attempts, the returned
 * window or error, and the chords sent. Separate tests cover the content of the chord and a
 * keyboard that refuses it.
 */
#include "os/paste.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sv::os {
namespace {

// The three handles only need to differ; FakeDesktop counts kPanel alone as a window of this
// process.
constexpr std::uint64_t kTarget = 0x100;
constexpr std::uint64_t kPanel = 0x200;  // one of ours
constexpr std::uint64_t kOther = 0x300;  // another program's

class FakeKeyboard final : public KeyboardLayer {
 public:
  Result<void> hook_start(std::uint64_t, std::uint64_t) override { return {}; }
  void hook_stop() override {}
  // A refusal returns before recording, so sent holds accepted sequences only. The steps are
  // copied because a span does not own them.
  Result<void> send_key_sequence(std::span<const KeyStep> steps) override {
    if (refuse) return fail("XTest injected 0/4 events");
    sent.emplace_back(steps.begin(), steps.end());
    return {};
  }
  bool any_key_down(std::span<const KeyStep>) override { return false; }

  bool refuse = false;
  std::vector<std::vector<KeyStep>> sent;
};

class FakeDesktop final : public PasteDesktop {
 public:
  std::optional<std::uint64_t> foreground() override { return front; }
  bool is_own_window(std::uint64_t window) override { return window == kPanel; }
  // The attempt is recorded before the refusal, so a test can tell a failed activation from one
  // that was never tried. On success front changes, which the second foreground read in type_paste
  // then sees.
  bool activate(std::uint64_t window) override {
    activated.push_back(window);
    if (!takes_focus) return false;
    front = window;
    return true;
  }
  bool owns_clipboard() override { return owns; }

  std::optional<std::uint64_t> front;
  bool takes_focus = true;
  bool owns = true;
  std::vector<std::uint64_t> activated;
};

TEST(PasteChord, IsCtrlVAsOneSequenceOfFourSteps) {
  const auto chord = paste_chord();
  ASSERT_EQ(chord.size(), 4u);
  EXPECT_FALSE(chord[0].key);
  EXPECT_EQ(chord[0].modifier, core::settings::modifier::kControl);
  EXPECT_TRUE(chord[0].press);
  EXPECT_EQ(chord[1].key, Key::V);
  EXPECT_TRUE(chord[1].press);
  EXPECT_EQ(chord[2].key, Key::V);
  EXPECT_FALSE(chord[2].press);
  EXPECT_FALSE(chord[3].key);
  EXPECT_FALSE(chord[3].press);
  // The OR equals 0x0f only if the steps together cover all four low bits and set no higher one;
  // their order is not checked.
  std::uint8_t modifiers = 0;
  for (const KeyStep& key : paste_modifier_keys()) modifiers |= key.modifier;
  EXPECT_EQ(modifiers, 0x0f);  // Ctrl, Shift, Alt and Super
}

struct Case {
  const char* name;
  std::optional<std::uint64_t> front;  // in front when the chord is due
  std::optional<std::uint64_t> target;
  bool takes_focus;
  bool typed;
  // The expected activate calls in order; empty means the foreground must be left alone.
  std::vector<std::uint64_t> activated;
  const char* error;  // start of the error when not typed
  // Defaults to true, so only the rows about a lost clipboard spell it out.
  bool owns_clipboard = true;
};

TEST(TypePaste, GoesOnlyToTheWindowThatWasInFront) {
  // The row with the panel in front and a lost clipboard still expects an activation, which pins
  // the order: foreground first, clipboard last.
  const Case cases[] = {
      {"target already in front", kTarget, kTarget, true, true, {}, ""},
      {"panel in front gives it back", kPanel, kTarget, true, true, {kTarget}, ""},
      {"nobody in front gives it back", std::nullopt, kTarget, true, true, {kTarget}, ""},
      {"another program came to the front",
       kOther,
       kTarget,
       true,
       false,
       {},
       "another window came to the front;"},
      {"target refuses the foreground",
       kPanel,
       kTarget,
       false,
       false,
       {kTarget},
       "the window that was in front did not take the foreground back;"},
      {"hotkey paste types into whatever is in front", kOther, std::nullopt, true, true, {}, ""},
      {"another program took the clipboard",
       kPanel,
       kTarget,
       true,
       false,
       {kTarget},
       "another program took the clipboard; the item was not pasted",
       false},
      {"a hotkey paste after another program took the clipboard",
       kOther,
       std::nullopt,
       true,
       false,
       {},
       "another program took the clipboard; the item was not pasted",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeKeyboard keyboard;
    FakeDesktop desktop;
    desktop.front = c.front;
    desktop.takes_focus = c.takes_focus;
    desktop.owns = c.owns_clipboard;
    auto typed = type_paste(keyboard, desktop, c.target);
    EXPECT_EQ(desktop.activated, c.activated);
    if (c.typed) {
      // A failed ASSERT leaves the whole test, so later rows do not run; SCOPED_TRACE names the
      // row that stopped it.
      ASSERT_TRUE(typed) << typed.error().full();
      // With no target the answer is the window found in front, so the hotkey row expects 0x300.
      EXPECT_EQ(*typed, c.target ? c.target : c.front);
      ASSERT_EQ(keyboard.sent.size(), 1u);
      EXPECT_EQ(keyboard.sent[0].size(), 4u);
    } else {
      ASSERT_FALSE(typed);
      EXPECT_TRUE(typed.error().full().starts_with(c.error)) << typed.error().full();
      // Once the clipboard is lost the message must not claim the item is still there, so this
      // text is only required of the foreground errors.
      if (c.owns_clipboard) {
        EXPECT_NE(typed.error().full().find("the item is on the clipboard but was not pasted"),
                  std::string::npos);
      }
      EXPECT_TRUE(keyboard.sent.empty());
    }
  }
}

// The target is already in front and the clipboard is owned, so the send is the only step that can
// fail. Its error must come back word for word, with no context added.
TEST(TypePaste, ARefusedKeystrokeIsTheError) {
  FakeKeyboard keyboard;
  keyboard.refuse = true;
  FakeDesktop desktop;
  desktop.front = kTarget;
  auto typed = type_paste(keyboard, desktop, kTarget);
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error().full(), "XTest injected 0/4 events");
}

}  // namespace
}  // namespace sv::os
