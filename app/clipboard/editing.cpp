/*
 * Keeps track of which input is being edited and asks the panel to begin or end editing. The
 * target and the dialog's owner share one process-wide slot that is created on first write, so
 * reading before that answers None or null. Ending sends a request but leaves the target set until
 * it is cleared. While a request log is installed, requests are recorded there and no panel
 * command is sent.
 */
#include "app/clipboard/editing.h"

#include <optional>

#include "core/log/log.h"

namespace sv::app::editing {
namespace {

struct EditingState {
  // A QPointer turns null when the object is destroyed, so `editing_owner` cannot return a
  // dangling dialog.
  QPointer<QObject> owner;
  EditingTarget target = EditingTarget::None;
};

std::optional<EditingState>& state_slot() {
  static std::optional<EditingState> state;
  return state;
}
EditingState& state() {
  if (!state_slot()) state_slot().emplace();
  return *state_slot();
}
QPointer<RequestLog>& log_slot() {
  static QPointer<RequestLog> log;
  return log;
}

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

// The slot does not own the log; once the log is destroyed or null is installed, requests go to
// the panel again.
void install_request_log(RequestLog* log) { log_slot() = log; }

void editing_request(const EditingRequest& request) {
  if (RequestLog* log = log_slot()) {
    log->append(request);
    return;
  }
  if (request.begin) {
    panel::send_panel_command(panel::command::BeginEditing{request.source});
  } else {
    panel::send_panel_command(panel::command::EndEditing{});
  }
}

void editing_set_hide_on_outside_click(bool hide) {
  if (RequestLog* log = log_slot()) {
    log->append_hide_on_outside_click(hide);
    return;
  }
  panel::send_panel_command(panel::command::SetHideOnOutsideClick{hide});
}

void editing_log_input(EditingTarget target, panel::EditingMode source) {
  core::log::debug(kEditingTarget, "editing requested for {} by {}", editing_target_name(target),
                   panel::editing_mode_name(source));
  // The target is set before the request leaves, so that the panel knows
  // which input to focus when it begins editing.
  state().target = target;
  editing_request({true, source});
}

void editing_end() { editing_request({false, panel::EditingMode::Keyboard}); }

void editing_clear_target() { state().target = EditingTarget::None; }

EditingTarget editing_current_state() {
  return state_slot() ? state_slot()->target : EditingTarget::None;
}

void editing_begin_dialog(QObject* owner) {
  state().owner = owner;
  editing_log_input(EditingTarget::Dialog, panel::EditingMode::Keyboard);
}

void editing_release_dialog() {
  state().owner = nullptr;
  // Another input may have taken over since the dialog began. Ending only while the target is
  // still Dialog keeps that input's editing alive.
  if (state().target == EditingTarget::Dialog) editing_end();
}

QObject* editing_owner() { return state_slot() ? state_slot()->owner.data() : nullptr; }

void editing_reset_for_tests() {
  state_slot().reset();
  log_slot() = nullptr;
}

}  // namespace sv::app::editing
