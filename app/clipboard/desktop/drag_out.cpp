/*
 * Takes items out of the panel in two stages joined by drag_out_start. First drag_out_prepare_task
 * works on the core runtime: it fetches the item, merges a selection of two or more and reads the
 * pictures from disk. Its result returns to the UI thread, where drag_out_run blocks in the
 * desktop's drag loop, framed by probe events, the crash phase and a made-up mouse release for the
 * source widget. An error from either stage reaches the caller through one shared reply.
 */
#include "app/clipboard/desktop/drag_out.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <charconv>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "app/health/crash.h"
#include "app/clipboard/desktop/panel_native.h"
#include "app/probe/probe_log.h"
#include "core/clipboard/image_files.h"
#include "core/fs/guarded_read.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/ops/copy_paste.h"
#include "core/ops/items.h"

namespace sv::app::clipboard {
namespace {

// Drag images and pictures larger than this are not read.
constexpr std::uint64_t kMaxImageBytes = std::uint64_t{256} * 1024 * 1024;

std::string_view message(bool english, std::string_view en, std::string_view zh) {
  return english ? en : zh;
}

// Whether `path` names a regular file that lies inside `folder`, links
// resolved: a stored name never leads out of the images folder.
bool file_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  std::error_code error;
  // canonical() fails for a path that does not exist, so a missing file is refused here too.
  const auto file = std::filesystem::canonical(path, error);
  if (error || !std::filesystem::is_regular_file(file, error)) return false;
  const auto base = std::filesystem::canonical(folder, error);
  if (error) return false;
  // The comparison goes by path components, not by characters. With the folder /data/images,
  // /data/images/a.png becomes a.png and passes, while /data/images2/a.png becomes
  // ../images2/a.png and is refused. The result is empty when no relative path exists, as between
  // two drives.
  const auto relative = file.lexically_relative(base);
  return !relative.empty() && *relative.begin() != "..";
}

std::optional<std::string> read_bytes(const std::filesystem::path& path) {
  auto bytes = core::fs::read_guarded_file(path, kMaxImageBytes);
  // The reason is discarded: a picture that is too large or unreadable is left out, and the drag
  // goes on without it.
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// The list still believes its press is held: the drag loop took the real
// release. Sent to the widget the drag began in, when it is still there.
void release_press(const QPointer<QWidget>& source) {
  // The checks run from the application down to the widget, and the first one that fails names the
  // reason in the log.
  const char* unreachable = nullptr;
  if (qApp == nullptr) {
    unreachable = "app was released";
  } else if (QCoreApplication::closingDown()) {
    unreachable = "app is quitting";
  } else if (source.isNull()) {
    unreachable = "window not found";
  }
  if (unreachable != nullptr) {
    core::log::warn(core::log::target::kPlatformDragOut,
                    "drag-out cleanup could not reach the window: {}", unreachable);
    return;
  }
  // Far outside the widget, so a handler that looks at where the button came up sees no click on
  // its contents.
  const QPointF away(-10000, -10000);
  QMouseEvent release(QEvent::MouseButtonRelease, away, source->mapToGlobal(away), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  // Delivered synchronously: the widget has handled the release before the repaint is asked for.
  QApplication::sendEvent(source, &release);
  source->update();
}

}  // namespace

Result<os::DragOutPayload> drag_out_prepare_payload(const core::db::ClipboardItem& item,
                                                    const std::filesystem::path& images_dir,
                                                    bool english) {
  using core::db::ClipboardKind;
  using core::db::ClipboardSubKind;
  // The kind decides what content means: the stored name of an image, a list of paths, or the text
  // itself.
  switch (item.kind) {
    case ClipboardKind::Image: {
      const auto path = core::clipboard::origin_image_path(images_dir, item.content);
      if (!file_inside(path, images_dir)) {
        return fail(
            std::string(message(english, "The image file no longer exists", "图片文件已不存在")));
      }
      return os::DragOutFiles{{path}};
    }
    case ClipboardKind::Files: {
      auto paths = os::existing_paths(item.content);
      // Only an empty list is an error; with at least one path left the drag goes ahead.
      if (paths.empty()) {
        return fail(std::string(
            message(english, "The dragged source files no longer exist", "拖拽源文件已不存在")));
      }
      return os::DragOutFiles{std::move(paths)};
    }
    case ClipboardKind::Text:
      break;
  }
  if (item.content.empty()) {
    return fail(std::string(message(english, "Text content is empty", "文本内容为空")));
  }
  os::DragOutText text{.text = item.content, .html = {}, .rtf = {}};
  // For rich text, content is the markup and search_text the plain form. An Html item with content
  // "<b>Hi</b>" and search_text "Hi" offers "Hi" as text and the markup as html, with rtf empty.
  // Without a search_text the markup also serves as the plain text.
  if (item.sub_kind == ClipboardSubKind::Rtf || item.sub_kind == ClipboardSubKind::Html) {
    text.text = item.search_text.value_or(item.content);
    (item.sub_kind == ClipboardSubKind::Rtf ? text.rtf : text.html) = item.content;
  }
  return os::DragOutPayload(std::move(text));
}

// The parameters are taken by value because the coroutine's frame must own them across its
// suspensions.
asio::awaitable<Result<PreparedDrag>> drag_out_prepare_task(
    std::shared_ptr<core::root::CoreRoot> root, std::string id,
    std::optional<clipboard::SelectionContext> selection) {
  auto fetched = co_await core::ops::root_get_item_task(root, id);
  SV_CO_TRY(const auto item, std::move(fetched));
  // A successful fetch can still come back empty, when the item is gone from the store; that is
  // reported apart from a fetch error.
  if (!item) co_return fail(fmt::format("item {} no longer exists", id));
  const std::filesystem::path images_dir = root->clipboard_images_dir.get();
  const bool english =
      core::root::settings_message_language(*root) == core::InterfaceLanguage::EnUS;

  std::optional<os::DragOutPayload> payload;
  // A selection of one takes the single-item path below, which keeps its html or rtf; merged text
  // is plain only.
  if (selection && selection->ids.size() >= 2) {
    std::vector<std::string> ids;
    for (const auto& selected : selection->ids) ids.push_back(selected.str());
    auto merging = core::ops::ops_drag_out_payload_task(root, std::move(ids), selection->query);
    SV_CO_TRY(auto merged, co_await std::move(merging));
    if (merged.kind == core::ops::MergePayload::Kind::Text) {
      payload = os::DragOutText{.text = std::move(merged.text), .html = {}, .rtf = {}};
    } else if (merged.kind == core::ops::MergePayload::Kind::Files) {
      os::DragOutFiles files;
      for (const auto& path : merged.files) files.paths.emplace_back(path);
      payload = std::move(files);
    }
  }
  // Reached without a payload when there was nothing to merge or the merge gave neither text nor
  // files. The item the drag began on then goes alone.
  if (!payload) {
    SV_CO_TRY(auto single, drag_out_prepare_payload(*item, images_dir, english));
    payload = std::move(single);
  }

  PreparedDrag drag{.payload = std::move(*payload), .image = {}, .png = {}};
  // Only a file drag of an image item shows its picture; the picture itself
  // goes along for targets that take image data.
  if (item->kind == core::db::ClipboardKind::Image &&
      std::holds_alternative<os::DragOutFiles>(drag.payload)) {
    const auto thumbnail = core::clipboard::thumbnail_image_path(images_dir, item->content);
    // A thumbnail that is missing or lies outside the folder leaves the drag without an image and
    // does not fail it.
    if (file_inside(thumbnail, images_dir)) drag.image = read_bytes(thumbnail);
    const auto& files = std::get<os::DragOutFiles>(drag.payload);
    // With several files no single picture stands for the payload. An image item dragged in a
    // merged list of three files shows its thumbnail, but png stays empty.
    if (files.paths.size() == 1) drag.png = read_bytes(files.paths.front());
  }
  co_return drag;
}

std::vector<std::uint32_t> drag_allow_list(std::string_view value) {
  std::vector<std::uint32_t> ids;
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    std::string_view piece = value.substr(0, comma);
    // The rest is cut off before the piece is looked at, so skipping a blank piece still moves the
    // loop on. For "12, x,,7" the pieces are "12", " x", "" and "7", and the result is 12 and 7.
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    const std::size_t first = piece.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    piece = piece.substr(first, piece.find_last_not_of(" \t") - first + 1);
    std::uint32_t id = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), id);
    // The end check refuses trailing characters such as "12ab"; a number above 4294967295 sets the
    // error instead.
    if (error == std::errc() && end == piece.data() + piece.size()) ids.push_back(id);
  }
  return ids;
}

std::int64_t drag_out_ticks_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Result<os::DragReport> drag_out_run(const PreparedDrag& drag, QWidget* source) {
  const std::int64_t started = drag_out_ticks_now();
  probe::probe_log_event("drag_started", fmt::format(R"(,"kind":"{}","activations":{})",
                                                     os::drag_payload_kind(drag.payload),
                                                     panel_activation_stats().activations));
  health::set_crash_phase(health::CrashPhase::DragOut);
  // The window may close while the drag loop serves its events.
  const QPointer<QWidget> window(source);
  // A null source becomes an ordinary error, so it passes through the same clean-up and log line
  // as a failed loop.
  Result<os::DragReport> outcome = source != nullptr
                                       ? drag_out_loop(drag, source)
                                       : fail("drag source window handle: the window is gone");
  const std::int64_t returned = drag_out_ticks_now();
  // Settled before the outcome is looked at, so the failure return below does not leave the phase
  // set.
  health::settle_crash_phase();
  // The raw pointer only tells whether there was a source at all. After the loop it may dangle, so
  // the widget is reached through the QPointer.
  if (source != nullptr) release_press(window);

  // A failed drag ends in the error log and writes no drag_finished event.
  if (!outcome) {
    outcome = fail(std::move(outcome).error().context("drag-out failed"));
    core::log::error(core::log::target::kPlatformDragOut, "{}", outcome.error().full());
    return outcome;
  }
  core::log::debug(core::log::target::kPlatformDragOut, "drag-out finished: {}",
                   os::debug_form(*outcome));
  const auto foreground = drag_out_foreground();
  // The fields are a JSON fragment that begins with a comma. An absent cancel time is written as
  // null, while an absent foreground leaves its field out.
  probe::probe_log_event(
      "drag_finished",
      fmt::format(R"(,"result":"{}","effect":{},"hresult":{},"started":{},"returned":{},)"
                  R"("cancel_requested":{},"activations":{}{})",
                  os::drag_result_name(outcome->result), outcome->effect, outcome->hresult, started,
                  returned,
                  outcome->cancel_requested ? std::to_string(*outcome->cancel_requested)
                                            : std::string("null"),
                  panel_activation_stats().activations,
                  foreground ? fmt::format(R"(,"foreground":{})", *foreground) : std::string()));
  return outcome;
}

clipboard::HostTask drag_out_start(std::shared_ptr<core::root::CoreRoot> root,
                                   const clipboard::SharedText& id,
                                   std::optional<clipboard::SelectionContext> selection,
                                   QObject* window) {
  // The source is taken at once: the window may be gone when the payload is ready.
  QPointer<QWidget> source = qobject_cast<QWidget*>(window);
  // Holds copies and shared ownership, not references, since the task runs the lambda after this
  // function may have returned. It is mutable because the selection is moved out of it.
  return clipboard::HostTask([root = std::move(root), id = id.str(),
                              selection = std::move(selection),
                              source](QObject* context, clipboard::HostDone done) mutable {
    // Capturing by reference is sound only because start_replying calls begin before it returns.
    auto begin = [&](bridge::UiReply<void> reply) {
      // UiTask keeps its handler in a std::function, which must be copyable, and a reply is not;
      // the shared pointer makes up for that. If the handler is destroyed without running, the
      // last copy destroys the reply, which then sends the cancellation error.
      auto answer = std::make_shared<bridge::UiReply<void>>(std::move(reply));
      auto prepared = [answer, source, id](Result<PreparedDrag> drag) {
        if (!drag) {
          answer->send(sv::fail(std::move(drag).error()));
          return;
        }
        // Checked again here because preparing took time, in which the window may have closed.
        if (source.isNull()) {
          answer->send(sv::fail("drag source window handle: the window is gone"));
          return;
        }
        // Blocks until the drag ends, so the reply below reports a finished drag, not a started
        // one.
        auto report = drag_out_run(*drag, source.data());
        if (!report) {
          answer->send(sv::fail(std::move(report).error()));
          return;
        }
        core::log::debug("Skelvoran::clipboard::view::host", "drag-out of {}: {}", id,
                         os::debug_form(*report));
        answer->send(Result<void>());
      };
      (void)bridge::UiTask::start(root->runtime, context,
                                  drag_out_prepare_task(root, id, std::move(selection)),
                                  std::move(prepared));
    };
    return bridge::UiTask::start_replying<void>(context, begin, std::move(done));
  });
}

}  // namespace sv::app::clipboard
