/*
 * Carries panel commands from their senders to the thread of the loop object and runs them there
 * on the panel window. send_panel_command copies the installed sender out of a process-wide slot.
 * That sender pushes into a mutex-guarded queue it shares with the receiver, then calls the wake
 * function, which posts a drain to the loop. The drain pops commands in order and passes each to
 * run_panel_command. Once the receiver closes, sends are refused. The remaining functions turn
 * triggers, commands and events into text.
 */
#include "app/commands/panel_commands.h"

#include <fmt/format.h>

#include <array>
#include <chrono>

#include "core/log/log.h"

namespace sv::app::panel {
namespace {

// Indexed by the numeric value of TriggerSource, so the order must follow the enum: OutsideClick
// is 3 and entry 3 is "outside-click". trigger_source_of casts the index back and relies on the
// same order.
constexpr std::array<std::string_view, 11> kSourceNames = {
    "hotkey",     "tray", "second-instance", "outside-click", "win-v",   "mouse-button",
    "double-tap", "ui",   "paste",           "copy",          "selftest"};

std::string trigger_form(const PanelTrigger& trigger) {
  // Doubled braces are fmt's escape for one literal brace.
  return fmt::format("PanelTrigger {{ source: {}, ticks: {} }}",
                     trigger_source_name(trigger.source), trigger.ticks);
}

// Built on first use, so a call made during another unit's static initialisation still finds a
// constructed mutex.
std::mutex& sender_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::optional<PanelSender>& sender_slot() {
  static std::optional<PanelSender> slot;
  return slot;
}

}  // namespace

std::string_view trigger_source_name(TriggerSource source) {
  const auto index = static_cast<std::size_t>(source);
  // A number cast to the enum from outside its range, such as 11, gives "unknown" instead of a
  // read past the table.
  return index < kSourceNames.size() ? kSourceNames[index] : "unknown";
}

std::optional<TriggerSource> trigger_source_of(std::string_view name) {
  for (std::size_t i = 0; i < kSourceNames.size(); ++i) {
    if (kSourceNames[i] == name) return static_cast<TriggerSource>(i);
  }
  return std::nullopt;
}

bool is_global_trigger(TriggerSource source) {
  return source == TriggerSource::Hotkey || source == TriggerSource::WinV ||
         source == TriggerSource::MouseButton || source == TriggerSource::DoubleTap;
}

std::int64_t ticks_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string_view editing_mode_name(EditingMode mode) {
  return mode == EditingMode::Mouse ? "mouse" : "keyboard";
}

std::string debug_form(const PanelCommand& command) {
  return std::visit(
      [](const auto& c) -> std::string {
        using C = std::decay_t<decltype(c)>;
        // The final else takes whatever alternative has no branch of its own, which is only
        // DismissPopup here. A new command needs a branch before it, or it will print as that one.
        if constexpr (std::is_same_v<C, command::Toggle>) {
          return "Toggle(" + trigger_form(c.trigger) + ")";
        } else if constexpr (std::is_same_v<C, command::Show>) {
          return "Show(" + trigger_form(c.trigger) + ")";
        } else if constexpr (std::is_same_v<C, command::Hide>) {
          return "Hide(" + trigger_form(c.trigger) + ")";
        } else if constexpr (std::is_same_v<C, command::BeginEditing>) {
          return c.mode == EditingMode::Mouse ? "BeginEditing(Mouse)" : "BeginEditing(Keyboard)";
        } else if constexpr (std::is_same_v<C, command::EndEditing>) {
          return "EndEditing";
        } else if constexpr (std::is_same_v<C, command::SetTextScale>) {
          return fmt::format("SetTextScale({})", c.scale);
        } else if constexpr (std::is_same_v<C, command::SetLayout>) {
          return fmt::format("SetLayout {{ wide: {} }}", c.wide);
        } else if constexpr (std::is_same_v<C, command::SetMaterial>) {
          return fmt::format("SetMaterial {{ dark: {}, requested: {}, effective: {} }}", c.dark,
                             c.requested, c.effective);
        } else if constexpr (std::is_same_v<C, command::YieldForPaste>) {
          return fmt::format("YieldForPaste {{ keep_visible: {} }}", c.keep_visible);
        } else if constexpr (std::is_same_v<C, command::SetHideOnOutsideClick>) {
          return fmt::format("SetHideOnOutsideClick({})", c.hide);
        } else if constexpr (std::is_same_v<C, command::SetInputCapture>) {
          return fmt::format("SetInputCapture({})", c.on);
        } else {
          return "DismissPopup";
        }
      },
      command);
}

std::string_view panel_event_name(PanelEvent event) {
  switch (event) {
    case PanelEvent::Shown:
      return "Shown";
    case PanelEvent::Hidden:
      return "Hidden";
    case PanelEvent::EditingStarted:
      return "EditingStarted";
    case PanelEvent::EditingRefused:
      return "EditingRefused";
    case PanelEvent::EditingEnded:
      return "EditingEnded";
    case PanelEvent::PopupsDismissed:
      return "PopupsDismissed";
  }
  return "unknown";
}

bool PanelCommandChannel::Sender::send(PanelCommand command) const {
  if (!state_) return false;
  std::unique_lock lock(state_->mutex);
  if (state_->closed) {
    // Unlocks before formatting and logging so that other senders don't wait for them. The command
    // has not been moved yet, so debug_form can still read it.
    lock.unlock();
    core::log::warn(kPanelTarget, "panel command loop has stopped; dropped {}",
                    debug_form(command));
    return false;
  }
  state_->queue.push_back(std::move(command));
  // Runs with the mutex held, so the wake function must not send to or receive from this channel:
  // the mutex is not recursive. Holding it also means that close cannot return while a wake is
  // still running.
  if (state_->wake) state_->wake();
  return true;
}

std::optional<PanelCommand> PanelCommandChannel::Receiver::try_receive() {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->mutex);
  if (state_->queue.empty()) return std::nullopt;
  PanelCommand command = std::move(state_->queue.front());
  state_->queue.pop_front();
  return command;
}

void PanelCommandChannel::Receiver::set_wake(std::function<void()> wake) {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->wake = std::move(wake);
}

void PanelCommandChannel::Receiver::close() {
  if (!state_) return;
  // The queue is swapped out under the lock but answered after it, so a done callback may itself
  // send without locking the mutex twice.
  std::deque<PanelCommand> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->wake = {};
    dropped.swap(state_->queue);
  }
  // A YieldForPaste still waiting gets its answer: the panel is gone.
  for (auto& command : dropped) {
    if (auto* yield = std::get_if<command::YieldForPaste>(&command); yield && yield->done) {
      yield->done(false);
    }
  }
  // With the state gone, a second close, such as the one in the destructor, does nothing. A
  // moved-from receiver has no state either, so destroying it leaves the channel open.
  state_.reset();
}

std::pair<PanelSender, PanelCommandChannel::Receiver> PanelCommandChannel::create() {
  auto state = std::make_shared<State>();
  return {Sender(state), Receiver(state)};
}

void run_panel_command(PanelWindowControl& panel, PanelCommand command) {
  // Read once before anything changes, so YieldForPaste reports the visibility from before it hid
  // the panel.
  const bool visible = panel.is_visible();
  std::visit(
      [&](auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, command::Toggle>) {
          const bool active = panel.capture_active();
          // With a visible panel that lost its capture, Hotkey takes this branch, while Tray is
          // not global and falls to the last one, which hides the panel.
          if (visible && !active && is_global_trigger(c.trigger.source)) {
            // A global trigger brings back a panel that lost its keyboard
            // capture instead of hiding it.
            panel.raise();
            panel.set_input_capture(true);
          } else if (!visible) {
            panel.show(c.trigger);
          } else {
            panel.set_hidden(c.trigger);
          }
        } else if constexpr (std::is_same_v<C, command::Show>) {
          if (visible) {
            panel.raise();
          } else {
            panel.show(c.trigger);
          }
        } else if constexpr (std::is_same_v<C, command::Hide>) {
          // While hiding on outside clicks is off, such a click leaves the window up and only
          // drops the capture and dismisses popups. Hides from other sources still go through, and
          // hiding an already hidden panel does nothing.
          if (!panel.hide_on_outside_click() && c.trigger.source == TriggerSource::OutsideClick) {
            panel.set_input_capture(false);
            panel.emit_event(PanelEvent::PopupsDismissed);
          } else if (visible) {
            panel.set_hidden(c.trigger);
          }
        } else if constexpr (std::is_same_v<C, command::BeginEditing>) {
          panel.begin_editing(c.mode);
        } else if constexpr (std::is_same_v<C, command::EndEditing>) {
          panel.end_editing();
        } else if constexpr (std::is_same_v<C, command::SetTextScale>) {
          panel.set_text_scale(c.scale);
        } else if constexpr (std::is_same_v<C, command::SetLayout>) {
          panel.set_layout(c.wide);
        } else if constexpr (std::is_same_v<C, command::SetMaterial>) {
          panel.apply_material(c);
        } else if constexpr (std::is_same_v<C, command::YieldForPaste>) {
          if (visible) {
            panel.end_editing();
            if (c.keep_visible) {
              panel.set_input_capture(false);
            } else {
              panel.set_hidden(PanelTrigger::with_instant_now(TriggerSource::Paste));
            }
          }
          // Answered last, after editing has ended and the panel has hidden or dropped its
          // capture. The check is needed because calling an empty std::function throws.
          if (c.done) c.done(visible);
        } else if constexpr (std::is_same_v<C, command::SetHideOnOutsideClick>) {
          panel.set_hide_on_outside_click(c.hide);
        } else if constexpr (std::is_same_v<C, command::SetInputCapture>) {
          panel.set_input_capture(c.on);
        } else {
          panel.emit_event(PanelEvent::PopupsDismissed);
        }
      },
      command);
}

PanelCommandLoop::PanelCommandLoop(PanelCommandChannel::Receiver receiver,
                                   PanelWindowControl& panel, QObject* parent)
    : QObject(parent), receiver_(std::move(receiver)), panel_(panel) {
  receiver_.set_wake([this] {
    // Queued even when the sender is on this thread: a direct call would run drain inside send,
    // where try_receive would lock the mutex already held.
    QMetaObject::invokeMethod(
        this, [this] { drain(); }, Qt::QueuedConnection);
  });
  // Commands sent before the loop existed run first.
  QMetaObject::invokeMethod(
      this, [this] { drain(); }, Qt::QueuedConnection);
}

// One pass empties the queue, including commands sent while it runs. After three quick sends the
// first posted drain may run all three, and the other two find nothing.
void PanelCommandLoop::drain() {
  while (auto command = receiver_.try_receive()) run_panel_command(panel_, std::move(*command));
}

void install_panel_sender(PanelSender sender) {
  std::lock_guard lock(sender_mutex());
  sender_slot() = std::move(sender);
}

void clear_panel_sender() {
  std::lock_guard lock(sender_mutex());
  sender_slot().reset();
}

void send_panel_command(PanelCommand command) {
  // Copied under the slot's lock and used after it, so queueing, waking and logging never hold up
  // an install or clear.
  std::optional<PanelSender> sender;
  {
    std::lock_guard lock(sender_mutex());
    sender = sender_slot();
  }
  if (sender) sender->send(std::move(command));
}

PanelWindowOptions panel_window_options(bool wide) {
  return wide ? PanelWindowOptions{720, 600, 560, 400} : PanelWindowOptions{360, 600, 280, 400};
}

}  // namespace sv::app::panel
