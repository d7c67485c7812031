/*
 * Holds plain option values together with the tables that carry them to JSON and to diagnostic
 * text. The member initializers are the defaults, EnumNames gives every enumerator a JSON and a
 * rendered spelling, and Record ties a JSON key and a rendered name to each member. The structs
 * check nothing themselves. A new option needs both a member and a field line: without the line it
 * would count in comparisons but be missing from the JSON and the rendering.
 */
#pragma once

// The five small records of the clipboard section: Search (the panel's search
// box), Preview (the hover and Space preview), Feedback (the copy sound),
// Filters (applications whose copies are not saved) and Sensitive (detected
// secrets).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.h"

namespace sv::core::settings {

// Written as the names, never as numbers of milliseconds.
enum class HoverDelay : std::uint8_t { Ms300, Ms500, Ms1000 };

enum class PreviewTextView : std::uint8_t { Plain, Words };

enum class CopySoundTone : std::uint8_t { Classic, Chirp, Bubble, Chime, Tick };

struct Search {
  bool default_focus = false;
  bool clear_on_hide = true;
  friend bool operator==(const Search&, const Search&) = default;
};

// Designated initializers can replace single members, as Clipboard does for text_view; the others
// then keep the defaults given here.
struct Preview {
  bool hover_enabled = true;
  // The value is an enumerator and not a duration: Ms500 is held as 1, so a timer needs a mapping
  // to milliseconds.
  HoverDelay hover_delay_ms = HoverDelay::Ms500;
  bool space_enabled = false;
  // A preview object read without "textView" gives Plain; the default
  // clipboard section sets Words (see Clipboard).
  PreviewTextView text_view = PreviewTextView::Plain;
  // One byte, so the range is 0 to 255.
  std::uint8_t gap = 28;  // pixels
  friend bool operator==(const Preview&, const Preview&) = default;
};

struct Feedback {
  bool copy_sound = false;
  // The type ends at 255, so code that scales a volume by this value has to expect 101 to 255 as
  // well.
  std::uint8_t copy_sound_volume = 100;  // percent; stored as given, even above 100
  CopySoundTone copy_sound_tone = CopySoundTone::Classic;
  friend bool operator==(const Feedback&, const Feedback&) = default;
};

struct Filters {
  // Source-application ids, kept as given (order and repeats included).
  std::vector<std::string> excluded_app_ids;
  // Order and repeats count here too: the lists {a, b} and {b, a} make two records unequal.
  friend bool operator==(const Filters&, const Filters&) = default;
};

// The flags are stored independently, so redact_secrets can be true while collect_secrets is
// false.
struct Sensitive {
  bool collect_secrets = true;
  bool redact_secrets = true;
  friend bool operator==(const Sensitive&, const Sensitive&) = default;
};

}  // namespace sv::core::settings

namespace sv::core::json {

// Names stand at the position of their enumerator: Ms1000 has the value 2 and its names come
// third. An array given too few names still compiles and ends in empty ones, so a new enumerator
// means changing the size and both lists together.
template <>
struct EnumNames<settings::HoverDelay> {
  static constexpr std::array<std::string_view, 3> json{"ms300", "ms500", "ms1000"};
  static constexpr std::array<std::string_view, 3> rendered{"Ms300", "Ms500", "Ms1000"};
};

template <>
struct EnumNames<settings::PreviewTextView> {
  static constexpr std::array<std::string_view, 2> json{"plain", "words"};
  static constexpr std::array<std::string_view, 2> rendered{"Plain", "Words"};
};

template <>
struct EnumNames<settings::CopySoundTone> {
  static constexpr std::array<std::string_view, 5> json{"classic", "chirp", "bubble", "chime",
                                                        "tick"};
  static constexpr std::array<std::string_view, 5> rendered{"Classic", "Chirp", "Bubble", "Chime",
                                                            "Tick"};
};

template <>
struct Record<settings::Search> {
  using R = settings::Search;
  static constexpr std::string_view name = "Search";
  // The first name of a field is its JSON key, the second its name in renderings. The key belongs
  // to the stored format, so it has to stay when a C++ member is renamed.
  static constexpr auto fields = std::tuple{
      field("defaultFocus", "default_focus", &R::default_focus),
      field("clearOnHide", "clear_on_hide", &R::clear_on_hide),
  };
};

template <>
struct Record<settings::Preview> {
  using R = settings::Preview;
  static constexpr std::string_view name = "Preview";
  static constexpr auto fields = std::tuple{
      field("hoverEnabled", "hover_enabled", &R::hover_enabled),
      field("hoverDelayMs", "hover_delay_ms", &R::hover_delay_ms),
      field("spaceEnabled", "space_enabled", &R::space_enabled),
      field("textView", "text_view", &R::text_view),
      field("gap", "gap", &R::gap),
  };
};

template <>
struct Record<settings::Feedback> {
  using R = settings::Feedback;
  static constexpr std::string_view name = "Feedback";
  static constexpr auto fields = std::tuple{
      field("copySound", "copy_sound", &R::copy_sound),
      field("copySoundVolume", "copy_sound_volume", &R::copy_sound_volume),
      field("copySoundTone", "copy_sound_tone", &R::copy_sound_tone),
  };
};

template <>
struct Record<settings::Filters> {
  using R = settings::Filters;
  static constexpr std::string_view name = "Filters";
  // A single field is wrapped in a tuple as well, the form that std::apply can walk.
  static constexpr auto fields =
      std::tuple{field("excludedAppIds", "excluded_app_ids", &R::excluded_app_ids)};
};

template <>
struct Record<settings::Sensitive> {
  using R = settings::Sensitive;
  static constexpr std::string_view name = "Sensitive";
  static constexpr auto fields = std::tuple{
      field("collectSecrets", "collect_secrets", &R::collect_secrets),
      field("redactSecrets", "redact_secrets", &R::redact_secrets),
  };
};

}  // namespace sv::core::json
