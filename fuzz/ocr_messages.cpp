// The text-recognition messages: any reply or request body gives a message
// or an error; a reply that reads (with finite coordinates) writes back to a
// body that reads as the same reply, and its lines survive the stored form.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/ocr/messages.h"

namespace ocr = sv::core::ocr;

namespace {

bool finite(const std::vector<ocr::TextLine>& lines) {
  for (const auto& line : lines) {
    for (const auto& point : line.quad) {
      if (!std::isfinite(point[0]) || !std::isfinite(point[1])) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  (void)ocr::decode_request_text(body);
  const auto reply = ocr::decode_response_text(body);
  if (!reply) return 0;
  const auto* recognized = std::get_if<ocr::RecognizeResponse>(&*reply);
  if (recognized != nullptr && !finite(recognized->outcome.lines)) return 0;
  const auto again = ocr::decode_response_text(ocr::encode_response(*reply).dump());
  if (!again || !(*again == *reply)) std::abort();
  if (recognized != nullptr) {
    const auto& lines = recognized->outcome.lines;
    const auto stored = ocr::parse_text_lines_json(ocr::text_lines_json(lines));
    if (!stored || !(*stored == lines)) std::abort();
  }
  return 0;
}
