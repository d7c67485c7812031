#include "core/wetype/received.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

std::string system_text(int error) {
  return std::error_code(error, std::system_category()).message();
}

// Runs `work` on the blocking pool; `what` names the job when it breaks.
template <class T, class Work>
asio::awaitable<Result<T>> blocking(const CoreRoot& root, Work work, std::string_view what) {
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
  const auto inbox =
      std::filesystem::canonical(root->extensions.dir() / "wetype" / "state" / "inbox", ec);
  if (ec) co_return fail(ec.message());
  auto open = [inbox, path]() { return InboxImage::open(inbox, path); };
  SV_CO_TRY(auto image,
            co_await blocking<InboxImage>(*root, std::move(open), "WeType image read task failed"));
  auto shared = std::make_shared<InboxImage>(std::move(image));
  auto remove = [shared]() -> Result<void> { return shared->remove(); };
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
  auto removed = co_await blocking<void>(*root, remove, "WeType image read task failed");
  if (!removed) log::warn(kLogTarget, "WeType inbox cleanup failed: {}", removed.error().full());
  co_return Result<void>{};
}

}  // namespace

Result<InboxImage> InboxImage::open(const std::filesystem::path& inbox,
                                    const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  std::error_code ec;
  const auto parent = std::filesystem::canonical(path.parent_path(), ec);
  if (ec || parent != inbox || name.empty() || name == "." || name == "..") {
    return fail("WeType image is outside inbox");
  }
  const int dir = ::open(inbox.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return fail(system_text(errno));
  // O_NONBLOCK: a FIFO put there must not hold the open up.
  const int file = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) {
    const int error = errno;
    ::close(dir);
    if (error == ELOOP) return fail("WeType inbox symlink rejected");
    return fail(system_text(error));
  }
  InboxImage image(dir, file, name);
  struct stat info {};
  if (::fstat(file, &info) != 0) return fail(system_text(errno));
  if (!S_ISREG(info.st_mode)) return fail("WeType image is not a file");
  return image;
}

InboxImage::InboxImage(InboxImage&& other) noexcept
    : dir_(std::exchange(other.dir_, -1)),
      file_(std::exchange(other.file_, -1)),
      name_(std::move(other.name_)) {}

InboxImage& InboxImage::operator=(InboxImage&& other) noexcept {
  std::swap(dir_, other.dir_);
  std::swap(file_, other.file_);
  std::swap(name_, other.name_);
  return *this;
}

InboxImage::~InboxImage() {
  if (file_ >= 0) ::close(file_);
  if (dir_ >= 0) ::close(dir_);
}

Result<std::optional<std::string>> InboxImage::read() {
  struct stat info {};
  if (::fstat(file_, &info) != 0) return fail(system_text(errno));
  if (info.st_size <= 0 || static_cast<std::uint64_t>(info.st_size) > kWeTypeImageLimit) {
    return std::optional<std::string>();
  }
  std::string bytes;
  bytes.resize(kWeTypeImageLimit + 1);
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got =
        ::pread(file_, bytes.data() + filled, bytes.size() - filled, static_cast<off_t>(filled));
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(system_text(errno));
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > kWeTypeImageLimit || filled == 0) return std::optional<std::string>();
  bytes.resize(filled);
  return std::optional<std::string>(std::move(bytes));
}

Result<void> InboxImage::remove() {
  if (::unlinkat(dir_, name_.c_str(), 0) != 0) return fail(system_text(errno));
  return {};
}

asio::awaitable<Result<void>> wetype_handle_received(std::shared_ptr<CoreRoot> root,
                                                     ReceivedEvent event) {
  WeTypeService& service = root->wetype;
  // The phone shows this computer under the name sent in the pairing; an
  // item from that name is this computer's own, come back.
  const bool own_echo = event.from_name == wetype_device_name();
  SV_CO_TRY(service.devices.merge({{event.from_uin, event.from_name}}));
  root::emit_core_event(*root, root::core_event::WeTypeChanged{});
  const bool write_clipboard = root::settings_snapshot(*root).extensions.wetype.write_clipboard;
  std::string origin = std::string(kWeTypeOriginPrefix) + std::to_string(event.from_uin);

  if (auto* text = std::get_if<TextContent>(&event.content)) {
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
  co_return wetype_send_command(service, AcknowledgeCommand{});
}

}  // namespace sv::core::wetype
