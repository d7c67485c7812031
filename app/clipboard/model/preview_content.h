#pragma once

// What the preview panel shows for one item, as the panel's data source
// hands it over: the item's text, words, snippets, rich-text blocks, image
// or files, built from the store's preview of the item, with the store's
// estimate of the room it takes. The panel only reads it.
//
// These records sit below both the data source that builds them and the
// panel that draws them, so neither depends on the other.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/clipboard/fragment.h"
#include "core/db/item_kinds.h"
#include "core/ops/presenter.h"
#include "core/presenter/html_preview.h"
#include "core/presenter/text.h"

namespace sv::app::clipboard {

using core::db::ClipboardKind;
using core::db::ClipboardSubKind;
using SnippetKind = core::db::QuickSnippetKind;
using WordRange = core::clipboard::WordSpan;  // UTF-16 code units
// One block of the rich-text document of an HTML item.
using PreviewBlock = core::presenter::HtmlBlock;
using PreviewRun = core::presenter::HtmlRun;

struct PreviewFileEntry {
  std::optional<std::uint64_t> size;  // bytes
  std::string path;
  std::string name;
  std::optional<std::string> icon_path;
  bool is_dir = false;
  bool exists = true;
  friend bool operator==(const PreviewFileEntry&, const PreviewFileEntry&) = default;
};

struct PreviewSnippet {
  std::string text;
  std::optional<std::string> label;
  std::size_t start = 0;  // byte offsets into the content's text
  std::size_t end = 0;
  SnippetKind kind = SnippetKind::Number;
  friend bool operator==(const PreviewSnippet&, const PreviewSnippet&) = default;
};

struct PreviewContent {
  std::optional<std::uint64_t> width;
  std::optional<std::uint64_t> height;
  // A text's character count; an image's file size in bytes.
  std::optional<std::uint64_t> size;
  std::string id;
  std::vector<PreviewFileEntry> files;  // the loaded entries
  std::vector<WordRange> words;
  std::vector<PreviewSnippet> snippets;
  std::optional<std::string> text;  // for an image shown as text: its recognised text
  std::optional<std::vector<PreviewBlock>> document;
  std::optional<std::string> image_path;
  std::uint64_t total_files = 0;  // may exceed the loaded entries
  bool image_exists = false;
  bool words_truncated = false;
  ClipboardKind kind = ClipboardKind::Text;
  std::optional<ClipboardSubKind> sub_kind;
  friend bool operator==(const PreviewContent&, const PreviewContent&) = default;
};

// The store's estimate of the room a content takes (a text's rows or word
// chips, an image's size, the files shown and listed), by which the hover
// preview sizes its window before anything is drawn.
using PreviewLayout = core::presenter::TextView;

// One item's preview as the data source answers it.
struct LoadedPreview {
  PreviewContent content;
  PreviewLayout layout;
};

[[nodiscard]] LoadedPreview loaded_preview_from(core::ops::LaidOutPreview laid_out);

// The text views of the panel's text items, kept in step with the setting.
enum class TextView : std::uint8_t { Plain, Words };
// For an image item with recognised text: whether the image or its text is
// shown; None for every other item.
enum class ImageView : std::uint8_t { Image, Text, None };

}  // namespace sv::app::clipboard
