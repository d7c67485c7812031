#pragma once

// The pure decisions behind a row card of the item list: its labels and
// texts, its link targets, which quick-action buttons it shows and how each
// looks, and what its snippet chips and file lines show. Nothing here draws;
// row_card.h lays these out and paints them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "app/clipboard/model/display_helpers.h"
#include "app/clipboard/model/list_item.h"
#include "core/settings/content.h"

namespace sv::app::clipboard {

using core::settings::ItemAction;

// "clipboard:types.text" ... "clipboard:types.files".
[[nodiscard]] std::string_view type_label_key(TypeLabel label);

// Whether an origin device id names the WeType companion ("wetype:...").
[[nodiscard]] bool is_wetype_origin(std::string_view origin_device_id);

// Every tab as four spaces.
[[nodiscard]] std::string expand_tabs(std::string_view text);

// A note on one line: its lines trimmed, empty ones dropped, joined by
// " / ", tabs expanded.
[[nodiscard]] std::string note_display_text(std::string_view note);

// The text a card names its item by: the first line of the summary,
// trimmed; without a summary the image file (image items) or the first
// file's name (files items). Empty when there is none.
[[nodiscard]] std::string row_label_text(const ListItem& item);

// The accessible label of a row: type, text and time joined by " · ", the
// text left out when empty.
[[nodiscard]] std::string row_accessible_label(std::string_view type_label, std::string_view text,
                                               std::string_view time);

// "mailto:" and the address with every byte outside the unreserved set and
// "@" percent-encoded, so that an address cannot add headers ("?cc=",
// "&body=") or other parts to the message it opens.
[[nodiscard]] std::string mailto_target(std::string_view address);

// The link target of a url (mode 0) or e-mail (mode 1) text: "www." gets
// "https://" in front, "http://" and "https://" stay as they are (prefixes
// in any ASCII case), other urls and other modes give none; an e-mail gives
// its mailto target.
[[nodiscard]] std::optional<std::string> normalize_link_url(int mode, std::string_view text);

// The open target of a quick snippet: links and e-mails as above, other
// kinds none. A snippet with a target is actionable.
[[nodiscard]] std::optional<std::string> snippet_open_target(SnippetKind kind,
                                                             std::string_view text);

// Where a card's picture comes from and the box it is drawn in.
struct ThumbnailSource {
  std::string path;
  float width = 0;  // logical px at text scale 1
  float height = 0;
  friend bool operator==(const ThumbnailSource&, const ThumbnailSource&) = default;
};

// Image items: their thumbnail file (the image file itself when the core
// named none) at `imageDisplaySize` or the fitted size; files items shown
// as an image preview: the first entry. Anything else: none.
[[nodiscard]] std::optional<ThumbnailSource> row_thumbnail_source(const ListItem& item,
                                                                  float height_limit);

// Whether a recognised-text match range can be highlighted: start before
// end, both inside the text and on UTF-8 character boundaries.
[[nodiscard]] bool image_text_match_valid(const ImageTextMatch& match);

// The snippets a card shows as chips: none for a sensitive item, whose
// snippets would show the secret the card hides.
[[nodiscard]] std::span<const QuickSnippet> row_snippets(const ListItem& item);

// The last successful copy: its item and whether it was copy or copyPlain.
struct CopyFeedback {
  std::string item_id;
  ItemAction action = ItemAction::Copy;
  friend bool operator==(const CopyFeedback&, const CopyFeedback&) = default;
};

// The next configured action from the front of `rest` that the item
// offers, taken off `rest`; none at the end. delete needs `deletable` too.
[[nodiscard]] std::optional<ItemAction> quick_action_next_visible(std::span<const ItemAction>& rest,
                                                                  const ListItem& item,
                                                                  bool deletable);

// The palette slot a quick-action button is drawn in.
enum class ActionTone : std::uint8_t { Secondary, Success, Warning, Primary, Error };

struct QuickActionLook {
  std::string_view element_id;  // "copy", "pin-item", ...
  std::string_view icon;        // asset path
  std::string tooltip_key;
  ActionTone tone = ActionTone::Secondary;
  float rotation = 0;  // radians
  friend bool operator==(const QuickActionLook&, const QuickActionLook&) = default;
};

// The button of `action` on `item`: a success mark only on the action of
// the copy feedback that names this item, active colours for a favourite's
// star, a pinned item's pin and an existing note; delete always in the
// error colour.
[[nodiscard]] QuickActionLook quick_action_look(const ListItem& item, ItemAction action,
                                                const std::optional<CopyFeedback>& feedback);

// One chip of a card's snippet row.
struct SnippetChip {
  std::string element_id;       // "snippet-<index>"
  std::string text_element_id;  // "snippet-text-<index>"
  std::string text;
  bool actionable = false;  // primary and underlined
  bool dot = false;         // a dot in the kind's colour before the text
  std::optional<std::string> tooltip;
  bool interactive = false;  // a handler takes its events
};

// Texts of 32 characters or more carry their full text as tooltip when a
// handler is present.
inline constexpr std::size_t kSnippetTooltipChars = 32;

[[nodiscard]] SnippetChip snippet_chip(std::size_t index, const QuickSnippet& snippet, bool colors,
                                       bool handler);

// One line of a files item.
struct FileLine {
  bool icon = false;  // the entry has an icon path
  std::string label;  // tabs expanded
  bool struck = false;
};
[[nodiscard]] FileLine file_line(const FileRow& entry);

}  // namespace sv::app::clipboard
