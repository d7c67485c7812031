#pragma once

// ImageViewer: the window that shows the original file of an image item at
// full resolution and walks, with next and previous, through the image
// items of the list as it was when the viewer opened. The user zooms, pans,
// fits, shows 100 %, turns the picture by quarter turns, copies, saves and
// opens it with the default application, scans a QR code in it, and selects
// and copies the text that text recognition found in it.
//
// The viewer is the root widget of its own top-level window: the title bar
// above the stage, which draws the picture at the view transform (the
// checkerboard behind a transparent one, the highlighted lines and the
// selection over it) with the status line, the navigation boxes and the
// toolbar floating on it. Opening and decoding never block the UI thread:
// the original's path comes from the data source, its header and the
// decode from the thread pool; the generation counter drops every result
// that a newer request overtook. Until the original is decoded, the stage
// paints the stored thumbnail scaled to the picture's place, decoded on the
// pool beside the original. The decode follows the zoom at most once
// per 150 ms quiet period.
//
// At most one viewer window exists: ViewerWindow holds it, and opening the
// viewer again hands the new entries to that window.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/bridge/core_event_bridge.h"
#include "app/bridge/ui_task.h"
#include "app/clipboard/source/host.h"
#include "app/clipboard/view/image_viewer_helpers.h"
#include "app/clipboard/view/item_operations.h"
#include "app/clipboard/source/source.h"
#include "app/viewers/image_viewer_parts.h"
#include "ui/delay.h"

class QLabel;

namespace sv::ui {
class Button;
class TitleBar;
}  // namespace sv::ui

namespace sv::app::viewers {

inline constexpr std::chrono::milliseconds kViewerReloadDelay{150};

// What the viewer needs of the desktop; the platform start fills it.
struct ImageViewerServices {
  // The core's events (recognised text arriving, extensions changing);
  // none in a process without a core.
  QPointer<bridge::CoreEventBridge> core_events;
  // Opens a file with the system's default application.
  std::function<Result<void>(const std::filesystem::path&)> open_external;
  // Brings a window of ours (its native id) to the front.
  std::function<void(std::uint64_t native_window)> take_foreground;
  // The save dialog over the viewer for a file name; nothing when it was
  // cancelled. Empty: the platform's dialog.
  std::function<std::optional<std::filesystem::path>(QWidget* parent, const std::string& name)>
      save_file_dialog;
};

// The recognised-text layer's state.
struct ViewerTextState {
  std::optional<ViewerTextLines> lines;  // none: no text known for the entry
  bool show = false;                     // highlight every line; kept across entries
  std::optional<std::pair<std::size_t, std::size_t>> selection;  // anchor, head
  bool selecting = false;
  bool hovering = false;
  bool no_text_yet = false;  // the last answer was that no text is recorded

  [[nodiscard]] bool present() const { return lines && lines->total != 0; }
  // The selected range [min, max), when it is not empty.
  [[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> range() const;
};

// What the stage's status line says.
enum class ViewerStatus : std::uint8_t { None, Loading, Missing };

class ViewerStage;
class ViewerToolbar;

class ImageViewer final : public QWidget {
  Q_OBJECT

 public:
  ImageViewer(clipboard::SourceHandle source, clipboard::HostHandle host,
              ImageViewerServices services, QWidget* parent = nullptr);
  ~ImageViewer() override;

  // Navigation.
  void viewer_set_entries(std::vector<clipboard::ViewerImageEntryPtr> entries, std::size_t index);
  void viewer_show_index(std::size_t index);
  void viewer_step(bool forward);

  // Loading and decoding.
  void viewer_load_original();
  void viewer_schedule_reload();
  void viewer_rotate();

  // The view transform.
  void viewer_fit();
  void viewer_zoom_step(bool zoom_in);
  void viewer_zoom_at_point(float scale, float px, float py);
  void viewer_zoom_at_center();

  // Commands.
  void viewer_copy();
  void viewer_scan_qr();
  void viewer_save();
  void viewer_open_external();

  // Recognised text.
  void viewer_request_text();
  void viewer_toggle_text();
  void viewer_select_all();
  void viewer_copy_selection();

  void viewer_on_core_event(const core::root::CoreEvent& event);

  // The stage's pointer, in stage coordinates (the stage handles its own
  // events and reports here).
  void stage_press(QPointF at, int click_count);
  void stage_move(QPointF at, Qt::MouseButtons buttons);
  void stage_release();
  void stage_wheel(QPointF at, QPointF line_delta, QPointF pixel_delta, bool control);
  // The stage's size and the window's scale factor, measured at each
  // render; a change refits or re-clamps and schedules a reload.
  void viewer_measure(QSizeF stage, float scale_factor);

  [[nodiscard]] const clipboard::ViewerState& state() const { return state_; }
  [[nodiscard]] const ViewerTextState& text() const { return text_; }
  [[nodiscard]] const std::optional<OpenedOriginal>& opened() const { return opened_; }
  [[nodiscard]] const RenderedImage* rendered() const { return rendered_ ? &*rendered_ : nullptr; }
  // The rendered image when it was decoded for the current rotation.
  [[nodiscard]] const RenderedImage* shown_image() const;
  // What the stage paints: the shown image, else, once the original's size
  // is known, its stored thumbnail decoded for the current rotation.
  [[nodiscard]] const RenderedImage* painted_image() const;
  [[nodiscard]] bool failed() const { return failed_; }
  [[nodiscard]] bool dragging() const { return dragging_; }
  [[nodiscard]] std::uint64_t generation() const { return generation_; }
  [[nodiscard]] ViewerStatus status() const;
  [[nodiscard]] const std::string& title() const { return title_; }
  // The displayed rectangle of the image on the stage, with its rotation.
  [[nodiscard]] DisplayRect display_rect() const;
  [[nodiscard]] std::vector<OverlayPolygon> overlay_polygons() const;
  [[nodiscard]] Qt::CursorShape stage_cursor() const;
  [[nodiscard]] ViewerStage* stage() const { return stage_; }

  // Runs once, at the window's first frame (a window opened cloaked shows
  // then).
  void set_reveal_on_first_frame(std::function<void()> reveal);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // A task slot: a new task drops the one it replaces, and so does the
  // viewer when it goes.
  class TaskSlot {
   public:
    TaskSlot() = default;
    TaskSlot(const TaskSlot&) = delete;
    TaskSlot& operator=(const TaskSlot&) = delete;
    ~TaskSlot() { task_.drop(); }
    void operator=(bridge::UiTask task) {
      task_.drop();
      task_ = std::move(task);
    }
    void drop() { task_.drop(); }

   private:
    bridge::UiTask task_;
  };

  void build();
  void handle_key(ViewerKey key);
  void deliver_open(std::uint64_t generation, Result<OpenedOriginal> opened);
  void deliver_decode(std::uint64_t generation, Result<RenderedImage> decoded);
  void request_thumbnail();
  void deliver_text(const clipboard::SharedText& id,
                    Result<std::optional<std::vector<TextLine>>> answer);
  void clear_selection_and_redraw();
  void viewer_run_command(clipboard::HostTask task, std::string_view label_key,
                          std::string_view message_key);
  void show_toast(std::string_view message_key);
  void report_failure(std::string_view label_key, const Error& error);
  void cancel_reload();
  void redraw();
  void refresh_title();
  void refresh_language();
  [[nodiscard]] std::pair<float, float> natural_size() const;
  [[nodiscard]] std::optional<clipboard::SharedText> current_id() const;

  clipboard::SourceHandle source_;
  clipboard::HostHandle host_;
  ImageViewerServices services_;

  clipboard::ViewerState state_;
  std::uint64_t generation_ = 0;
  std::optional<OpenedOriginal> opened_;
  std::optional<RenderedImage> rendered_;
  std::optional<RenderedImage> thumbnail_;
  std::uint64_t shown_entry_ = 0;  // counts the entries shown
  bool failed_ = false;
  ViewerTextState text_;
  // Panning.
  bool dragging_ = false;
  QPointF press_at_;
  std::pair<float, float> offset_at_press_;

  TaskSlot open_task_;
  TaskSlot decode_task_;
  TaskSlot thumbnail_task_;
  TaskSlot text_task_;
  ui::DelayId reload_ = 0;
  std::string title_;
  std::string probe_line_;
  std::function<void()> reveal_;

  ui::TitleBar* title_bar_ = nullptr;
  ViewerStage* stage_ = nullptr;
  ViewerToolbar* toolbar_ = nullptr;
  QWidget* status_ = nullptr;
  QWidget* status_icon_ = nullptr;
  QLabel* status_text_ = nullptr;
  QWidget* previous_box_ = nullptr;
  QWidget* next_box_ = nullptr;
  ui::Button* scale_button_ = nullptr;
  ui::Button* text_button_ = nullptr;
};

// The open viewer window, if any.
class ViewerWindow {
 public:
  [[nodiscard]] static ImageViewer* get();
  static void set(ImageViewer* viewer);
  static void clear();
};

// The list's opener: hands the open viewer the request's entries and
// start, or opens a new window sized for the start entry, centred, at least
// 560 × 420; either way the window comes to the front with the keyboard.
[[nodiscard]] std::function<Result<void>(clipboard::ViewerOpenRequest)> image_viewer_opener(
    ImageViewerServices services);

}  // namespace sv::app::viewers
