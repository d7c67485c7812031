#pragma once

// The Windows clipboard behind the core's ClipboardBackend interface.
// Every operation opens the clipboard (OpenClipboard without an owner
// window, tried 11 times in a row) and closes it again before returning.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/clipboard/backend.h"
#include "core/error.h"

namespace sv::os::win {

class WinClipboardBackend final : public core::clipboard::ClipboardBackend {
 public:
  // Registers the formats "HTML Format", "Rich Text Format" and "PNG".
  [[nodiscard]] static Result<std::unique_ptr<WinClipboardBackend>> create();

  [[nodiscard]] bool has(const core::clipboard::ClipboardFormat& format) override;
  [[nodiscard]] Result<std::string> read_text() override;
  [[nodiscard]] Result<std::string> read_html() override;
  [[nodiscard]] Result<std::string> read_rtf() override;
  [[nodiscard]] Result<std::vector<std::string>> read_files() override;
  [[nodiscard]] Result<std::string> read_png() override;
  // The "PNG" format when it decodes, else CF_DIBV5 or CF_DIB, as PNG.
  [[nodiscard]] Result<core::clipboard::ClipboardImage> read_image() override;
  [[nodiscard]] Result<void> write_text(std::string_view text) override;
  [[nodiscard]] Result<void> write_contents(
      const std::vector<core::clipboard::ClipboardContent>& contents) override;
  [[nodiscard]] Result<void> write_files(const std::vector<std::string>& paths) override;
  // The PNG bytes unchanged under "PNG", and the decoded pixels as CF_DIB.
  [[nodiscard]] Result<void> write_png(std::string_view png) override;
  [[nodiscard]] Result<bool> source_marked_secret() override;

 private:
  struct Formats {
    unsigned html = 0;
    unsigned rtf = 0;
    unsigned png = 0;  // 0 when the system refused to register it
  };
  explicit WinClipboardBackend(Formats formats) : formats_(formats) {}

  Formats formats_;
};

}  // namespace sv::os::win
