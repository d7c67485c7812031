/*
 * Builds the panel's top-level window without showing it, then obtains the native operations for
 * it. Flags and attributes are set first, because creating the operations may create the native
 * window.
 */
#include "app/clipboard/desktop/panel_opener.h"

#include <cstdint>
#include <functional>
#include <utility>

namespace sv::app::clipboard {

Result<PanelWindow> open_panel_window(const panel::PanelWindowOptions& options) {
  auto root = std::make_unique<clipboard::PanelRoot>();
  root->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                       Qt::WindowDoesNotAcceptFocus);
  root->setAttribute(Qt::WA_ShowWithoutActivating);
  root->setWindowTitle(QStringLiteral("Skelvoran"));
  root->resize(static_cast<int>(options.width), static_cast<int>(options.height));
  clipboard::PanelRoot* window = root.get();
  SV_TRY(auto ops, make_panel_native_ops(
                       window,
                       [window](std::function<void(std::int64_t)> frame) {
                         window->on_next_frame(std::move(frame));
                       },
                       [window](bool transparent) { window->set_transparent(transparent); }));
  // The callbacks keep a raw pointer to the root; moving the unique_ptr leaves the object where it
  // is, so they stay valid.
  return PanelWindow{.root = std::move(root), .ops = std::move(ops)};
}

}  // namespace sv::app::clipboard
