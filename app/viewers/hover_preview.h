#pragma once

// HoverPreviewWindow: the window of the hover preview beside the panel,
// one per list, made on first use and then hidden and shown again. It holds
// a PreviewPanel and never takes the foreground nor the keyboard: a tool
// window without a frame that stays above the others, styled through the
// desktop's window layer as the panel is, without a minimum size, placed at
// a physical client rectangle and shown without activation.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include <QWidget>

#include "app/clipboard/view/panel_window.h"
#include "app/viewers/preview_panel.h"
#include "core/error.h"
#include "os/rect.h"

namespace sv::app::viewers {

inline constexpr std::string_view kPreviewNativeTarget =
    "Skelvoran::clipboard::view::preview::native";

// The first size of the window, logical pixels; each preview sizes it anew.
inline constexpr int kPreviewInitialWidth = 320;
inline constexpr int kPreviewInitialHeight = 240;
// Cache capacities of the item's image and of the file icons.
inline constexpr std::size_t kPreviewImageCache = 64;
inline constexpr std::size_t kPreviewIconCache = 128;

// The window layer of a preview window: make_panel_native_ops on a real
// desktop, a stand-in in tests.
using PreviewNativeOps =
    std::function<Result<std::unique_ptr<panel::PanelNativeOps>>(QWidget& window)>;

class HoverPreviewWindow final : public QWidget {
  Q_OBJECT

 public:
  // Makes the hidden window with its panel and styles it. Fails when the
  // window has no window layer (it can then never be shown); a failed
  // styling is only logged, and the window works, perhaps activating.
  [[nodiscard]] static Result<std::unique_ptr<HoverPreviewWindow>> open(
      const PreviewNativeOps& native);
  ~HoverPreviewWindow() override;

  [[nodiscard]] PreviewPanel& panel() { return *panel_; }
  [[nodiscard]] const PreviewPanel& panel() const { return *panel_; }
  [[nodiscard]] std::uint64_t handle() const { return native_->handle(); }
  // Whether the window is shown on the screen.
  [[nodiscard]] bool shown() const { return native_->visible(); }

  // Covers the physical client rectangle for that DPI, above the others,
  // without activation.
  [[nodiscard]] Result<void> place(const os::Rect& client, std::uint32_t dpi);
  void show_no_activate();
  // Hides it, releasing the mouse when it holds it.
  void hide_release_capture();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  HoverPreviewWindow();
  void translate();

  PreviewPanel* panel_ = nullptr;
  QWidget* edge_ = nullptr;
  std::unique_ptr<panel::PanelNativeOps> native_;
};

}  // namespace sv::app::viewers
