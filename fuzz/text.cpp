// Text from the clipboard through ingest and detection, the HTML preview and
// the text presenter.
#include "core/presenter/text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/clipboard/detect.h"
#include "core/clipboard/ingest.h"
#include "core/presenter/html_preview.h"
#include "core/settings/custom_rules.h"
#include "core/settings/settings.h"

namespace clipboard = sv::core::clipboard;
namespace presenter = sv::core::presenter;
namespace settings = sv::core::settings;

// Every result is discarded, so an input fails only when a call crashes, hangs, lets an exception
// escape or trips a sanitizer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The view borrows the fuzzer's buffer, which has no terminating NUL and may hold NULs or
  // invalid UTF-8; size 0 goes through as empty text.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Built on the first input and then reused; being const, it carries no state from one input to
  // the next.
  static const settings::Settings defaults = settings::settings_default();
  static const settings::CompiledRules rules;

  (void)clipboard::plain_text_record(text);
  (void)clipboard::classify_text_sub_kind(text);
  (void)clipboard::is_safe_css_color(text);
  // The same bytes fill all three strings, each an owned copy.
  const clipboard::ClipboardSnapshot snapshot{
      clipboard::TextSnapshot{std::string(text), std::string(text), std::string(text)}};
  (void)clipboard::ingest_snapshot("/nonexistent", snapshot, defaults.clipboard.capture, false,
                                   false, rules);

  (void)presenter::html_to_preview_blocks(text);
  (void)presenter::present_text_item(text, rules);
  (void)presenter::measure_text_view(text, true);
  (void)presenter::measure_text_view(text, false);
  return 0;
}
