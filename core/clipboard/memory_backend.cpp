/*
 * Implements the clipboard backend on a record held in memory. Each read takes a copy of the
 * record through get() and picks one form from it, turning an absent form into an error. Each
 * write builds a fresh record and stores it with set(), so forms left out of the write disappear,
 * and the secret mark goes back to false. The mutex covers a single get() or set(), so two calls
 * in a row may see different records.
 */
#include "core/clipboard/memory_backend.h"

#include <utility>

#include "core/clipboard/image_formats.h"

namespace sv::core::clipboard {
namespace {

// The value is returned as a copy, which the readers rely on: they pass a member of the temporary
// record from get(), and that record is gone once their return statement ends.
template <class T>
Result<T> stored_or_missing(const std::optional<T>& value, std::string_view kind_name) {
  if (!value) return fail("clipboard has no " + std::string(kind_name) + " content");
  return *value;
}

}  // namespace

MemoryClipboardRecord MemoryClipboard::get() const {
  // The return value is copied before the lock is released, so a caller holds a consistent record
  // even if another thread calls set() right after.
  std::lock_guard lock(mutex_);
  return record_;
}

void MemoryClipboard::set(MemoryClipboardRecord record) {
  std::lock_guard lock(mutex_);
  record_ = std::move(record);
}

MemoryClipboardBackend::MemoryClipboardBackend()
    : MemoryClipboardBackend(std::make_shared<MemoryClipboard>()) {}

MemoryClipboardBackend::MemoryClipboardBackend(std::shared_ptr<MemoryClipboard> clipboard)
    : clipboard_(std::move(clipboard)) {}

bool MemoryClipboardBackend::has(const ClipboardFormat& format) {
  const MemoryClipboardRecord record = clipboard_->get();
  switch (format.kind) {
    case ClipboardFormat::Kind::Text:
      return record.text.has_value();
    case ClipboardFormat::Kind::Html:
      return record.html.has_value();
    case ClipboardFormat::Kind::Rtf:
      return record.rtf.has_value();
    case ClipboardFormat::Kind::Image:
      return record.png.has_value();
    case ClipboardFormat::Kind::Files:
      return record.files.has_value();
    case ClipboardFormat::Kind::Named:
      // The one named format known here is PNG, and it is backed by the same bytes as the image
      // kind; other names are reported as absent.
      return format.name == kPngFormatName && record.png.has_value();
  }
  return false;
}

Result<std::string> MemoryClipboardBackend::read_text() {
  return stored_or_missing(clipboard_->get().text, "text");
}

Result<std::string> MemoryClipboardBackend::read_html() {
  return stored_or_missing(clipboard_->get().html, "html");
}

Result<std::string> MemoryClipboardBackend::read_rtf() {
  return stored_or_missing(clipboard_->get().rtf, "rtf");
}

Result<std::vector<std::string>> MemoryClipboardBackend::read_files() {
  return stored_or_missing(clipboard_->get().files, "files");
}

Result<std::string> MemoryClipboardBackend::read_png() {
  return stored_or_missing(clipboard_->get().png, "png");
}

Result<ClipboardImage> MemoryClipboardBackend::read_image() {
  std::optional<std::string> png = clipboard_->get().png;
  // The size comes from the PNG header, so stored bytes without a usable header give the same
  // error as no image at all, although read_png() still returns them.
  const auto size = png ? png_dimensions(*png) : std::nullopt;
  if (!size) return fail("clipboard has no image content");
  return ClipboardImage{std::move(*png), size->first, size->second};
}

Result<void> MemoryClipboardBackend::write_text(std::string_view text) {
  clipboard_->set({.text = std::string(text)});
  return {};
}

Result<void> MemoryClipboardBackend::write_contents(const std::vector<ClipboardContent>& contents) {
  // Starts empty, so an empty list clears the clipboard. If a format occurs twice, the later entry
  // wins.
  MemoryClipboardRecord record;
  for (const ClipboardContent& content : contents) {
    switch (content.format) {
      case ClipboardContent::Format::Text:
        record.text = content.data;
        break;
      case ClipboardContent::Format::Rtf:
        record.rtf = content.data;
        break;
      case ClipboardContent::Format::Html:
        record.html = content.data;
        break;
    }
  }
  clipboard_->set(std::move(record));
  return {};
}

Result<void> MemoryClipboardBackend::write_files(const std::vector<std::string>& paths) {
  clipboard_->set({.files = paths});
  return {};
}

Result<void> MemoryClipboardBackend::write_png(std::string_view png) {
  clipboard_->set({.png = std::string(png)});
  return {};
}

Result<bool> MemoryClipboardBackend::source_marked_secret() {
  return clipboard_->get().marked_secret;
}

}  // namespace sv::core::clipboard
