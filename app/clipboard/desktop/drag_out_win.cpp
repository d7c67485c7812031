// The drag loop on Windows: OLE's DoDragDrop through os::win from the
// panel's native window. The UI thread is the single-threaded apartment
// that the entry point entered for OLE (UiApartment), where Qt's own drop
// targets live too. os::win wraps the window's drop target in the self-drop
// filter on the first drag, so the panel refuses its own drag, and the
// panel keyboard hook hands an Escape typed into the application in front
// to the drag: the panel never holds the keyboard.

#include <windows.h>

#include <QGuiApplication>
#include <QWidget>
#include <chrono>
#include <cstdlib>

#include "app/clipboard/desktop/drag_out.h"
#include "os/win/drag_out.h"

namespace sv::app::clipboard {

bool drag_out_armed() { return os::win::drag_out_state().armed; }

bool drag_out_install_selftest_guard() {
  const char* allowed = std::getenv("SKELVORAN_DRAG_ALLOW");
  std::vector<DWORD> ids;
  for (const std::uint32_t id : drag_allow_list(allowed ? allowed : "")) ids.push_back(id);
  ids.push_back(::GetCurrentProcessId());
  os::win::install_drop_guard(std::move(ids), std::chrono::seconds(15));
  return true;
}

std::optional<std::uint64_t> drag_out_foreground() {
  return reinterpret_cast<std::uintptr_t>(::GetForegroundWindow());
}

Result<os::DragReport> drag_out_loop(const PreparedDrag& drag, QWidget* source) {
  // Qt's offscreen platform, for one, has no Win32 windows.
  if (QGuiApplication::platformName() != QLatin1String("windows")) {
    return fail("unsupported drag source window");
  }
  const WId window = source->window()->winId();
  if (window == 0) return fail("drag source window handle: the window has no native handle");
  return os::win::drag_out_do(drag.payload, drag.image, reinterpret_cast<HWND>(window));
}

}  // namespace sv::app::clipboard
