#pragma once

// The platform probe's view: in a probe run the panel window holds this
// small view instead of the clipboard panel, so that an outside driver can
// exercise the desktop layer (show and hide, editing, hook keys, pastes,
// drags and drops) without the list. It shows its state in one status line
// and reports what reaches it to the probe log: "input", "keystroke",
// "click", "mouse_up", "file_drop" and "async_frame".

#include <QPoint>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/bridge/ui_task.h"
#include "app/clipboard/source/host.h"
#include "app/commands/panel_commands.h"
#include "app/clipboard/desktop/drag_out.h"
#include "core/error.h"
#include "os/drag_out.h"
#include "ui/keymap.h"
#include "ui/themed_widget.h"

namespace sv::core::root {
class CoreRoot;
}
namespace sv::ui {
class TextInput;
}

namespace sv::app::selftest {

class ProbeDragSource;

inline constexpr std::string_view kProbeViewTarget = "Skelvoran::platform::probe_view";
// The key context of the view, which holds its six bindings.
inline constexpr const char* kProbeContext = "PlatformProbe";

namespace probe_action {
inline constexpr const char* kEnterEditing = "platform_probe::EnterEditing";
inline constexpr const char* kNext = "platform_probe::Next";
inline constexpr const char* kPrevious = "platform_probe::Previous";
inline constexpr const char* kConfirm = "platform_probe::Confirm";
inline constexpr const char* kPastePlain = "platform_probe::PastePlain";
inline constexpr const char* kDismiss = "platform_probe::Dismiss";
}  // namespace probe_action

// Registers the six actions (no value, no description) and binds Ctrl+F,
// Down, Up, Enter, Ctrl+Enter and Escape to them in the probe's context.
void register_probe_bindings(ui::Keymap& keymap);

// A key press as the probe log writes it: "ctrl-", "alt-", "⊞" (the logo
// key) and "shift-" for the modifiers held, then the key: a single
// character in upper case ("ctrl-F"), any other key by its name ("down").
// Nothing for a press that names no key (a modifier on its own).
[[nodiscard]] std::optional<std::string> probe_keystroke_text(const ui::Keystroke& keystroke);

// The payload that "--selftest-drag-payload=" stores for the next drag: a
// JSON object with "plain", "html" and "rtf" (texts) and "files" (an array
// of paths, or null); it needs "plain" or "files", and files win.
[[nodiscard]] Result<os::DragOutPayload> drag_payload_from_json(std::string_view text);

// Writes "element" with the "id" and, as "rect" [left, top, right, bottom]
// in screen pixels, where the first shown widget of that element id
// (objectName) lies in a shown window, and as "text" its accessible name
// (else a label's text); both null when none is shown. An outside driver
// clicks painted controls and reads what they say through it.
void probe_log_element(std::string_view id);

struct ProbeViewServices {
  // The running core; without one, Confirm and PastePlain do nothing.
  std::shared_ptr<core::root::CoreRoot> core;
  // The road of the pastes; none when the desktop has no paste road.
  clipboard::HostHandle host;
  // The panel window's events.
  panel::PanelEvents* events = nullptr;
  // Runs a drag-out from the view (clipboard::drag_out_run when empty).
  std::function<void(const clipboard::PreparedDrag&, QWidget*)> drag;
};

class ProbeView final : public ui::ThemedWidget {
  Q_OBJECT

 public:
  explicit ProbeView(ProbeViewServices services, QWidget* parent = nullptr);

  // The content of the next drag from the drag source.
  void set_drag_payload(os::DragOutPayload payload);
  // The next frame reports its delay since `requested_ticks` (ticks_now()).
  void request_async_frame(std::int64_t requested_ticks);

  // "list · selected 0 · text scale 1".
  [[nodiscard]] QString status_text() const;
  [[nodiscard]] bool editing() const { return editing_; }
  [[nodiscard]] int selected() const { return selected_; }
  [[nodiscard]] ui::TextInput* input() const { return input_; }
  [[nodiscard]] QWidget* drag_source() const;

  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void install_handlers();
  void on_panel_event(panel::PanelEvent event);
  void on_keystroke(const ui::Keystroke& keystroke);
  void move_selection(int step);
  void paste_newest(bool plain);
  void start_drag();
  void place_children();

  ProbeViewServices services_;
  bool editing_ = false;
  // May go below 0: Up from the first place is reported as it is.
  int selected_ = 0;
  ui::TextInput* input_ = nullptr;
  ProbeDragSource* drag_source_ = nullptr;
  std::optional<os::DragOutPayload> drag_payload_;
  std::optional<std::int64_t> async_frame_requested_;
  // The left press on the drag source that a move turns into a drag.
  std::optional<QPoint> pending_press_;
  // The button of the press that a release there makes a click.
  Qt::MouseButton pressed_ = Qt::NoButton;
  bridge::UiTask list_task_;
  bridge::UiTask paste_task_;
};

}  // namespace sv::app::selftest
