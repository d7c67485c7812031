#pragma once

// Writing stored items back to the clipboard, in the formats other
// applications expect, with the write-back guard armed first so that the
// watcher does not capture the system's own write.

#include <filesystem>
#include <memory>

#include "core/clipboard/backend.h"
#include "core/clipboard/guard.h"
#include "core/clipboard/memory_backend.h"
#include "core/db/models.h"
#include "core/error.h"

namespace sv::core::clipboard {

// How core operations reach the clipboard: a new backend per write. The
// desktop installs its platform's provider into the core root.
class ClipboardBackendProvider {
 public:
  virtual ~ClipboardBackendProvider() = default;
  [[nodiscard]] virtual Result<std::unique_ptr<ClipboardBackend>> open() = 0;
};

// Backends over one shared in-memory clipboard, for tests and self-tests.
class MemoryClipboardProvider final : public ClipboardBackendProvider {
 public:
  explicit MemoryClipboardProvider(std::shared_ptr<MemoryClipboard> clipboard)
      : clipboard_(std::move(clipboard)) {}
  [[nodiscard]] Result<std::unique_ptr<ClipboardBackend>> open() override;

 private:
  std::shared_ptr<MemoryClipboard> clipboard_;
};

// The text without the Unicode white space at its end.
[[nodiscard]] std::string_view without_trailing_whitespace(std::string_view text);

// Writes one stored item. Text: with `plain`, only its plain text (the search
// text when present, else the content) without trailing white space; without
// it, HTML and RTF items as plain text plus their rich form, other texts as
// their content. Images: the PNG of the origin file (`plain` is ignored).
// File lists: the paths, one per non-empty line, or with `plain` the content
// as text. The guard is armed with the hashes the watcher will compute for
// what is written, before the backend is called; "no files to write" and an
// unreadable image fail before anything is armed.
[[nodiscard]] Result<void> write_item_to_clipboard(const db::ClipboardItem& item, bool plain,
                                                   ClipboardBackend& backend, WritebackGuard& guard,
                                                   const std::filesystem::path& images_dir);

}  // namespace sv::core::clipboard
