/*
 * Puts a stored item back on the clipboard in the formats of its kind, or as plain text on
 * request. Each path first arms the write-back guard with the hash the watcher will compute for
 * the returning change, so that the item is not captured anew. Arming comes before the write
 * because the watcher has its own thread and may see the change before the write returns. An
 * unreadable image or an empty file list fails before anything is armed.
 */
#include "core/clipboard/write.h"

#include <string>
#include <string_view>
#include <vector>

#include "core/clipboard/content_hash.h"
#include "core/clipboard/image_files.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/text/utf8.h"

namespace sv::core::clipboard {
namespace {

using db::ClipboardKind;
using db::ClipboardSubKind;

// The hash the watcher computes when a text comes back: capture trims it.
std::string text_hash(std::string_view text) {
  return content_hash(ClipboardKind::Text, text::trim_unicode_whitespace(text));
}

// Splits at '\n' and drops empty lines: "a\n\nb\n" gives "a" and "b".
std::vector<std::string> non_empty_lines(std::string_view content) {
  std::vector<std::string> lines;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    const std::string_view line = content.substr(0, end);
    if (!line.empty()) lines.emplace_back(line);
    // Needed for a last line without '\n': npos + 1 wraps to 0, so nothing would be removed and
    // the loop would not end.
    if (end == std::string_view::npos) break;
    content.remove_prefix(end + 1);
  }
  return lines;
}

Result<void> write_text_item(const db::ClipboardItem& item, bool plain, ClipboardBackend& backend,
                             WritebackGuard& guard) {
  // For rich items the content is markup, so the readable text comes from search_text when there
  // is one.
  const std::string_view plain_text = item.search_text ? *item.search_text : item.content;
  if (plain) {
    // The written text keeps its leading whitespace, but the hash is of text trimmed at both ends
    // and so still matches.
    writeback_guard_arm_one(guard, text_hash(plain_text));
    return backend.write_contents(
        {{ClipboardContent::Format::Text, std::string(without_trailing_whitespace(plain_text))}});
  }
  if (item.sub_kind == ClipboardSubKind::Html || item.sub_kind == ClipboardSubKind::Rtf) {
    // The write may come back as the markup or as its plain text, so both hashes are armed.
    writeback_guard_arm(guard,
                        {content_hash(ClipboardKind::Text, item.content), text_hash(plain_text)});
    const auto rich = item.sub_kind == ClipboardSubKind::Html ? ClipboardContent::Format::Html
                                                              : ClipboardContent::Format::Rtf;
    return backend.write_contents(
        {{ClipboardContent::Format::Text, std::string(plain_text)}, {rich, item.content}});
  }
  writeback_guard_arm_one(guard, text_hash(item.content));
  return backend.write_contents({{ClipboardContent::Format::Text, item.content}});
}

Result<void> write_image_item(const db::ClipboardItem& item, ClipboardBackend& backend,
                              WritebackGuard& guard, const std::filesystem::path& images_dir) {
  const std::filesystem::path path = origin_image_path(images_dir, item.content);
  auto png = read_image_file(path);
  if (!png) {
    log::error(log::target::kClipboardWrite, "read image {} failed: {}", core::fs::path_utf8(path),
               png.error().full());
    return fail(std::move(png).error());
  }
  writeback_guard_arm_one(guard, item.content_hash);
  return backend.write_png(*png);
}

Result<void> write_files_item(const db::ClipboardItem& item, bool plain, ClipboardBackend& backend,
                              WritebackGuard& guard) {
  if (plain) {
    // The paths are written as text and return as a text item, so the item's own hash would not
    // match.
    writeback_guard_arm_one(guard, text_hash(item.content));
    return backend.write_text(item.content);
  }
  std::vector<std::string> paths = non_empty_lines(item.content);
  if (paths.empty()) return fail("no files to write");
  writeback_guard_arm_one(guard, item.content_hash);
  return backend.write_files(paths);
}

}  // namespace

std::string_view without_trailing_whitespace(std::string_view text) {
  const std::string_view trimmed = text::trim_unicode_whitespace(text);
  // Handled apart because the offset below relies on the trimmed view pointing into `text`.
  if (trimmed.empty()) return {};
  // For "  ab \n" the trimmed "ab" starts at 2 and has size 2, so the first 4 bytes, "  ab", are
  // returned.
  return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

Result<std::unique_ptr<ClipboardBackend>> MemoryClipboardProvider::open() {
  return std::make_unique<MemoryClipboardBackend>(clipboard_);
}

Result<void> write_item_to_clipboard(const db::ClipboardItem& item, bool plain,
                                     ClipboardBackend& backend, WritebackGuard& guard,
                                     const std::filesystem::path& images_dir) {
  switch (item.kind) {
    case ClipboardKind::Text:
      return write_text_item(item, plain, backend, guard);
    case ClipboardKind::Image:
      return write_image_item(item, backend, guard, images_dir);
    case ClipboardKind::Files:
      return write_files_item(item, plain, backend, guard);
  }
  // Reached only by a value outside the enumerators handled above.
  return fail("unknown item kind");
}

}  // namespace sv::core::clipboard
