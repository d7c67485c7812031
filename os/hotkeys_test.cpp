/*
 * Tests accelerator parsing, the registration of hotkeys and the dispatch of their presses without
 * the operating system. FakeRegistrar takes the system's place: register_hotkeys calls into it,
 * and it logs one signed text per call. Tests drain that log with take_calls between steps, so
 * that an expectation sees the calls of its own step. The Hotkeys object keeps what it holds from
 * one call to the next, so a test can edit a Shortcuts value, pass it again and check the
 * difference alone. ScriptedEvents feeds the bridge loop from a queue and ends it when the queue
 * is empty.
 */
#include "os/hotkeys.h"

#include <deque>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/captured_log.h"

namespace sv::os {
namespace {

using core::settings::QuickPasteModifiers;
using core::settings::Shortcuts;
namespace mod = core::settings::modifier;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Puts all captured messages into one text, so that a HasSubstr check need not know which message
// holds the words.
std::string joined(const testing::CapturedLog& log) {
  std::string text;
  for (const std::string& message : log.messages()) text += message + "\n";
  return text;
}

TEST(Accelerator, Grammar) {
  struct Case {
    std::string_view text;
    std::optional<KeyChord> hotkey;  // when it parses
    std::string_view error;          // start of the error text otherwise
  };
  // Blanks around the parts of a text with a plus sign are ignored, as in " alt + c ", but a lone
  // key is taken as it stands, so " C" is an unrecognised key. Modifiers come first and exactly
  // one key comes last. A modifier given twice counts once: Ctrl+Ctrl+F5 is the same chord as
  // Ctrl+F5.
  const Case cases[] = {
      {"Alt+C", KeyChord{Key::C, mod::kAlt}, ""},
      {" alt + c ", KeyChord{Key::C, mod::kAlt}, ""},
      {"C", KeyChord{Key::C, 0}, ""},
      {" C", std::nullopt, "unrecognised key"},
      {"", std::nullopt, ""},
      {"   ", std::nullopt, ""},
      {"Ctrl+", std::nullopt, "empty token"},
      {"Ctrl++", std::nullopt, "empty token"},
      {"C+Ctrl", std::nullopt, "unexpected format"},
      {"Ctrl+A+B", std::nullopt, "unexpected format"},
      {"Ctrl+Shift", std::nullopt, "unexpected format"},
      {"Ctrl+Plus", std::nullopt, "unrecognised key"},
      {"CommandOrControl+K", KeyChord{Key::K, mod::kControl}, ""},
      {"Ctrl+K", KeyChord{Key::K, mod::kControl}, ""},
      {"Cmd+K", KeyChord{Key::K, mod::kSuper}, ""},
      {"Super+V", KeyChord{Key::V, mod::kSuper}, ""},
      {"Option+Shift+Digit1", KeyChord{Key::Digit1, mod::kAlt | mod::kShift}, ""},
      {"Control+Shift+0", KeyChord{Key::Digit0, mod::kControl | mod::kShift}, ""},
      {"Ctrl+Ctrl+F5", KeyChord{Key::F5, mod::kControl}, ""},
      {"F24", KeyChord{Key::F24, 0}, ""},
      {"F25", std::nullopt, "unrecognised key"},
      {"F05", std::nullopt, "unrecognised key"},
      {"Alt+Num7", KeyChord{Key::Numpad7, mod::kAlt}, ""},
      {"Alt+ArrowUp", KeyChord{Key::Up, mod::kAlt}, ""},
      {"Shift+Esc", KeyChord{Key::Escape, mod::kShift}, ""},
      {"Alt+MediaTrackPrev", KeyChord{Key::MediaTrackPrevious, mod::kAlt}, ""},
      // Keys that share a virtual key are one key.
      {"Ctrl+NumpadEnter", KeyChord{Key::Enter, mod::kControl}, ""},
      {"Ctrl+MediaPause", KeyChord{Key::Pause, mod::kControl}, ""},
      // The numpad's = is a key of its own, not E.
      {"Ctrl+NumpadEqual", KeyChord{Key::NumpadEqual, mod::kControl}, ""},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_accelerator(c.text);
    // An empty error column means that the text must parse, even if the chord column is empty too:
    // blank text is a success that holds no chord.
    if (!c.error.empty()) {
      ASSERT_FALSE(parsed) << c.text;
      EXPECT_TRUE(parsed.error().message().starts_with(c.error)) << parsed.error().message();
      // The message also has to quote the accelerator exactly as it was given.
      EXPECT_THAT(parsed.error().message(), HasSubstr(std::string(c.text)));
      continue;
    }
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().full();
    EXPECT_EQ(*parsed, c.hotkey) << c.text;
  }
}

TEST(Accelerator, IdsAndDisplay) {
  const KeyChord alt_c{Key::C, mod::kAlt};
  // The modifiers sit above the low 16 bits and the key within them. Alt alone gives 1 in the
  // upper part, so the id is 0x10000 combined with the key's number.
  EXPECT_EQ(hotkey_id(alt_c), (0x1u << 16) | static_cast<std::uint32_t>(Key::C));
  EXPECT_EQ(hotkey_display(alt_c), "alt+KeyC");
  // The display order is fixed as shift, control, alt, super, whatever order the flags are
  // combined in, since a bit mask keeps no order.
  EXPECT_EQ(hotkey_display({Key::Digit1, mod::kControl | mod::kShift | mod::kAlt | mod::kSuper}),
            "shift+control+alt+super+Digit1");
  // Actions are looked up by id, so two chords with one id would trigger the wrong action. The
  // inner loop runs through all 16 values of a four-bit modifier mask for each key, and insert
  // reports false on the first duplicate.
  std::set<std::uint32_t> ids;
  for (const Key key : core::settings::all_keys()) {
    for (std::uint8_t m = 0; m < 16; ++m) EXPECT_TRUE(ids.insert(hotkey_id({key, m})).second);
  }
}

TEST(Accelerator, QuickPasteSpecs) {
  EXPECT_THAT(quick_paste_hotkey_specs(false, QuickPasteModifiers::ControlShift), IsEmpty());
  const auto specs = quick_paste_hotkey_specs(true, QuickPasteModifiers::ControlShift);
  // Stops the test here on a wrong size, because the lines below index up to 9. Slots count from 0
  // while the digits start at 1: slot 0 is on Digit1, and slot 9, the last, is on Digit0.
  ASSERT_EQ(specs.size(), 10u);
  EXPECT_EQ(specs[0].first, (KeyChord{Key::Digit1, mod::kControl | mod::kShift}));
  EXPECT_EQ(specs[0].second, 0);
  EXPECT_EQ(specs[9].first, (KeyChord{Key::Digit0, mod::kControl | mod::kShift}));
  EXPECT_EQ(specs[9].second, 9);
}

TEST(Accelerator, DiagnosticEntry) {
  EXPECT_EQ(hotkey_diagnostic_entry("Alt+C", true), R"({"accelerator":"Alt+C","registered":true})");
  EXPECT_EQ(hotkey_diagnostic_entry("Alt+C", false),
            R"({"accelerator":"Alt+C","registered":false})");
  EXPECT_EQ(hotkey_diagnostic_entry("Alt+C", std::nullopt),
            R"({"accelerator":"Alt+C","registered":null})");
  // Blank text names no hotkey, so the entry says null even though the caller passed true.
  EXPECT_EQ(hotkey_diagnostic_entry("  ", true), R"({"accelerator":"  ","registered":null})");
}

// A registrar that records every call and refuses the chords it is told
// another program holds.
class FakeRegistrar final : public HotkeyRegistrar {
 public:
  // The attempt is logged before it is judged, so refused calls show up as well. An id that is
  // still held is refused just like a taken chord; this exposes code that registers a chord for
  // its new owner before the old one has released it.
  Result<void> register_hotkey(const KeyChord& hotkey, std::uint32_t id) override {
    calls.push_back("+" + hotkey_display(hotkey));
    if (taken.contains(hotkey) || held.contains(id)) return fail(std::string(kHotkeyInUse));
    held.insert(id);
    return {};
  }
  // Succeeds even for an id that is not held, so a needless release can be seen only in the call
  // log.
  Result<void> unregister_hotkey(const KeyChord& hotkey, std::uint32_t id) override {
    calls.push_back("-" + hotkey_display(hotkey));
    held.erase(id);
    return {};
  }
  // Hands over the log and leaves an empty one behind, so the next step starts from nothing.
  std::vector<std::string> take_calls() { return std::exchange(calls, {}); }

  // Tests fill this to have a chord refused and clear it to let the next attempt through.
  std::set<KeyChord> taken;
  // Ids granted and not yet released.
  std::set<std::uint32_t> held;
  std::vector<std::string> calls;
};

class RegistrationDiff : public ::testing::Test {
 protected:
  FakeRegistrar registrar_;
  // Declared after registrar_, because members are destroyed in reverse order and the registrar
  // must outlive the object that calls it.
  Hotkeys hotkeys_{registrar_};
};

TEST_F(RegistrationDiff, RegistersOnceAndKeepsWhatIsUnchanged) {
  // The defaults ask for two chords, Alt+C for the panel and Alt+X for the preferences; plain
  // paste and quick paste start without any.
  Shortcuts s;
  hotkeys_.register_hotkeys(s);
  EXPECT_THAT(registrar_.take_calls(), ElementsAre("+alt+KeyC", "+alt+KeyX"));
  EXPECT_EQ(hotkeys_.failures(), HotkeyFailures{});
  EXPECT_EQ(hotkeys_.actions()->find(hotkey_id({Key::C, mod::kAlt})),
            HotkeyAction{HotkeyAction::Kind::Panel});

  // The same settings again must cause no calls at all.
  hotkeys_.register_hotkeys(s);
  EXPECT_THAT(registrar_.take_calls(), IsEmpty());

  s.open_clipboard = "Ctrl+Shift+V";
  s.paste_plain = "Ctrl+Alt+V";
  hotkeys_.register_hotkeys(s);
  // Alt+X did not change and so does not appear. The old panel chord is released before the two
  // new ones are registered.
  EXPECT_THAT(registrar_.take_calls(),
              ElementsAre("-alt+KeyC", "+shift+control+KeyV", "+control+alt+KeyV"));
  // The released chord must also leave the action map, or its id would still lead to the panel.
  EXPECT_FALSE(hotkeys_.actions()->find(hotkey_id({Key::C, mod::kAlt})));

  // A blank text unregisters that hotkey; an invalid one too, with an error.
  s.open_preference = " ";
  s.paste_plain = "Ctrl+Nope";
  testing::CapturedLog log;
  hotkeys_.register_hotkeys(s);
  EXPECT_THAT(registrar_.take_calls(), ElementsAre("-alt+KeyX", "-control+alt+KeyV"));
  EXPECT_THAT(joined(log), HasSubstr("plain paste hotkey Ctrl+Nope is invalid: unrecognised key"));
  // An invalid text is logged but does not count as a failed registration.
  EXPECT_EQ(hotkeys_.failures(), HotkeyFailures{});
}

TEST_F(RegistrationDiff, FailuresAreReportedAndTriedAgain) {
  registrar_.taken.insert({Key::C, mod::kAlt});
  Shortcuts s;
  testing::CapturedLog log;
  hotkeys_.register_hotkeys(s);
  EXPECT_TRUE(hotkeys_.failures().panel_failed);
  EXPECT_FALSE(hotkeys_.failures().preference_failed);
  // A refused chord is not kept as the panel's hotkey. The next call therefore finds Alt+C wanted
  // but not held, and tries it again.
  EXPECT_FALSE(hotkeys_.panel());
  EXPECT_THAT(joined(log), HasSubstr("hotkey alt+KeyC could not be registered: already registered "
                                     "by another program"));
  registrar_.take_calls();

  // Nothing changed, yet the failed one is tried again.
  registrar_.taken.clear();
  hotkeys_.register_hotkeys(s);
  // Alt+X was granted the first time, so only the missing chord is asked for.
  EXPECT_THAT(registrar_.take_calls(), ElementsAre("+alt+KeyC"));
  EXPECT_FALSE(hotkeys_.failures().panel_failed);
}

TEST_F(RegistrationDiff, QuickPasteSlotFailureKeepsTheOthers) {
  Shortcuts s;
  // With the two default shortcuts emptied, quick paste is the only source of calls.
  s.open_clipboard.clear();
  s.open_preference.clear();
  s.quick_paste = {true, QuickPasteModifiers::ControlShift};
  const KeyChord seventh{Key::Digit7, mod::kControl | mod::kShift};
  registrar_.taken.insert(seventh);
  hotkeys_.register_hotkeys(s);
  EXPECT_EQ(hotkeys_.quick_paste().size(), 9u);
  EXPECT_THAT(hotkeys_.failures().quick_paste_failed, ElementsAre(seventh));
  // Digit7 is slot 6, so slot 9 comes after the refused one. Finding it with its own number shows
  // that a failure neither stops the rest nor shifts their numbering.
  EXPECT_EQ(hotkeys_.actions()->find(hotkey_id({Key::Digit0, mod::kControl | mod::kShift})),
            (HotkeyAction{HotkeyAction::Kind::QuickPaste, 9}));
  registrar_.take_calls();

  // The lists differ, so all nine go and all ten come back.
  registrar_.taken.clear();
  hotkeys_.register_hotkeys(s);
  const auto calls = registrar_.take_calls();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](auto& c) { return c[0] == '-'; }), 9);
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](auto& c) { return c[0] == '+'; }), 10);
  EXPECT_THAT(hotkeys_.failures().quick_paste_failed, IsEmpty());
}

// A chord taken from one shortcut for another (the recorder's "use it
// here"), or two shortcuts that swap chords: every changed chord is given
// up before any is registered, so each new owner gets its chord at once.
TEST_F(RegistrationDiff, AChordMovedBetweenShortcutsIsReleasedBeforeItIsRegistered) {
  Shortcuts s;
  hotkeys_.register_hotkeys(s);
  registrar_.take_calls();
  s.open_clipboard = "Alt+X";
  s.open_preference = "";
  hotkeys_.register_hotkeys(s);
  // Alt+X still belongs to the preferences when the call begins, and the fake refuses an id that
  // is held. Registering it for the panel any earlier would fail.
  EXPECT_THAT(registrar_.take_calls(), ElementsAre("-alt+KeyC", "-alt+KeyX", "+alt+KeyX"));
  EXPECT_EQ(hotkeys_.panel(), (KeyChord{Key::X, mod::kAlt}));
  EXPECT_EQ(hotkeys_.preference(), std::nullopt);
  EXPECT_EQ(hotkeys_.failures(), HotkeyFailures{});
  EXPECT_EQ(hotkeys_.actions()->find(hotkey_id({Key::X, mod::kAlt})),
            HotkeyAction{HotkeyAction::Kind::Panel});

  // Prepares the swap: the panel keeps Alt+X and the preferences get Alt+C, then the two trade
  // chords.
  s.open_preference = "Alt+C";
  hotkeys_.register_hotkeys(s);
  s.open_clipboard = "Alt+C";
  s.open_preference = "Alt+X";
  registrar_.take_calls();
  hotkeys_.register_hotkeys(s);
  // Releases and registrations both take the panel first: it gives up X, the preferences give up
  // C, then the panel gets C and the preferences get X.
  EXPECT_THAT(registrar_.take_calls(),
              ElementsAre("-alt+KeyX", "-alt+KeyC", "+alt+KeyC", "+alt+KeyX"));
  EXPECT_EQ(hotkeys_.panel(), (KeyChord{Key::C, mod::kAlt}));
  EXPECT_EQ(hotkeys_.preference(), (KeyChord{Key::X, mod::kAlt}));
  EXPECT_EQ(hotkeys_.failures(), HotkeyFailures{});
}

TEST_F(RegistrationDiff, OneChordUnderTwoNamesIsRegisteredOnce) {
  Shortcuts s;
  s.open_clipboard = "Ctrl+Enter";
  s.open_preference = "";
  s.paste_plain = "Ctrl+NumpadEnter";
  testing::CapturedLog log;
  hotkeys_.register_hotkeys(s);
  // Both names parse to the same chord. The panel comes first and gets it; plain paste is marked
  // as failed without the registrar being asked.
  EXPECT_THAT(registrar_.take_calls(), ElementsAre("+control+Enter"));
  EXPECT_TRUE(hotkeys_.failures().plain_paste_failed);
  EXPECT_THAT(joined(log), HasSubstr("it is already used for the panel"));
}

TEST(RegistrationDiffWinV, SuperVIsAHotkeyOnlyWhereAsked) {
  FakeRegistrar registrar;
  Shortcuts s;
  s.open_clipboard.clear();
  s.open_preference.clear();
  s.win_v = true;
  // Without the second argument, win_v leads to no registrar call; the object built with true
  // below registers Super+V as an ordinary chord.
  Hotkeys taken_over(registrar);
  taken_over.register_hotkeys(s);
  EXPECT_THAT(registrar.take_calls(), IsEmpty());
  Hotkeys ordinary(registrar, true);
  ordinary.register_hotkeys(s);
  EXPECT_THAT(registrar.take_calls(), ElementsAre("+super+KeyV"));
  EXPECT_EQ(ordinary.actions()->find(hotkey_id({Key::V, mod::kSuper})),
            HotkeyAction{HotkeyAction::Kind::WinV});
  s.win_v = false;
  ordinary.register_hotkeys(s);
  EXPECT_THAT(registrar.take_calls(), ElementsAre("-super+KeyV"));
}

TEST_F(RegistrationDiff, SuspendedOrPausedChangesNothing) {
  Shortcuts s;
  hotkeys_.register_hotkeys(s);
  registrar_.take_calls();
  hotkeys_.set_suspended(true);
  hotkeys_.unregister_all();
  EXPECT_THAT(registrar_.take_calls(), ElementsAre("-alt+KeyC", "-alt+KeyX"));
  s.open_clipboard = "Alt+V";
  // The new chord is neither registered nor lost: the call does nothing while suspended, and a
  // later call with the same settings applies it.
  hotkeys_.register_hotkeys(s);
  EXPECT_THAT(registrar_.take_calls(), IsEmpty());
  hotkeys_.set_suspended(false);
  // Pausing has to block registration by itself, so suspension is lifted first.
  hotkeys_.set_paused(true);
  hotkeys_.register_hotkeys(s);
  EXPECT_THAT(registrar_.take_calls(), IsEmpty());
  hotkeys_.set_paused(false);
  hotkeys_.register_hotkeys(s);
  // unregister_all gave up both chords, so the unchanged Alt+X comes back along with the new
  // Alt+V.
  EXPECT_THAT(registrar_.take_calls(), ElementsAre("+alt+KeyV", "+alt+KeyX"));
}

class ScriptedEvents final : public HotkeyEvents {
 public:
  // Gives the events in order. Nothing means the end, which lets hotkey_bridge_loop return instead
  // of waiting for more.
  std::optional<HotkeyEvent> next() override {
    if (events.empty()) return std::nullopt;
    // Copied first, because pop_front destroys the element that front refers to.
    auto event = events.front();
    events.pop_front();
    return event;
  }
  std::deque<HotkeyEvent> events;
};

TEST(HotkeyBridge, DispatchesPressesAndMasksTheModifierOfEach) {
  HotkeyActionMap actions;
  const KeyChord panel{Key::C, mod::kAlt};
  const KeyChord preference{Key::X, mod::kAlt};
  const KeyChord slot{Key::Digit0, mod::kControl};
  actions.insert(hotkey_id(panel), {HotkeyAction::Kind::Panel});
  actions.insert(hotkey_id(preference), {HotkeyAction::Kind::Preference});
  actions.insert(hotkey_id(slot), {HotkeyAction::Kind::QuickPaste, 9});
  ScriptedEvents events;
  // The entry with false and the id 12345, which has no action, must leave no trace in `seen`, not
  // even a mask.
  events.events = {{hotkey_id(panel), true},
                   {hotkey_id(panel), false},
                   {12345, true},
                   {hotkey_id(preference), true},
                   {hotkey_id(slot), true}};
  std::vector<std::string> seen;
  // Each sink notes its call and returns true through the comma operator, which tells the loop
  // that the receiver is still there.
  HotkeyBridgeSinks sinks{
      .panel = [&] { return seen.push_back("panel"), true; },
      .quick_paste = [&](int n) { return seen.push_back("slot " + std::to_string(n)), true; },
      .preference = [&] { return seen.push_back("preference"), true; },
      .plain_paste = [&] { return seen.push_back("plain"), true; },
      .win_v = [&] { return seen.push_back("win-v"), true; },
      .mask_modifier_release = [&] { seen.push_back("mask"); },
  };
  hotkey_bridge_loop(events, actions, sinks);
  // The mask comes before the sink each time, and the slot number arrives as it was stored in the
  // action.
  EXPECT_THAT(seen, ElementsAre("mask", "panel", "mask", "preference", "mask", "slot 9"));

  // A receiver that is gone ends the loop.
  events.events = {{hotkey_id(panel), true}, {hotkey_id(preference), true}};
  seen.clear();
  sinks.panel = [] { return false; };
  hotkey_bridge_loop(events, actions, sinks);
  // The mask was already sent when the panel sink returned false; that sink notes nothing itself.
  EXPECT_THAT(seen, ElementsAre("mask"));
  // The preference event is still queued, so the loop stopped without asking for another.
  EXPECT_EQ(events.events.size(), 1u);
}

}  // namespace
}  // namespace sv::os
