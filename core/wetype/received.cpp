/*
 * Turns one Received event into a clipboard item and then queues the acknowledgement.
 * wetype_handle_received records the sender, decides whether the item is this computer's own, and
 * stores a text directly or an image through handle_image, whose file work runs on the blocking
 * pool. Skipping an item counts as success and is still acknowledged. An error in a step returns
 * early, before the acknowledgement, and leaves an image that was not yet removed in the inbox.
 */
#include "core/wetype/received.h"

#include <system_error>
#include <utility>

#include "core/clipboard/ingest.h"
#include "core/log/log.h"
#include "core/root/core_root.h"
#include "core/sync/received.h"
#include "core/text/utf8.h"
#include "core/wetype/service.h"

namespace sv::core::wetype {
namespace {

using root::CoreRoot;

// Runs `work` on the blocking pool; `what` names the job when it breaks.
template <class T, class Work>
asio::awaitable<Result<T>> blocking(const CoreRoot& root, Work work, std::string_view what) {
  // The inner result is the outcome of the work, the outer one that of the pool job. Building it
  // in place keeps failed work from being taken for a broken job.
  auto wrapped = [work = std::move(work)]() mutable -> Result<Result<T>> {
    return Result<Result<T>>(tl::in_place, work());
  };
  auto job = co_await root.runtime.spawn_blocking(std::move(wrapped));
  if (!job) co_return fail(std::move(job).error().context(std::string(what)));
  co_return std::move(*job);
}

// The received-item steps that LAN sync runs as well. While the WeType
// desktop program runs, it writes what the phone sends to the clipboard
// itself.
asio::awaitable<Result<void>> store_received(std::shared_ptr<CoreRoot> root,
                                             clipboard::ClipboardSnapshot payload,
                                             std::string origin, bool write_clipboard) {
  CoreRoot& core = *root;
  // Named, not a temporary of the co_await (g++ 12 destroys those twice).
  auto may_write = [&core, write_clipboard] { return write_clipboard && !is_wetype_source(core); };
  // The check for the desktop program runs when the steps call may_write, not here, and is skipped
  // when the setting is off.
  sync::ReceivedItemSteps steps{.origin_device_id = std::move(origin),
                                .platform = clipboard::kCapturePlatform,
                                .live = true,
                                .marker = &core.wetype.received,
                                .write_clipboard = std::move(may_write)};
  co_return co_await sync::store_received_item(std::move(root), std::move(payload),
                                               std::move(steps));
}

asio::awaitable<Result<void>> handle_image(std::shared_ptr<CoreRoot> root, const std::string& path,
                                           bool own_echo, std::string origin,
                                           bool write_clipboard) {
  std::error_code ec;
  // Canonical, as InboxImage::open requires; a missing inbox fails here.
  const auto inbox =
      std::filesystem::canonical(root->extensions.dir() / "wetype" / "state" / "inbox", ec);
  if (ec) co_return fail(ec.message());
  auto open = [inbox, path]() { return InboxImage::open(inbox, path); };
  SV_CO_TRY(auto image,
            co_await blocking<InboxImage>(*root, std::move(open), "WeType image read task failed"));
  // InboxImage can only be moved, but the read and the removal run as separate jobs on the pool,
  // so the jobs share it.
  auto shared = std::make_shared<InboxImage>(std::move(image));
  auto remove = [shared]() -> Result<void> { return shared->remove(); };
  // An echo is deleted unread. A failed deletion is only logged, since an error would end the run
  // of the extension.
  if (own_echo) {
    auto removed = co_await blocking<void>(*root, remove, "WeType image read task failed");
    if (!removed) {
      log::warn(kLogTarget, "WeType skipped inbox cleanup failed: {}", removed.error().full());
    }
    co_return Result<void>{};
  }
  auto read = [shared]() { return shared->read(); };
  SV_CO_TRY(auto bytes, co_await blocking<std::optional<std::string>>(
                            *root, std::move(read), "WeType image read task failed"));
  // Empty or over the image limit: the file goes and the event still gets its acknowledgement.
  if (!bytes) {
    auto removed = co_await blocking<void>(*root, remove, "WeType image read task failed");
    if (!removed) {
      log::warn(kLogTarget, "WeType skipped inbox cleanup failed: {}", removed.error().full());
    }
    co_return Result<void>{};
  }
  // Arguments of the co_awaits are named: g++ 12 destroys temporaries made
  // inside a co_await twice.
  auto runtime = root->runtime;
  SV_CO_TRY(auto decoded, co_await sync::received_image_payload(
                              std::move(runtime), std::move(*bytes), kWeTypeImageLimit, true));
  if (decoded) {
    clipboard::ClipboardSnapshot payload{std::move(*decoded)};
    SV_CO_TRY(
        co_await store_received(root, std::move(payload), std::move(origin), write_clipboard));
  }
  // Removal comes after the storing, so a failed store keeps the file. An image that gave no
  // payload is removed as well.
  auto removed = co_await blocking<void>(*root, remove, "WeType image read task failed");
  if (!removed) log::warn(kLogTarget, "WeType inbox cleanup failed: {}", removed.error().full());
  co_return Result<void>{};
}

}  // namespace

asio::awaitable<Result<void>> wetype_handle_received(std::shared_ptr<CoreRoot> root,
                                                     ReceivedEvent event) {
  WeTypeService& service = root->wetype;
  // The phone shows this computer under the name sent in the pairing; an
  // item from that name is this computer's own, come back.
  const bool own_echo = event.from_name == wetype_device_name();
  // Done for echoes too; a failure ends the handling before anything is stored.
  SV_CO_TRY(service.devices.merge({{event.from_uin, event.from_name}}));
  root::emit_core_event(*root, root::core_event::WeTypeChanged{});
  const bool write_clipboard = root::settings_snapshot(*root).extensions.wetype.write_clipboard;
  std::string origin = std::string(kWeTypeOriginPrefix) + std::to_string(event.from_uin);

  if (auto* text = std::get_if<TextContent>(&event.content)) {
    // The limit counts bytes and is inclusive: 1,048,576 bytes are stored, one more is skipped.
    // Blank text is skipped too, and each skip falls through to the acknowledgement.
    if (!own_echo && text->text.size() <= kWeTypeTextLimit &&
        !text::trim_unicode_whitespace(text->text).empty()) {
      clipboard::ClipboardSnapshot payload{clipboard::TextSnapshot{std::move(text->text), {}, {}}};
      SV_CO_TRY(
          co_await store_received(root, std::move(payload), std::move(origin), write_clipboard));
    }
  } else {
    const auto& image = std::get<ImageContent>(event.content);
    SV_CO_TRY(
        co_await handle_image(root, image.path, own_echo, std::move(origin), write_clipboard));
  }
  // A full or closed command queue makes this fail, which ends the run although the item has been
  // dealt with.
  co_return wetype_send_command(service, AcknowledgeCommand{});
}

}  // namespace sv::core::wetype
