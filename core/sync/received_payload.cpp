/*
 * Turns the content of a wire item into a capture snapshot, or an error when the content is blank,
 * too large or of another format. The two functions are independent and keep no state. The image
 * one looks at the header first, so a PNG returns without a decode, while a JPEG pays for a decode
 * and a new encode.
 */
#include "core/sync/received_payload.h"

#include <utility>

#include "core/clipboard/image_codec.h"
#include "core/clipboard/image_formats.h"
#include "core/text/utf8.h"

namespace sv::core::sync {

using db::ClipboardSubKind;

Result<clipboard::TextSnapshot> received_text_payload(const WireItem& item) {
  const bool rich =
      item.sub_kind == ClipboardSubKind::Html || item.sub_kind == ClipboardSubKind::Rtf;
  clipboard::TextSnapshot payload;
  payload.text = rich ? item.search_text.value_or(std::string()) : item.content;
  if (item.sub_kind == ClipboardSubKind::Html) payload.html = item.content;
  if (item.sub_kind == ClipboardSubKind::Rtf) payload.rtf = item.content;
  // Trimming serves the test alone: "  abc " passes and keeps its spaces.
  if (text::trim_unicode_whitespace(payload.text).empty()) {
    return fail("received text is empty");
  }
  return payload;
}

Result<clipboard::ImageSnapshot> decode_received_image(std::string bytes, bool accept_jpeg) {
  if (const auto size = clipboard::png_dimensions(bytes)) {
    const auto [width, height] = *size;
    // The product is taken in 64 bits. 8,192 x 8,192 is exactly 67,108,864 and passes; 8,193 x
    // 8,193 is 67,125,249 and fails, although both sides are allowed.
    if (width > kReceivedImageMaxSide || height > kReceivedImageMaxSide ||
        std::uint64_t{width} * height > kReceivedImageMaxPixels) {
      return fail("image dimensions " + std::to_string(width) + "x" + std::to_string(height) +
                  " exceed the decoder limits");
    }
    return clipboard::ImageSnapshot{clipboard::ClipboardImage{std::move(bytes), width, height}};
  }
  if (!accept_jpeg || !clipboard::is_jpeg(bytes)) {
    return fail("received image must be PNG or JPEG");
  }
  SV_TRY(const QImage pixels,
         clipboard::decode_image(bytes, {kReceivedImageMaxSide, kReceivedImageMaxPixels}));
  SV_TRY(auto png, clipboard::encode_png(pixels));
  return clipboard::ImageSnapshot{
      clipboard::ClipboardImage{std::move(png), static_cast<std::uint32_t>(pixels.width()),
                                static_cast<std::uint32_t>(pixels.height())}};
}

}  // namespace sv::core::sync
