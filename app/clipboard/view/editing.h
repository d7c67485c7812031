#pragma once

// Editing requests: the panel normally refuses activation, so that the
// application the user pastes into keeps the foreground. While the user
// types into the panel (its search field, an item's note, a group dialog's
// name field) views ask for the keyboard through these requests, which go
// to the panel command loop, or, during a self-test, into a request log.
// The panel's own hide requests and its outside-click behaviour take the
// same road.

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/commands/panel_commands.h"

class QWidget;

namespace sv::app::editing {

inline constexpr std::string_view kEditingTarget = "Skelvoran::clipboard::view::editing";

enum class EditingTarget : std::uint8_t { Search = 0, Note = 1, Dialog = 2, None = 3 };
[[nodiscard]] std::string_view editing_target_name(EditingTarget target);

// The self-test's log of the panel window requests: while installed, the
// requests are recorded instead of sent, in their order.
class RequestLog final : public QObject {
  Q_OBJECT

 public:
  void append(panel::PanelCommand request);
  [[nodiscard]] const std::vector<panel::PanelCommand>& requests() const { return requests_; }
  // The values of the SetHideOnOutsideClick requests among them.
  [[nodiscard]] const std::vector<bool>& hide_on_outside_click() const {
    return hide_on_outside_click_;
  }

 Q_SIGNALS:
  void changed();

 private:
  std::vector<panel::PanelCommand> requests_;
  std::vector<bool> hide_on_outside_click_;
};
void install_request_log(RequestLog* log);

// Sends a request to the panel window, or records it while a request log is
// installed.
void editing_request(panel::PanelCommand request);
// Asks the panel window to hide.
void editing_request_hide(panel::TriggerSource source);
// Whether a click outside the panel may hide it.
void editing_set_hide_on_outside_click(bool hide);
void editing_log_input(EditingTarget target, panel::EditingMode source);
void editing_end();
void editing_clear_target();
// None (3) when no state exists yet; asking creates none.
[[nodiscard]] EditingTarget editing_current_state();
void editing_begin_dialog(QObject* owner);
void editing_release_dialog();
// From now on a left press on `area` (inside its viewport too, for a
// scrolling text) asks for the keyboard by the mouse for `target`, as the
// search field does: an input of the panel can be typed into again after
// the panel lost the foreground.
void editing_on_left_press(QWidget* area, EditingTarget target);
[[nodiscard]] QObject* editing_owner();
// Tests: forget the state and the log.
void editing_reset_for_tests();

}  // namespace sv::app::editing
