// Items that arrive from a LAN peer or from the phone, up to the store, and
// the readers that meet a received image later.
//
// The first byte: bit 0 accepts JPEG (as the phone's items do), bit 1 makes
// the item an image, bits 2 to 4 pick the text's sub-kind. A text item's
// content and search text follow, split at the first NUL; an image item's
// bytes follow, a PNG's chunk CRCs made right by the harness
// (fuzz/png_chunks.h).
//
// A text becomes the capture input that capture's ingest takes; a rich text
// keeps its content as its rich form. An image is kept as a peer sent it
// once its PNG header fits the limits, and goes to the images folder as
// capture stores it; then the thumbnail, the list's reader, QR decoding and
// the decoder meet the file. Whatever decodes it has the size its header
// told.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/clipboard/image_codec.h"
#include "core/clipboard/image_files.h"
#include "core/clipboard/ingest.h"
#include "core/clipboard/qr.h"
#include "core/log/log.h"
#include "core/presenter/image_reader.h"
#include "core/settings/settings.h"
#include "core/sync/received_payload.h"
#include "fuzz/gui_application.h"
#include "fuzz/png_chunks.h"
#include "fuzz/scratch.h"

namespace fs = std::filesystem;
namespace clipboard = sv::core::clipboard;
namespace db = sv::core::db;
namespace lan = sv::core::sync;

namespace {

fs::path images_dir;

const sv::core::settings::Settings& settings() {
  static const auto defaults = sv::core::settings::settings_default();
  return defaults;
}

sv::Result<std::optional<clipboard::CaptureRecord>> ingest(
    const clipboard::ClipboardSnapshot& snapshot) {
  static const sv::core::settings::CompiledRules no_rules;
  const auto& clip = settings().clipboard;
  return clipboard::ingest_snapshot(images_dir, snapshot, clip.capture,
                                    clip.sensitive.collect_secrets, clip.content.copy_plain,
                                    no_rules);
}

void received_text(std::uint8_t flags, std::string_view rest) {
  static constexpr std::array<std::optional<db::ClipboardSubKind>, 8> kSubKinds = {
      std::nullopt,
      db::ClipboardSubKind::Html,
      db::ClipboardSubKind::Rtf,
      db::ClipboardSubKind::Url,
      db::ClipboardSubKind::Email,
      db::ClipboardSubKind::Color,
      db::ClipboardSubKind::Path,
      std::nullopt};
  lan::WireItem item;
  item.sub_kind = kSubKinds[(flags >> 2) % 8];
  const std::size_t split = rest.find('\0');
  item.content = std::string(rest.substr(0, split));
  if (split != std::string_view::npos) item.search_text = std::string(rest.substr(split + 1));
  const auto payload = lan::received_text_payload(item);
  if (!payload) return;
  if (item.sub_kind == db::ClipboardSubKind::Html && payload->html != item.content) std::abort();
  if (item.sub_kind == db::ClipboardSubKind::Rtf && payload->rtf != item.content) std::abort();
  (void)ingest(clipboard::ClipboardSnapshot{*payload});
}

// A reader's image has the size the header told, or the reader failed.
void expect_size(const sv::Result<QImage>& image, std::uint32_t width, std::uint32_t height) {
  if (image && (static_cast<std::uint32_t>(image->width()) != width ||
                static_cast<std::uint32_t>(image->height()) != height)) {
    std::abort();
  }
}

void received_image(std::uint8_t flags, std::string_view bytes) {
  const auto snapshot =
      lan::decode_received_image(sv::fuzz::with_png_checksums(bytes), (flags & 1) != 0);
  if (!snapshot) return;
  const auto& image = snapshot->image;
  if (image.width == 0 || image.height == 0 || image.width > lan::kReceivedImageMaxSide ||
      image.height > lan::kReceivedImageMaxSide) {
    std::abort();
  }
  expect_size(clipboard::decode_image(image.png,
                                      {lan::kReceivedImageMaxSide, lan::kReceivedImageMaxPixels}),
              image.width, image.height);
  const auto record = ingest(clipboard::ClipboardSnapshot{*snapshot});
  if (!record || !*record) return;
  const std::string& name = (*record)->content;
  const fs::path origin = clipboard::origin_image_path(images_dir, name);
  if (auto thumbnail = clipboard::make_image_thumbnail(images_dir, name)) {
    expect_size(clipboard::decode_image(clipboard::read_image_file(*thumbnail).value()),
                clipboard::thumbnail_size(image.width, image.height).first,
                clipboard::thumbnail_size(image.width, image.height).second);
  }
  if (auto reader = sv::core::presenter::open_image_limited(origin)) {
    expect_size((*reader)->read(), image.width, image.height);
  }
  (void)clipboard::decode_qr_codes_task(origin);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sv::core::log::set_max_level(sv::core::log::Level::Error);
  sv::fuzz::start_offscreen_gui();
  images_dir = sv::fuzz::scratch_folder("received");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 2) != 0) {
    received_image(data[0], rest);
  } else {
    received_text(data[0], rest);
  }
  fs::remove_all(images_dir);
  fs::create_directories(images_dir);
  return 0;
}
