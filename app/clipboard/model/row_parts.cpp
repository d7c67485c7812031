/*
 * Stateless helpers that turn a list item into the texts, link targets, pictures and button looks
 * of its card. Links of both kinds go through url_target or mailto_target, and snippet_chip asks
 * the same path whether a chip is actionable, so look and target agree. For the buttons,
 * quick_action_next_visible is called repeatedly to take actions off a span, and quick_action_look
 * describes an action by starting from fixed constants and overriding them with the item's state.
 */
#include "app/clipboard/model/row_parts.h"

#include <array>
#include <numbers>

namespace sv::app::clipboard {

namespace {

// Matches five ASCII characters only, so no byte of a multi-byte UTF-8 character is ever trimmed
// away.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// The result is a view into the caller's text and must not outlive it. A text of blanks only comes
// back empty.
std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::optional<std::string> url_target(std::string_view text) {
  if (starts_with_ascii_ci(text, "www.")) return "https://" + std::string(text);
  if (starts_with_ascii_ci(text, "http://") || starts_with_ascii_ci(text, "https://")) {
    return std::string(text);
  }
  return std::nullopt;
}

// UTF-8 continuation bytes have the form 10xxxxxx: 0xBB & 0xC0 is 0x80, while the lead byte 0xE4
// gives 0xC0.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

struct ActionConstants {
  std::string_view id;
  std::string_view icon;
  std::string_view suffix;
};

// The views point at string literals, so a look may keep them for any length of time. With no
// default label, compilers can warn when a new action is missing here.
ActionConstants action_constants(ItemAction action) {
  switch (action) {
    case ItemAction::Paste:
      return {"paste", "sv-icons/lucide-clipboard-paste.svg", "paste"};
    case ItemAction::PastePlain:
      return {"paste-plain", "sv-icons/lucide-clipboard-type.svg", "pastePlain"};
    case ItemAction::PastePath:
      return {"paste-path", "sv-icons/lucide-file-symlink.svg", "pastePath"};
    case ItemAction::Copy:
      return {"copy", "icons/copy.svg", "copy"};
    case ItemAction::CopyPlain:
      return {"copy-plain", "sv-icons/lucide-copy-check.svg", "copyPlain"};
    case ItemAction::SplitWords:
      return {"split-words", "sv-icons/lucide-text-select.svg", "splitWords"};
    case ItemAction::OpenLink:
      return {"open-link", "sv-icons/lucide-square-arrow-out-up-right.svg", "openLink"};
    case ItemAction::SendEmail:
      return {"send-email", "sv-icons/lucide-mail.svg", "sendEmail"};
    case ItemAction::Reveal:
      return {"reveal", "sv-icons/lucide-folder-open.svg", "reveal"};
    case ItemAction::Note:
      return {"note", "sv-icons/lucide-notebook-pen.svg", "note"};
    case ItemAction::Star:
      return {"star", "icons/star.svg", "star"};
    case ItemAction::PinItem:
      return {"pin-item", "sv-icons/ph-push-pin-bold.svg", "pinItem"};
    case ItemAction::Delete:
      return {"delete", "sv-icons/lucide-trash.svg", "delete"};
  }
  // Reached only for a value outside the cases above, which is then shown as paste.
  return {"paste", "sv-icons/lucide-clipboard-paste.svg", "paste"};
}

}  // namespace

std::string_view type_label_key(TypeLabel label) {
  // Indexed by the enumerator's value, so the keys must stay in the order of TypeLabel. A value
  // past the end falls back to the text key.
  static constexpr std::array<std::string_view, 9> kKeys{
      "clipboard:types.text", "clipboard:types.html",  "clipboard:types.rtf",
      "clipboard:types.url",  "clipboard:types.email", "clipboard:types.color",
      "clipboard:types.path", "clipboard:types.image", "clipboard:types.files"};
  const auto index = static_cast<std::size_t>(label);
  return index < kKeys.size() ? kKeys[index] : kKeys[0];
}

bool is_wetype_origin(std::string_view origin_device_id) {
  return origin_device_id.starts_with("wetype:");
}

std::string expand_tabs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\t') {
      out += "    ";
    } else {
      out += c;
    }
  }
  return out;
}

// Tabs are expanded last, so those at a line's ends are trimmed and only inner ones become spaces:
// "\tsecond\t x" gives "second", four spaces for the tab, its own space, then "x".
std::string note_display_text(std::string_view note) {
  std::string joined;
  while (true) {
    const std::size_t end = note.find('\n');
    // On the last line end is npos and substr takes the rest, which is why the loop breaks only
    // after this line has been handled.
    const std::string_view line = trim(note.substr(0, end));
    if (!line.empty()) {
      if (!joined.empty()) joined += " / ";
      joined += line;
    }
    if (end == std::string_view::npos) break;
    note.remove_prefix(end + 1);
  }
  return expand_tabs(joined);
}

std::string row_label_text(const ListItem& item) {
  std::string_view text;
  // A summary that is present wins even when it is empty; there is then no fallback to the image
  // or file name. A text item without a summary has no label.
  if (item.summary) {
    text = item.summary->view();
  } else if (item.kind == ClipboardKind::Image) {
    text = item.content.view();
  } else if (item.kind == ClipboardKind::Files) {
    const auto entries = list_item_entries(item);
    if (!entries.empty()) text = entries.front().name.view();
  }
  // Cutting before trimming means a summary that starts with a newline gives an empty label, and a
  // "\r" left before the newline is dropped.
  return std::string(trim(text.substr(0, text.find('\n'))));
}

std::string row_accessible_label(std::string_view type_label, std::string_view text,
                                 std::string_view time) {
  std::string label(type_label);
  if (!text.empty()) {
    label += " · ";
    label += text;
  }
  label += " · ";
  label += time;
  return label;
}

std::string mailto_target(std::string_view address) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "mailto:";
  for (const char c : address) {
    // Must be unsigned: a negative char shifted right would index before the start of kHex. '?' is
    // 0x3F and becomes "%3F"; '%' is encoded too, so "%20" becomes "%2520".
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                            byte == '_' || byte == '~' || byte == '@';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

std::optional<std::string> normalize_link_url(int mode, std::string_view text) {
  switch (mode) {
    case 0:
      return url_target(text);
    case 1:
      return mailto_target(text);
    default:
      return std::nullopt;
  }
}

std::optional<std::string> snippet_open_target(SnippetKind kind, std::string_view text) {
  switch (kind) {
    case SnippetKind::Link:
      return url_target(text);
    case SnippetKind::Email:
      return mailto_target(text);
    default:
      return std::nullopt;
  }
}

std::optional<ThumbnailSource> row_thumbnail_source(const ListItem& item, float height_limit) {
  if (item.kind == ClipboardKind::Image) {
    // A display size already on the item is used as it is, without applying height_limit.
    // Otherwise 1920 x 1080 at a limit of 64 is fitted to 114 x 64.
    const auto [w, h] = item.image_display_size
                            ? *item.image_display_size
                            : image_display_size(item.width, item.height, height_limit);
    const std::string path =
        item.image_thumbnail_path ? item.image_thumbnail_path->str() : item.content.str();
    return ThumbnailSource{path, w, h};
  }
  if (item.kind == ClipboardKind::Files &&
      item.files_preview_kind == FilesPreviewKind::ImagePreview) {
    const auto entries = list_item_entries(item);
    if (entries.empty()) return std::nullopt;
    const FileRow& first = entries.front();
    const auto [w, h] = image_display_size(first.width, first.height, height_limit);
    return ThumbnailSource{first.path.str(), w, h};
  }
  return std::nullopt;
}

bool image_text_match_valid(const ImageTextMatch& match) {
  const std::string_view text = match.text.view();
  // Has to come first: with start < end <= size established, the boundary check below cannot read
  // past the text.
  if (match.start >= match.end || match.end > text.size()) return false;
  const auto boundary = [&](std::uint64_t at) {
    // The end of the text counts as a boundary and is tested before indexing, because end may
    // equal the size.
    return at == text.size() || !is_continuation(static_cast<unsigned char>(text[at]));
  };
  return boundary(match.start) && boundary(match.end);
}

// The span views the item's snippets, so the item must outlive it.
std::span<const QuickSnippet> row_snippets(const ListItem& item) {
  if (item.is_sensitive) return {};
  return item.quick_snippets;
}

// `rest` is the caller's cursor. Hidden actions are taken off as well as the returned one, so the
// next call goes on behind it, and calling until none comes back visits each configured action
// once.
std::optional<ItemAction> quick_action_next_visible(std::span<const ItemAction>& rest,
                                                    const ListItem& item, bool deletable) {
  while (!rest.empty()) {
    const ItemAction action = rest.front();
    rest = rest.subspan(1);
    const bool shown = action == ItemAction::Delete
                           ? deletable && item_action_available(action, item)
                           : item_action_available(action, item);
    if (shown) return action;
  }
  return std::nullopt;
}

QuickActionLook quick_action_look(const ListItem& item, ItemAction action,
                                  const std::optional<CopyFeedback>& feedback) {
  const ActionConstants constants = action_constants(action);
  QuickActionLook look{constants.id, constants.icon,
                       "clipboard:quickActions." + std::string(constants.suffix)};
  // Set outside the switch, so the pin is tilted by 45 degrees whether or not the item is pinned.
  if (action == ItemAction::PinItem) look.rotation = -std::numbers::pi_v<float> / 4;
  switch (action) {
    case ItemAction::Copy:
    case ItemAction::CopyPlain:
      // Both the item and the action must match, so copying as plain text does not mark the
      // ordinary copy button of the same row.
      if (feedback && feedback->item_id == item.id.view() && feedback->action == action) {
        look.tone = ActionTone::Success;
        look.icon = "sv-icons/lucide-circle-check.svg";
        look.tooltip_key = "clipboard:quickActions.copySuccess";
      }
      break;
    case ItemAction::Star:
      if (item.is_favorite) {
        look.tone = ActionTone::Warning;
        look.tooltip_key = "clipboard:quickActions.starActive";
      }
      break;
    case ItemAction::PinItem:
      if (item.is_pinned) {
        look.tone = ActionTone::Primary;
        look.tooltip_key = "clipboard:quickActions.pinItemActive";
      }
      break;
    case ItemAction::Note:
      // Only the tone changes; the tooltip is the same with and without a note.
      if (item.note) look.tone = ActionTone::Primary;
      break;
    case ItemAction::Delete:
      look.tone = ActionTone::Error;
      break;
    default:
      break;
  }
  return look;
}

SnippetChip snippet_chip(std::size_t index, const QuickSnippet& snippet, bool colors,
                         bool handler) {
  SnippetChip chip;
  chip.element_id = "snippet-" + std::to_string(index);
  chip.text_element_id = "snippet-text-" + std::to_string(index);
  chip.text = snippet.text;
  chip.actionable = snippet_open_target(snippet.kind, snippet.text).has_value();
  chip.dot = colors;
  chip.interactive = handler;
  // Counts characters by skipping continuation bytes: 31 three-byte characters are 93 bytes but
  // count as 31, just below the tooltip limit.
  std::size_t chars = 0;
  for (const char c : snippet.text) {
    if (!is_continuation(static_cast<unsigned char>(c))) ++chars;
  }
  if (handler && chars >= kSnippetTooltipChars) chip.tooltip = snippet.text;
  return chip;
}

FileLine file_line(const FileRow& entry) {
  return FileLine{entry.icon_path.has_value(), expand_tabs(entry.name.view()), !entry.exists};
}

}  // namespace sv::app::clipboard
