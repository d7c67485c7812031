/*
 * Declares the shared record, the locked holder around it and the backend that works on the
 * holder. Backends built from the same holder see each other's writes at once, because they keep a
 * shared pointer to it and no copy of the record.
 */
#pragma once

// An in-memory clipboard: one record behind a mutex. Several backends may
// share one record, the way several processes share the system clipboard.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clipboard/backend.h"

namespace sv::core::clipboard {

// An empty optional means the form is not offered, which differs from a form that is offered but
// empty: has() answers true for an empty string.
struct MemoryClipboardRecord {
  std::optional<std::string> text;
  std::optional<std::string> html;
  std::optional<std::string> rtf;
  std::optional<std::vector<std::string>> files;
  // Encoded PNG bytes, stored unchecked; the header is looked at only when an image is read.
  std::optional<std::string> png;
  bool marked_secret = false;
  friend bool operator==(const MemoryClipboardRecord&, const MemoryClipboardRecord&) = default;
};

class MemoryClipboard {
 public:
  [[nodiscard]] MemoryClipboardRecord get() const;
  void set(MemoryClipboardRecord record);

 private:
  // Mutable because get() is const and still has to lock.
  mutable std::mutex mutex_;
  MemoryClipboardRecord record_;
};

class MemoryClipboardBackend final : public ClipboardBackend {
 public:
  // A backend over a clipboard of its own.
  MemoryClipboardBackend();
  explicit MemoryClipboardBackend(std::shared_ptr<MemoryClipboard> clipboard);

  // Hands out the holder itself, so a second backend can be built on it or a record set directly,
  // including the secret mark that the write methods cannot set.
  [[nodiscard]] const std::shared_ptr<MemoryClipboard>& clipboard() const { return clipboard_; }

  [[nodiscard]] bool has(const ClipboardFormat& format) override;
  [[nodiscard]] Result<std::string> read_text() override;
  [[nodiscard]] Result<std::string> read_html() override;
  [[nodiscard]] Result<std::string> read_rtf() override;
  [[nodiscard]] Result<std::vector<std::string>> read_files() override;
  [[nodiscard]] Result<std::string> read_png() override;
  [[nodiscard]] Result<ClipboardImage> read_image() override;
  // Every write replaces the whole record.
  [[nodiscard]] Result<void> write_text(std::string_view text) override;
  [[nodiscard]] Result<void> write_contents(const std::vector<ClipboardContent>& contents) override;
  [[nodiscard]] Result<void> write_files(const std::vector<std::string>& paths) override;
  [[nodiscard]] Result<void> write_png(std::string_view png) override;
  [[nodiscard]] Result<bool> source_marked_secret() override;

 private:
  std::shared_ptr<MemoryClipboard> clipboard_;
};

}  // namespace sv::core::clipboard
