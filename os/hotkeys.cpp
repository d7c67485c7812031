/*
 * Turns the shortcut texts of the settings into key chords, keeps the platform's registrations in
 * step with them and passes key presses on to receivers. register_hotkeys parses the texts, has
 * apply_singles release and take chords through the registrar, then compares what was asked with
 * what is held to find the failures. register_one files each action under the id from hotkey_id,
 * and hotkey_bridge_loop looks up an event's id in the same map to choose its receiver. The map
 * has its own lock for this sharing; the fields of Hotkeys have none, so calls on it must stay on
 * one thread.
 */
#include "os/hotkeys.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/log/log.h"
#include "core/text/utf8.h"

namespace sv::os {
namespace {

using core::settings::modifier::kAlt;
using core::settings::modifier::kControl;
using core::settings::modifier::kShift;
using core::settings::modifier::kSuper;

// Changes ASCII letters only, so the bytes of other UTF-8 characters pass through and the locale
// plays no part.
std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Several names may lead to one key. A name must be written in upper case, since key_for_name
// compares it exactly with a word that is already upper-cased.
struct KeyName {
  std::string_view name;
  Key key;
};

// The names of the key table that are not built from a pattern below
// (letters, digits, numpad digits, F1 to F24). The numpad Enter and the media
// Pause are the keys they share their virtual key with, so they cannot be
// registered a second time under their other name.
constexpr auto kNamedKeys = std::to_array<KeyName>({
    {"BACKQUOTE", Key::Backquote},
    {"`", Key::Backquote},
    {"BACKSLASH", Key::Backslash},
    {"\\", Key::Backslash},
    {"BRACKETLEFT", Key::BracketLeft},
    {"[", Key::BracketLeft},
    {"BRACKETRIGHT", Key::BracketRight},
    {"]", Key::BracketRight},
    {"PAUSE", Key::Pause},
    {"PAUSEBREAK", Key::Pause},
    {"COMMA", Key::Comma},
    {",", Key::Comma},
    {"EQUAL", Key::Equal},
    {"=", Key::Equal},
    {"MINUS", Key::Minus},
    {"-", Key::Minus},
    {"PERIOD", Key::Period},
    {".", Key::Period},
    {"QUOTE", Key::Quote},
    {"'", Key::Quote},
    {"SEMICOLON", Key::Semicolon},
    {";", Key::Semicolon},
    {"SLASH", Key::Slash},
    {"/", Key::Slash},
    {"BACKSPACE", Key::Backspace},
    {"CAPSLOCK", Key::CapsLock},
    {"ENTER", Key::Enter},
    {"SPACE", Key::Space},
    {"TAB", Key::Tab},
    {"DELETE", Key::Delete},
    {"END", Key::End},
    {"HOME", Key::Home},
    {"INSERT", Key::Insert},
    {"PAGEDOWN", Key::PageDown},
    {"PAGEUP", Key::PageUp},
    {"PRINTSCREEN", Key::PrintScreen},
    {"SCROLLLOCK", Key::ScrollLock},
    {"ARROWDOWN", Key::Down},
    {"DOWN", Key::Down},
    {"ARROWLEFT", Key::Left},
    {"LEFT", Key::Left},
    {"ARROWRIGHT", Key::Right},
    {"RIGHT", Key::Right},
    {"ARROWUP", Key::Up},
    {"UP", Key::Up},
    {"NUMLOCK", Key::NumLock},
    {"ESCAPE", Key::Escape},
    {"ESC", Key::Escape},
    {"NUMPADADD", Key::NumpadAdd},
    {"NUMADD", Key::NumpadAdd},
    {"NUMPADPLUS", Key::NumpadAdd},
    {"NUMPLUS", Key::NumpadAdd},
    {"NUMPADDECIMAL", Key::NumpadDecimal},
    {"NUMDECIMAL", Key::NumpadDecimal},
    {"NUMPADDIVIDE", Key::NumpadDivide},
    {"NUMDIVIDE", Key::NumpadDivide},
    {"NUMPADENTER", Key::Enter},
    {"NUMENTER", Key::Enter},
    {"NUMPADEQUAL", Key::NumpadEqual},
    {"NUMEQUAL", Key::NumpadEqual},
    {"NUMPADMULTIPLY", Key::NumpadMultiply},
    {"NUMMULTIPLY", Key::NumpadMultiply},
    {"NUMPADSUBTRACT", Key::NumpadSubtract},
    {"NUMSUBTRACT", Key::NumpadSubtract},
    {"AUDIOVOLUMEDOWN", Key::AudioVolumeDown},
    {"VOLUMEDOWN", Key::AudioVolumeDown},
    {"AUDIOVOLUMEUP", Key::AudioVolumeUp},
    {"VOLUMEUP", Key::AudioVolumeUp},
    {"AUDIOVOLUMEMUTE", Key::AudioVolumeMute},
    {"VOLUMEMUTE", Key::AudioVolumeMute},
    {"MEDIAPLAY", Key::MediaPlay},
    {"MEDIAPAUSE", Key::Pause},
    {"MEDIAPLAYPAUSE", Key::MediaPlayPause},
    {"MEDIASTOP", Key::MediaStop},
    {"MEDIATRACKNEXT", Key::MediaTrackNext},
    {"MEDIATRACKPREV", Key::MediaTrackPrevious},
    {"MEDIATRACKPREVIOUS", Key::MediaTrackPrevious},
});

// Relies on the letters, the digits, the numpad digits and F1 to F24 each being numbered without
// gaps in Key: offset(Key::A, 2) has to be Key::C. Reordering the enum would silently bind other
// keys.
Key offset(Key first, int n) { return static_cast<Key>(static_cast<int>(first) + n); }

// Looks an upper-cased name up in the key table.
std::optional<Key> key_for_name(std::string_view name) {
  for (const KeyName& entry : kNamedKeys) {
    if (entry.name == name) return entry.key;
  }
  // Answers the distance from low when the rest is exactly one character in the range: "C" between
  // 'A' and 'Z' gives 2. The length check comes first, so an empty rest is never indexed.
  const auto single = [](std::string_view rest, char low, char high) -> std::optional<int> {
    if (rest.size() != 1 || rest[0] < low || rest[0] > high) return std::nullopt;
    return rest[0] - low;
  };
  // The empty prefix lets a bare "C" mean the same as "KEYC".
  for (const std::string_view prefix : {std::string_view("KEY"), std::string_view("")}) {
    if (name.starts_with(prefix)) {
      if (const auto n = single(name.substr(prefix.size()), 'A', 'Z')) return offset(Key::A, *n);
    }
  }
  for (const std::string_view prefix : {std::string_view("DIGIT"), std::string_view("")}) {
    if (name.starts_with(prefix)) {
      if (const auto n = single(name.substr(prefix.size()), '0', '9')) {
        return offset(Key::Digit0, *n);
      }
    }
  }
  // There is no empty prefix here, so "NUM7" is the numpad key while a bare "7" has already been
  // taken as the digit row's.
  for (const std::string_view prefix : {std::string_view("NUMPAD"), std::string_view("NUM")}) {
    if (name.starts_with(prefix)) {
      if (const auto n = single(name.substr(prefix.size()), '0', '9')) {
        return offset(Key::Numpad0, *n);
      }
    }
  }
  // A lone "F" was matched as a letter above. At most two digits without a leading zero are let
  // in, so "F01" is refused and the number cannot overflow; "F12" gives 12 and an offset of 11,
  // while "F25" falls through to no key.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F' && name[1] != '0') {
    int number = 0;
    for (const char c : name.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + (c - '0');
    }
    if (number >= 1 && number <= 24) return offset(Key::F1, number - 1);
  }
  return std::nullopt;
}

std::optional<std::uint8_t> modifier_for_word(std::string_view word) {
  if (word == "OPTION" || word == "ALT") return kAlt;
  // The combined words mean Control, while a bare COMMAND below means Super.
  if (word == "CONTROL" || word == "CTRL" || word == "COMMANDORCONTROL" ||
      word == "COMMANDORCTRL" || word == "CMDORCTRL" || word == "CMDORCONTROL") {
    return kControl;
  }
  if (word == "COMMAND" || word == "CMD" || word == "SUPER") return kSuper;
  if (word == "SHIFT") return kShift;
  return std::nullopt;
}

Error unrecognised_key(std::string_view token, std::string_view text) {
  return Error(fmt::format("unrecognised key \"{}\" in accelerator \"{}\"", token, text));
}

std::string_view action_label(HotkeyAction::Kind kind) {
  switch (kind) {
    case HotkeyAction::Kind::Panel:
      return "the panel";
    case HotkeyAction::Kind::QuickPaste:
      return "quick paste";
    case HotkeyAction::Kind::Preference:
      return "the preferences";
    case HotkeyAction::Kind::PlainPaste:
      return "plain paste";
    case HotkeyAction::Kind::WinV:
      return "Win+V";
  }
  // Reached only for a value outside the enum.
  return "";
}

// The request of one hotkey text: no hotkey when it is blank or invalid.
std::optional<KeyChord> requested(std::string_view label, std::string_view text) {
  // An invalid text is logged here and then looks like a blank one to register_hotkeys: a chord
  // held for it is released, and it is not counted among the failures.
  auto parsed = parse_accelerator(text);
  if (!parsed) {
    core::log::error(kHotkeyTarget, "{} hotkey {} is invalid: {}", label, text,
                     parsed.error().full());
    return std::nullopt;
  }
  return *parsed;
}

}  // namespace

// The key's number must stay below 0x10000, or it would run into the modifier bits and two chords
// could share an id. Control with Alt gives 0x9, so the id is 0x90000 plus the key's number.
std::uint32_t hotkey_id(const KeyChord& hotkey) {
  std::uint32_t bits = 0;
  if (hotkey.alt()) bits |= 0x1;
  if (hotkey.control()) bits |= 0x8;
  if (hotkey.shift()) bits |= 0x200;
  if (hotkey.super()) bits |= 0x2000;
  return bits << 16 | static_cast<std::uint32_t>(hotkey.key);
}

std::string hotkey_display(const KeyChord& hotkey) {
  std::string out;
  if (hotkey.shift()) out += "shift+";
  if (hotkey.control()) out += "control+";
  if (hotkey.alt()) out += "alt+";
  if (hotkey.super()) out += "super+";
  out += core::settings::key_code_name(hotkey.key);
  return out;
}

Result<std::optional<KeyChord>> parse_accelerator(std::string_view text) {
  // A blank text is a success without a chord, which callers can tell apart from an error.
  if (core::text::trim_unicode_whitespace(text).empty()) return std::optional<KeyChord>();
  std::vector<std::string_view> tokens;
  for (std::size_t start = 0;;) {
    const std::size_t plus = text.find('+', start);
    // For the last token plus is npos, and the count is still large enough to take the rest. After
    // a closing "+" start equals the size, which yields an empty token.
    tokens.push_back(text.substr(start, plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // Modifier words are not looked up on this path, so a lone "Alt" is an unrecognised key, and "
  // C" fails although "Alt + C" parses.
  if (tokens.size() == 1) {
    // A single token is the key, untrimmed.
    const auto key = key_for_name(ascii_upper(tokens.front()));
    if (!key) return fail(unrecognised_key(tokens.front(), text));
    return std::optional<KeyChord>(KeyChord{*key, 0});
  }
  KeyChord chord;
  bool have_key = false;
  for (const std::string_view raw : tokens) {
    const std::string_view token = core::text::trim_unicode_whitespace(raw);
    // Tested before the check for a second key, so "Alt+C+" is reported as an empty token and
    // "Alt+C+D" as an unexpected format.
    if (token.empty()) return fail(fmt::format("empty token in accelerator \"{}\"", text));
    if (have_key) return fail(fmt::format("unexpected format of accelerator \"{}\"", text));
    const std::string upper = ascii_upper(token);
    if (const auto bit = modifier_for_word(upper)) {
      // Setting a bit twice changes nothing, so "Alt+Alt+C" equals "Alt+C".
      chord.modifiers |= *bit;
      continue;
    }
    const auto key = key_for_name(upper);
    if (!key) return fail(unrecognised_key(token, text));
    chord.key = *key;
    have_key = true;
  }
  // Reached by a text of modifiers alone, such as "Ctrl+Shift".
  if (!have_key) return fail(fmt::format("unexpected format of accelerator \"{}\"", text));
  return std::optional<KeyChord>(chord);
}

std::vector<std::pair<KeyChord, int>> quick_paste_hotkey_specs(
    bool enabled, core::settings::QuickPasteModifiers modifiers) {
  std::vector<std::pair<KeyChord, int>> specs;
  if (!enabled) return specs;
  const std::string_view label = core::settings::quick_paste_modifiers_label(modifiers);
  constexpr std::string_view kSlotKeys = "1234567890";
  for (int slot = 0; slot < 10; ++slot) {
    const std::string text = fmt::format("{}+{}", label, kSlotKeys[slot]);
    auto parsed = parse_accelerator(text);
    if (!parsed) {
      core::log::error(kHotkeyTarget, "quick paste hotkey {} is invalid: {}", text,
                       parsed.error().full());
    } else if (*parsed) {
      // The slot travels with its chord, so a slot left out by an error does not shift the ones
      // after it.
      specs.emplace_back(**parsed, slot);
    }
  }
  return specs;
}

void HotkeyActionMap::insert(std::uint32_t id, HotkeyAction action) {
  const std::lock_guard lock(mutex_);
  // Overwrites an action already filed under the id.
  actions_[id] = action;
}

void HotkeyActionMap::erase(std::uint32_t id) {
  const std::lock_guard lock(mutex_);
  actions_.erase(id);
}

std::optional<HotkeyAction> HotkeyActionMap::find(std::uint32_t id) const {
  const std::lock_guard lock(mutex_);
  const auto found = actions_.find(id);
  if (found == actions_.end()) return std::nullopt;
  // Hands out a copy, which stays valid after the lock is released and the entry is erased.
  return found->second;
}

// Answers true only when the platform took the chord and the map knows it; callers record a chord
// as held on that answer alone.
bool Hotkeys::register_one(const KeyChord& hotkey, HotkeyAction action) {
  const std::uint32_t id = hotkey_id(hotkey);
  // Two shortcuts of this program on one chord: the platform would refuse
  // the second as taken, which would read as another program's doing.
  if (const auto holder = actions_->find(id); holder && *holder != action) {
    core::log::error(kHotkeyTarget, "hotkey {} could not be registered: it is already used for {}",
                     hotkey_display(hotkey), action_label(holder->kind));
    return false;
  }
  if (auto registered = registrar_.register_hotkey(hotkey, id); !registered) {
    core::log::error(kHotkeyTarget, "hotkey {} could not be registered: {}", hotkey_display(hotkey),
                     registered.error().full());
    return false;
  }
  // Filed only after the platform agreed, so a refused chord leaves no entry. A press arriving
  // before this line is ignored by the bridge as unknown.
  actions_->insert(id, action);
  return true;
}

void Hotkeys::unregister_one(const KeyChord& hotkey) {
  const std::uint32_t id = hotkey_id(hotkey);
  // Erased first, so presses still waiting in the queue find no action. If the platform then fails
  // to let go, that is only logged and the chord counts as released.
  actions_->erase(id);
  if (auto done = registrar_.unregister_hotkey(hotkey, id); !done) {
    core::log::warn(kHotkeyTarget, "hotkey {} could not be unregistered: {}",
                    hotkey_display(hotkey), done.error().full());
  }
}

void Hotkeys::apply_singles(std::span<const SingleHotkey> singles, const QuickPasteSpecs& quick) {
  // One change: every shortcut that changes gives its chord up before any
  // takes a new one, so that a chord moved from one shortcut to another
  // (the recorder's "use it here") is free when its new owner asks for it.
  std::vector<KeyChord> quick_requested;
  for (const auto& spec : quick) quick_requested.push_back(spec.first);
  // quick_paste_ lists only the chords that were obtained. If nine of ten were, the lists differ
  // on the next call, and the whole set is released and asked for again, which is how a failed
  // slot gets its retry.
  const bool quick_changes = quick_requested != quick_paste_;
  for (const SingleHotkey& single : singles) {
    // held refers to the field of Hotkeys itself, so clearing it here changes that field even
    // though the entry is const.
    if (single.request != single.held && single.held) {
      unregister_one(*std::exchange(single.held, std::nullopt));
    }
  }
  if (quick_changes) {
    // The exchange leaves quick_paste_ empty, ready to be refilled below with the chords that
    // succeed.
    for (const KeyChord& hotkey : std::exchange(quick_paste_, {})) unregister_one(hotkey);
  }
  // Order decides who wins when two changed shortcuts ask for one chord: earlier singles come
  // before later ones, and singles before quick paste. The loser is refused by register_one.
  for (const SingleHotkey& single : singles) {
    if (!single.request || single.request == single.held) continue;
    if (register_one(*single.request, single.action)) {
      single.held = single.request;
      core::log::info(kHotkeyTarget, "{} hotkey registered: {}", single.label,
                      hotkey_display(*single.request));
    }
  }
  if (quick_changes) {
    for (const auto& [hotkey, slot] : quick) {
      if (register_one(hotkey, {HotkeyAction::Kind::QuickPaste, slot})) {
        quick_paste_.push_back(hotkey);
      }
    }
    if (!quick_paste_.empty()) {
      core::log::info(kHotkeyTarget, "quick paste hotkeys registered: {}", quick_paste_.size());
    }
  }
}

void Hotkeys::register_hotkeys(const core::settings::Shortcuts& shortcuts) {
  const auto panel = requested("panel", shortcuts.open_clipboard);
  const auto preference = requested("preference", shortcuts.open_preference);
  const auto plain_paste = requested("plain paste", shortcuts.paste_plain);
  const auto quick =
      quick_paste_hotkey_specs(shortcuts.quick_paste.enabled, shortcuts.quick_paste.modifiers);
  // Returning here leaves the held chords and the last failure report as they were. The texts are
  // parsed before this point, so invalid ones are logged even while suspended or paused.
  if (suspended_ || paused_) return;

  using Kind = HotkeyAction::Kind;
  std::optional<KeyChord> win_v;
  // When the setting is switched off the request stays empty, which makes apply_singles release a
  // Win+V held so far.
  if (win_v_hotkey_ && shortcuts.win_v) win_v = KeyChord{Key::V, kSuper};
  const SingleHotkey singles[] = {
      {panel_, panel, {Kind::Panel}, "panel"},
      {preference_, preference, {Kind::Preference}, "preference"},
      {plain_paste_, plain_paste, {Kind::PlainPaste}, "plain paste"},
      {win_v_, win_v, {Kind::WinV}, "Win+V"},
  };
  apply_singles(singles, quick);

  HotkeyFailures failures;
  // A field takes its request only on success, so a difference means failure: if Alt+C is asked
  // for and refused, panel_ stays empty and differs. A shortcut without a request never counts as
  // failed.
  failures.panel_failed = panel && panel_ != panel;
  failures.preference_failed = preference && preference_ != preference;
  failures.plain_paste_failed = plain_paste && plain_paste_ != plain_paste;
  failures.win_v_failed = win_v && win_v_ != win_v;
  for (const auto& [hotkey, slot] : quick) {
    if (std::find(quick_paste_.begin(), quick_paste_.end(), hotkey) == quick_paste_.end()) {
      failures.quick_paste_failed.push_back(hotkey);
    }
  }
  failures_ = std::move(failures);
}

// Works while suspended or paused too and leaves both flags alone. With the fields emptied, the
// next register_hotkeys that is not held back asks for every chord afresh.
void Hotkeys::unregister_all() {
  for (std::optional<KeyChord>* held : {&panel_, &preference_, &plain_paste_, &win_v_}) {
    if (const auto hotkey = std::exchange(*held, std::nullopt)) unregister_one(*hotkey);
  }
  for (const KeyChord& hotkey : std::exchange(quick_paste_, {})) unregister_one(hotkey);
  failures_ = HotkeyFailures{};
}

std::string hotkey_diagnostic_entry(std::string_view accelerator, std::optional<bool> registered) {
  std::string escaped;
  for (const char c : accelerator) {
    // Only the backslash is added here; the character itself follows at the end of the loop body.
    if (c == '"' || c == '\\') escaped += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      escaped += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
      continue;
    }
    escaped += c;
  }
  const bool blank = core::text::trim_unicode_whitespace(accelerator).empty();
  // Blank outweighs a known state, so an empty accelerator gives null even when registered is
  // false.
  const std::string value = !registered || blank ? "null" : (*registered ? "true" : "false");
  return fmt::format(R"({{"accelerator":"{}","registered":{}}})", escaped, value);
}

void hotkey_bridge_loop(HotkeyEvents& events, const HotkeyActionMap& actions,
                        const HotkeyBridgeSinks& sinks) {
  // The receivers run on this thread, so a slow one holds up the events behind it.
  while (const auto event = events.next()) {
    if (!event->pressed) continue;
    const auto action = actions.find(event->id);
    // An id can be unknown because its hotkey was unregistered while the event waited in the
    // queue.
    if (!action) continue;
    // Every action masks, the preferences too: their window opens a moment
    // later, and a release of Alt that reaches the window in front before
    // then opens that window's menu bar.
    if (sinks.mask_modifier_release) sinks.mask_modifier_release();
    bool delivered = false;
    // The receivers are called without a check, so all five must be set; calling an empty
    // std::function throws. Only mask_modifier_release may be empty.
    switch (action->kind) {
      case HotkeyAction::Kind::Panel:
        delivered = sinks.panel();
        break;
      case HotkeyAction::Kind::QuickPaste:
        delivered = sinks.quick_paste(action->slot);
        break;
      case HotkeyAction::Kind::Preference:
        delivered = sinks.preference();
        break;
      case HotkeyAction::Kind::PlainPaste:
        delivered = sinks.plain_paste();
        break;
      case HotkeyAction::Kind::WinV:
        delivered = sinks.win_v();
        break;
    }
    if (!delivered) return;
  }
}

}  // namespace sv::os
