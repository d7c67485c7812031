/*
 * Turns the views' wishes about keyboard focus and hiding into panel commands. The commands pass
 * through editing_request, which hands them to the installed request log if there is one and to
 * panel::send_panel_command otherwise. Beside that road lies one process-wide state, the current
 * target and the dialog that owns the editing, created on the first write. The target is written
 * before BeginEditing leaves and outlives EndEditing; it goes back to None through
 * editing_clear_target or the test reset.
 */
#include "app/clipboard/view/editing.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <optional>

#include "core/log/log.h"

namespace sv::app::editing {
namespace {

struct EditingState {
  QPointer<QObject> owner;
  EditingTarget target = EditingTarget::None;
};

// The optional keeps "no state yet" apart from a state with no target: readers look into the slot
// directly, writers go through state(), which fills it.
std::optional<EditingState>& state_slot() {
  static std::optional<EditingState> state;
  return state;
}
EditingState& state() {
  if (!state_slot()) state_slot().emplace();
  return *state_slot();
}
// A QPointer turns null when the log is destroyed, so requests then go to the panel again instead
// of to a dead object.
QPointer<RequestLog>& log_slot() {
  static QPointer<RequestLog> log;
  return log;
}

class LeftPressRequest final : public QObject {
 public:
  LeftPressRequest(QObject* parent, EditingTarget target) : QObject(parent), target_(target) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      editing_log_input(target_, panel::EditingMode::Mouse);
    }
    // The base filter returns false, so the press still reaches the widget after the request has
    // gone out.
    return QObject::eventFilter(watched, event);
  }

 private:
  EditingTarget target_;
};

}  // namespace

std::string_view editing_target_name(EditingTarget target) {
  switch (target) {
    case EditingTarget::Search:
      return "Search";
    case EditingTarget::Note:
      return "Note";
    case EditingTarget::Dialog:
      return "Dialog";
    case EditingTarget::None:
      break;
  }
  return "none";
}

void install_request_log(RequestLog* log) { log_slot() = log; }

void RequestLog::append(panel::PanelCommand request) {
  // The flag is read out here because the request is moved away below.
  if (const auto* hide = std::get_if<panel::command::SetHideOnOutsideClick>(&request)) {
    hide_on_outside_click_.push_back(hide->hide);
  }
  requests_.push_back(std::move(request));
  Q_EMIT changed();
}

void editing_request(panel::PanelCommand request) {
  if (RequestLog* log = log_slot()) {
    log->append(std::move(request));
    return;
  }
  panel::send_panel_command(std::move(request));
}

void editing_request_hide(panel::TriggerSource source) {
  editing_request(panel::command::Hide{panel::PanelTrigger::with_instant_now(source)});
}

void editing_set_hide_on_outside_click(bool hide) {
  editing_request(panel::command::SetHideOnOutsideClick{hide});
}

void editing_log_input(EditingTarget target, panel::EditingMode source) {
  core::log::debug(kEditingTarget, "editing requested for {} by {}", editing_target_name(target),
                   panel::editing_mode_name(source));
  // The target is set before the request leaves, so that the panel knows
  // which input to focus when it begins editing.
  state().target = target;
  editing_request(panel::command::BeginEditing{source});
}

void editing_end() { editing_request(panel::command::EndEditing{}); }

void editing_clear_target() { state().target = EditingTarget::None; }

EditingTarget editing_current_state() {
  return state_slot() ? state_slot()->target : EditingTarget::None;
}

void editing_begin_dialog(QObject* owner) {
  // The owner is held by a QPointer, so a dialog destroyed without a release leaves null behind.
  state().owner = owner;
  editing_log_input(EditingTarget::Dialog, panel::EditingMode::Keyboard);
}

void editing_release_dialog() {
  state().owner = nullptr;
  // If another input has taken the target since, say Note, its editing goes on and no EndEditing
  // is sent.
  if (state().target == EditingTarget::Dialog) editing_end();
}

// Each call adds one more filter, owned by `area`; a second call on the same widget would double
// the requests per press.
void editing_on_left_press(QWidget* area, EditingTarget target) {
  auto* filter = new LeftPressRequest(area, target);
  area->installEventFilter(filter);
  // Qt delivers presses inside a scroll area to its viewport, where a filter on the area itself
  // does not see them.
  if (auto* scrolling = qobject_cast<QAbstractScrollArea*>(area)) {
    scrolling->viewport()->installEventFilter(filter);
  }
}

QObject* editing_owner() { return state_slot() ? state_slot()->owner.data() : nullptr; }

void editing_reset_for_tests() {
  state_slot().reset();
  log_slot() = nullptr;
}

}  // namespace sv::app::editing
