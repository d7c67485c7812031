#pragma once

// Dragging items out of the panel: the payload of one item or of a merged
// selection, prepared on the core; the drag image; and the drag itself,
// whose frame (probe events, crash phase, the clean-up of the window and the
// outcome's log line) every desktop shares. The drag loop is the desktop's
// (one of two files is compiled): Qt's drag and drop (XDND on X11) in
// drag_out_qt.cpp, offering text/uri-list, text/plain;charset=utf-8,
// text/html, text/rtf and image/png; OLE's DoDragDrop through os::win in
// drag_out_win.cpp, with the text formats and CF_HTML or the shell's file
// list. While the drag runs the panel refuses it, so an item never lands in
// its own search field; Escape cancels it.

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/clipboard/source/host.h"
#include "core/db/models.h"
#include "core/error.h"
#include "core/root/core_root.h"
#include "os/drag_out.h"

class QMimeData;
class QWidget;

namespace sv::app::clipboard {

// What a drag carries, as read from the store.
struct PreparedDrag {
  os::DragOutPayload payload;
  std::optional<std::string> image;  // encoded drag image (the thumbnail)
  std::optional<std::string> png;    // the picture itself, for an image item
};

// The payload of one stored item; errors in the message language (English
// when `english`). An image's file must lie inside `images_dir`.
[[nodiscard]] Result<os::DragOutPayload> drag_out_prepare_payload(
    const core::db::ClipboardItem& item, const std::filesystem::path& images_dir, bool english);

// Fetches the item (and merges the selection when `ids` holds two or more),
// prepares the payload and reads the images. Runs on the core runtime.
[[nodiscard]] asio::awaitable<Result<PreparedDrag>> drag_out_prepare_task(
    std::shared_ptr<core::root::CoreRoot> root, std::string id,
    std::optional<clipboard::SelectionContext> selection);

#ifndef _WIN32
// The formats of the payload in Qt's drag.
[[nodiscard]] std::unique_ptr<QMimeData> drag_out_mime_data(const PreparedDrag& drag);
#endif

// Whether a drag-out is running (inside the drag loop).
[[nodiscard]] bool drag_out_armed();

// The drag from `source` (the window it began in), to its end. Blocks in
// the drag loop, which keeps serving the UI thread's events.
[[nodiscard]] Result<os::DragReport> drag_out_run(const PreparedDrag& drag, QWidget* source);

// The drag's clock, the probe's ticks (nanoseconds of the steady clock): the
// start, the return and the Escape time of a drag.
[[nodiscard]] std::int64_t drag_out_ticks_now();

// The desktop's part of drag_out_run: the drag loop itself, from the check
// that no drag runs yet to the outcome.
[[nodiscard]] Result<os::DragReport> drag_out_loop(const PreparedDrag& drag, QWidget* source);
// The window in front after a drag, for the probe; none where the desktop
// does not tell it.
[[nodiscard]] std::optional<std::uint64_t> drag_out_foreground();

// The process ids of a SKELVORAN_DRAG_ALLOW value: its comma-separated
// pieces, trimmed, that are unsigned 32-bit decimal numbers; the others are
// skipped.
[[nodiscard]] std::vector<std::uint32_t> drag_allow_list(std::string_view value);

// The platform self-test's guard of every later drag: a drop lands only over
// the processes of SKELVORAN_DRAG_ALLOW and this one, and a drag that runs
// longer than 15 seconds is cancelled. False where the desktop's drag has no
// such guard.
bool drag_out_install_selftest_guard();

// The panel's drag-out of an item: prepares it on the core, then drags.
[[nodiscard]] clipboard::HostTask drag_out_start(
    std::shared_ptr<core::root::CoreRoot> root, const clipboard::SharedText& id,
    std::optional<clipboard::SelectionContext> selection, QObject* window);

}  // namespace sv::app::clipboard
