/*
 * Pins the text form of key chords with tables of strokes. The accepted ones must parse to the
 * given key and modifier bits and format back to the same bytes, near misses must not parse, and
 * each key must have a stroke name and a code name that no other key shares.
 */
#include "core/settings/key_chord.h"

#include <set>

#include <gtest/gtest.h>

namespace sv::core::settings {
namespace {

TEST(KeyChord, StrokesParseAndFormatBackByteForByte) {
  struct Case {
    std::string_view stroke;
    Key key;
    std::uint8_t modifiers;
  };
  // A dash both separates parts and names a key, so "secondary--" is secondary plus Minus and a
  // bare "-" is Minus alone.
  const Case cases[] = {
      {"enter", Key::Enter, 0},
      {"secondary-c", Key::C, modifier::kControl},
      {"secondary-shift-k", Key::K, modifier::kControl | modifier::kShift},
      {"shift-tab", Key::Tab, modifier::kShift},
      {"secondary--", Key::Minus, modifier::kControl},
      {"secondary-,", Key::Comma, modifier::kControl},
      {"secondary-\\", Key::Backslash, modifier::kControl},
      {"f24", Key::F24, 0},
      {"alt-super-v", Key::V, modifier::kAlt | modifier::kSuper},
      {"secondary-shift-alt-super-numpadadd", Key::NumpadAdd, 0x0f},
      {"-", Key::Minus, 0},
  };
  for (const Case& c : cases) {
    const auto chord = parse_keystroke(c.stroke);
    ASSERT_TRUE(chord) << c.stroke;
    EXPECT_EQ(chord->key, c.key) << c.stroke;
    EXPECT_EQ(chord->modifiers, c.modifiers) << c.stroke;
    EXPECT_EQ(format_keystroke(*chord), c.stroke);
  }
}

TEST(KeyChord, NonCanonicalStrokesAreNoChords) {
  // Modifier order is fixed: "secondary-shift-k" parses but "shift-secondary-c" does not. "f0" and
  // "f25" lie just outside the function keys.
  for (const std::string_view stroke :
       {"", "shift-", "secondary-", "shift-secondary-c", "secondary-secondary-c", "ctrl-c",
        "Secondary-c", "secondary-C", "f0", "f25", "secondary-plus", "numpadenter", "kp_enter"}) {
    EXPECT_FALSE(parse_keystroke(stroke)) << stroke;
  }
}

TEST(KeyChord, EveryKeyHasDistinctNames) {
  std::set<std::string_view> strokes;
  std::set<std::string_view> codes;
  for (const Key key : all_keys()) {
    // A set refuses a duplicate, so a false second names the clashing key.
    EXPECT_TRUE(strokes.insert(key_stroke_name(key)).second) << key_stroke_name(key);
    EXPECT_TRUE(codes.insert(key_code_name(key)).second) << key_code_name(key);
    EXPECT_EQ(key_from_stroke_name(key_stroke_name(key)), key);
  }
  EXPECT_EQ(key_code_name(Key::C), "KeyC");
  EXPECT_EQ(key_code_name(Key::Digit1), "Digit1");
  EXPECT_EQ(key_code_name(Key::Up), "ArrowUp");
}

}  // namespace
}  // namespace sv::core::settings
