#pragma once

// Previewing: the list's side of the hover preview. It decides when the
// preview opens (the pointer resting on a row for the hover delay, the
// Space key, the split-words action), follows the pointer and the keyboard
// focus to other rows, closes it (240 ms after the pointer left it, on
// Space's release, when the list asks), loads the item's preview from the
// data source, sizes and places the window beside the panel
// (preview_geometry) and acts on what the preview panel emits.
//
// Everything runs on the UI thread. The delays are slots on the widget
// library's clock (ui/delay.h): storing a new delay in a slot or emptying it
// cancels the old one, and tests move the clock. A generation counter,
// advanced on every open, retarget and close, orders the rest: a load is
// applied only while the counter still has the value it had when the load
// started.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QPointer>

#include "app/bridge/ui_task.h"
#include "app/clipboard/source/host.h"
#include "app/clipboard/list/list.h"
#include "app/clipboard/view/panel_view.h"
#include "app/viewers/preview_geometry.h"
#include "app/viewers/hover_preview.h"
#include "ui/delay.h"

namespace sv::app::clipboard {
class ItemOperations;
class ListOperations;
}  // namespace sv::app::clipboard

namespace sv::app::viewers {

inline constexpr std::string_view kPreviewingTarget =
    "Skelvoran::clipboard::view::list::previewing";

// How a preview was opened. The odd ones are the explicit ones, which
// follow the keyboard focus.
enum class PreviewSource : std::uint8_t {
  Hover = 0,           // the pointer resting on a row
  Key = 1,             // the Space key
  KeyThenPointer = 2,  // a Space preview the pointer entered before Space was released
  SplitWords = 3,      // the split-words action of a row
};
[[nodiscard]] constexpr bool source_follows_focus(PreviewSource source) {
  return (static_cast<std::uint8_t>(source) & 1) != 0;
}

struct PreviewTarget {
  std::string id;
  PreviewSource source = PreviewSource::Hover;
  friend bool operator==(const PreviewTarget&, const PreviewTarget&) = default;
};

inline constexpr std::chrono::milliseconds kPreviewCloseDelay{240};
inline constexpr std::chrono::milliseconds kPreviewFollowDelay{32};
[[nodiscard]] std::chrono::milliseconds preview_hover_delay(core::settings::HoverDelay delay);

// The words picked in the preview: the item and the word indices, ascending.
struct PickedWords {
  std::string item_id;
  std::vector<std::size_t> indices;
  friend bool operator==(const PickedWords&, const PickedWords&) = default;
};

// What the previews of all lists reach on the desktop.
struct PreviewDesktop {
  // The panel window's layer: its handle, where it is and the monitors.
  panel::PanelNativeOps* panel_window = nullptr;
  // Makes the window layer of a preview window.
  PreviewNativeOps preview_window;
  clipboard::HostHandle host;
  // Opens a file with its default application; the path goes as one
  // argument, never through a shell.
  std::function<Result<void>(std::string_view)> open_file;
  // Whether an image's recognised text may be shown instead of the image:
  // no extension registry, or text recognition installed. None: it may.
  std::function<bool()> text_recognition;
};

// What one list's preview reaches: the desktop, the list's operations (for
// pastes, copies, failures and toasts) and its item operations (for the
// editor, links and the image viewer).
struct PreviewingServices {
  PreviewDesktop desktop;
  clipboard::ListOperations* operations = nullptr;
  clipboard::ItemOperations* items = nullptr;
};

// The panel's factory of its lists' previews.
[[nodiscard]] clipboard::HoverPreviewFactory hover_preview_factory(PreviewDesktop desktop);

class Previewing final : public QObject, public clipboard::ListHoverPreview {
  Q_OBJECT

 public:
  // A child of the list, which it lives and ends with.
  Previewing(clipboard::ClipboardList& list, PreviewingServices services);
  ~Previewing() override;

  // What the list calls.
  [[nodiscard]] std::optional<std::string> shown_id() const override;
  void row_hover(const std::string& id, bool entered) override {
    previewing_hover_start(id, entered);
  }
  void space(bool down) override { previewing_toggle_preview(down); }
  void focus_moved() override;
  bool close() override { return previewing_close_preview(); }
  void close_if_showing(std::string_view id) override { previewing_close_if_showing(id); }
  void settings_changed(const core::settings::Settings& before) override;
  void split_words(const std::string& id) override;
  bool words_action(bool paste) override {
    return preview_words_action(paste ? WordsActionKind::Paste : WordsActionKind::Copy);
  }

  // The pointer entered (true) or left a row.
  void previewing_hover_start(const std::string& id, bool hovered);
  // The Space key: pressed (true) or released.
  void previewing_toggle_preview(bool show);
  // Opens the preview of the item, or moves the open one there.
  void previewing_open_preview_window(const std::string& id, PreviewSource source);
  // Whether a preview was open.
  bool previewing_close_preview();
  void previewing_close_if_showing(std::string_view id);
  [[nodiscard]] std::optional<PickedWords> previewing_picked_words() const;
  // Copies or pastes the picked words; false when none are picked.
  bool preview_words_action(WordsActionKind action);
  [[nodiscard]] bool previewing_window_visible() const;
  void previewing_on_preview_event(const PreviewEvent& event);

  // Read access for the self-tests and tests.
  [[nodiscard]] const std::optional<PreviewTarget>& target() const { return target_; }
  [[nodiscard]] std::uint64_t generation() const { return generation_; }
  [[nodiscard]] bool unavailable() const { return unavailable_; }
  [[nodiscard]] bool pointer_inside() const { return pointer_inside_; }
  [[nodiscard]] HoverPreviewWindow* window() const { return window_.get(); }
  [[nodiscard]] const std::optional<viewers::PreviewPlacement>& last_placement() const {
    return last_placement_;
  }
  [[nodiscard]] const std::optional<std::string>& image_text_item() const {
    return image_text_item_;
  }
  // The text view the next preview shows: its own choice, else the setting.
  [[nodiscard]] clipboard::TextView effective_text_view() const;

 private:
  // A pending delay of the preview.
  class DelaySlot {
   public:
    ~DelaySlot() { clear(); }
    void set(QObject* context, std::chrono::milliseconds delay, std::function<void()> done);
    void clear();
    [[nodiscard]] bool pending() const;

   private:
    ui::DelayId id_ = 0;
  };
  // One load of a preview, as it started.
  struct Load {
    std::string id;
    std::uint64_t generation = 0;
    PreviewSource source = PreviewSource::Hover;
    clipboard::ImageView image_view = clipboard::ImageView::None;
    bool image_text = false;  // the recognised text first, the picture after
  };
  using Loaded = Result<std::optional<clipboard::LoadedPreview>>;

  void schedule_close();
  void start_load(Load load);
  void loaded(Load load, Loaded answer);
  void show_loaded(const Load& load, std::optional<clipboard::LoadedPreview> preview);
  // Sizes the window for the load and hands the content to the panel;
  // where to place the window, or none.
  std::optional<viewers::PreviewGeometry> previewing_apply_loaded(
      const Load& load, std::optional<clipboard::LoadedPreview> preview);
  void reopen();
  // Runs once the panel has finished emitting.
  void later(std::function<void()> step);

  clipboard::ClipboardList& list_;
  PreviewingServices services_;
  QPointer<clipboard::ListOperations> operations_;
  QPointer<clipboard::ItemOperations> items_;
  DelaySlot hover_task_;
  DelaySlot close_task_;
  DelaySlot follow_task_;
  std::optional<PreviewTarget> target_;
  std::unique_ptr<HoverPreviewWindow> window_;
  std::optional<std::string> image_text_item_;
  std::uint64_t generation_ = 0;
  bool unavailable_ = false;
  bool pointer_inside_ = false;
  std::optional<clipboard::TextView> text_view_override_;
  std::optional<viewers::PreviewPlacement> last_placement_;
  bridge::UiTask load_task_;
  bridge::UiTask save_task_;
  QMetaObject::Connection frame_wait_;
};

}  // namespace sv::app::viewers
