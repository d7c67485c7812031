#pragma once

// Drag-out on Windows: the COM objects handed to OLE drag and drop (the
// data object with its text formats and CF_HTML, the shell's data object
// for files, the drag image, the drop source and the self-drop filter that
// keeps the panel from taking its own drag) and the drag loop itself. All of
// it runs on the UI thread, a single-threaded apartment initialised for OLE.

#include <windows.h>

#include <objidl.h>
#include <oleidl.h>
#include <wrl/client.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "os/drag_out.h"

namespace sv::os::win {

using Microsoft::WRL::ComPtr;

// The process-wide state of the running drag, shared with the panel
// keyboard hook, which notes an Escape while armed and posts it to the
// drag's window.
struct DragOutState {
  std::atomic<bool> armed{false};
  std::atomic<HWND> window{nullptr};
  std::atomic<bool> escape_seen{false};
  // Nanoseconds of the steady clock at that Escape.
  std::atomic<std::int64_t> escape_time{0};
};
[[nodiscard]] DragOutState& drag_out_state();

// "Rich Text Format" and "HTML Format", registered once.
[[nodiscard]] CLIPFORMAT rtf_clipboard_format();
[[nodiscard]] CLIPFORMAT html_clipboard_format();

// A data object offering the text as CF_UNICODETEXT and CF_TEXT, with
// "HTML Format" and "Rich Text Format" when given. Fails with "drag-out text
// is empty" for an empty text.
[[nodiscard]] Result<ComPtr<IDataObject>> drag_data_object_for_text(
    std::string_view text, const std::optional<std::string>& html,
    const std::optional<std::string>& rtf);
// The shell's data object for the paths, in their order.
[[nodiscard]] Result<ComPtr<IDataObject>> drag_data_object_for_files(
    std::span<const std::filesystem::path> paths);
// Decodes the image and hands it to the shell's drag image service.
[[nodiscard]] Result<void> attach_drag_image(IDataObject* data, std::string_view image);

// The drop source of one drag, started at `started`.
[[nodiscard]] ComPtr<IDropSource> drag_drop_source_new(
    std::chrono::steady_clock::time_point started);
// Self-test runs: a drop is allowed only over the listed processes, and a
// drag that runs longer is cancelled. Set once per process.
void install_drop_guard(std::vector<DWORD> allowed, std::chrono::milliseconds max_duration);

// Wraps the OLE drop target of `window` so that the system's own drag is
// refused there.
[[nodiscard]] Result<void> install_self_drop_filter(HWND window);

// The OLE drag of the payload from `source` (blocks in the drag loop).
[[nodiscard]] Result<DragReport> drag_out_do(const DragOutPayload& payload,
                                             const std::optional<std::string>& image, HWND source);

}  // namespace sv::os::win
