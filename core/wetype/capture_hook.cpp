/*
 * Decides whether one captured item goes to the phone and queues a single command if it does.
 * State, settings and the item's kind are tested first, then the running program, then the records
 * of what was last received and last sent; the payload is built only after all of these. The two
 * records have separate mutexes, each held just for its own comparison, so no lock taken here is
 * held while an image file is examined or a command is queued.
 */
#include "core/wetype/capture_hook.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/clipboard/image_files.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/root/core_root.h"
#include "core/text/utf8.h"
#include "core/wetype/service.h"

namespace sv::core::wetype {
namespace {

using db::ClipboardKind;
using db::ClipboardSubKind;

// The image's full-size file when it may be sent: a regular file (not a
// link) of 1 byte up to the image limit, at a path that is valid UTF-8.
std::optional<std::string> sendable_image_path(root::CoreRoot& root, std::string_view name) {
  // The name is checked before it becomes part of a path, so a malformed one never reaches the
  // file system.
  if (!check_image_file_name(name)) return std::nullopt;
  const auto path = clipboard::origin_image_path(root.clipboard_images_dir.get(), name);
  std::error_code ec;
  // symlink_status describes a link itself, where status would describe its target and let the
  // link pass.
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::is_regular_file(status)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size == 0 || size > kWeTypeImageLimit) return std::nullopt;
  std::string text = core::fs::path_utf8(path);
  if (!text::is_valid_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace

Result<void> check_image_file_name(std::string_view name) {
  if (clipboard::is_valid_image_file_name(name)) return {};
  return fail("invalid image file name: " + std::string(name));
}

void wetype_capture_hook(root::CoreRoot& root, const db::ClipboardItem& item,
                         bool sequence_assigned) {
  WeTypeService& service = root.wetype;
  const WeTypeStatus status = wetype_status(root);
  const auto settings = root::settings_snapshot(root).extensions.wetype;
  if (!sequence_assigned || !status.running || !status.paired || item.is_sensitive) return;
  // An item of any other kind matches neither line and is not sent.
  const bool wanted = (item.kind == ClipboardKind::Text && settings.send_text) ||
                      (item.kind == ClipboardKind::Image && settings.send_image);
  if (!wanted) return;
  // Walks the process list: after every cheaper test.
  if (is_wetype_source(root)) return;
  {
    std::lock_guard lock(service.received.mutex);
    if (service.received.last &&
        sync::recent_text_match(*service.received.last, item.content_hash)) {
      return;
    }
  }
  {
    // From here on the content counts as sent, whatever happens next.
    std::lock_guard lock(service.sent.mutex);
    // False ends the hook. The test and the record of the new hash share one lock, so two captures
    // of the same content cannot both pass.
    if (!sync::check_recently_received(service.sent.last, item.content_hash)) return;
  }

  WeTypeCommand command;
  if (item.kind == ClipboardKind::Image) {
    // An image item's content is its file name; the command carries the full path, not the bytes.
    auto path = sendable_image_path(root, item.content);
    if (!path) return;
    command = SendImageCommand{std::move(*path)};
  } else {
    const bool rich =
        item.sub_kind == ClipboardSubKind::Rtf || item.sub_kind == ClipboardSubKind::Html;
    // Rich text is sent as its search text. Without one the result is empty and the next test
    // drops it.
    std::string text = rich ? item.search_text.value_or(std::string()) : item.content;
    if (text.empty() || text.size() > kWeTypeTextLimit) return;
    command = SendTextCommand{std::move(text)};
  }
  if (auto sent = wetype_send_command(service, std::move(command)); !sent) {
    log::warn(kLogTarget, "WeType capture send failed: {}", sent.error().full());
  }
}

}  // namespace sv::core::wetype
