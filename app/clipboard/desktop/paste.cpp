/*
 * Pastes clipboard items into other windows: a core operation writes the clipboard, then a paste
 * chord is typed. The operation runs on the core runtime and reports to a callback, which sends
 * the paste down the shared PasteRoad: the panel yields, a short pause follows if it was showing,
 * and the chord goes out. Hotkey pastes also hold a guard against overlapping and wait for the
 * modifiers to come up before the panel yields. Copies run a core operation too but are not given
 * the road. The crash phase is shared state, set when a paste begins and put back when it ends.
 */
#include "app/clipboard/desktop/paste.h"

#include <QTimer>

#include "app/health/crash.h"
#include "app/clipboard/desktop/drag_out.h"
#include "app/commands/panel_commands.h"
#include "app/probe/probe_log.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/ops/action_text.h"
#include "core/ops/copy_paste.h"

namespace sv::app::clipboard {
namespace {

namespace log = core::log;
using clipboard::HostDone;
using clipboard::HostTask;
using clipboard::SelectionContext;
using clipboard::SharedText;
using Root = std::shared_ptr<core::root::CoreRoot>;

constexpr std::string_view kNoCore = "skelvoran-core is not running";

// The missing core is reported when the task is started, through the same reply as any other
// outcome, so callers need no separate error path for it.
HostTask no_core() {
  return HostTask([](QObject* context, HostDone done) {
    auto begin = [](bridge::UiReply<void> reply) { reply.send(sv::fail(std::string(kNoCore))); };
    return bridge::UiTask::start_replying<void>(context, std::move(begin), std::move(done));
  });
}

// Writes the selection merged into one when it has two or more items that
// merge, else the one item.
asio::awaitable<Result<void>> paste_item_body(Root root, std::string id, bool plain,
                                              std::optional<SelectionContext> selection) {
  // An error from the merge ends the paste here. An empty `merged` is not an error: it means there
  // was nothing to merge, and the single item `id` is written instead.
  if (selection) {
    SV_CO_TRY(auto merged, co_await core::ops::ops_copy_merged_items_task(
                               root, owned(selection->ids), selection->query, plain));
    if (merged) co_return Result<void>{};
  }
  co_return co_await core::ops::ops_paste_item_task(root, std::move(id), plain);
}

// Makes the same choice as paste_item_body but passes on the core's bool. The root, id and
// selection are taken by value because an awaitable does not run until it is started, when the
// caller's own variables may be gone.
asio::awaitable<Result<bool>> copy_item_body(Root root, std::string id, bool plain,
                                             std::optional<SelectionContext> selection) {
  if (selection) {
    SV_CO_TRY(auto merged, co_await core::ops::ops_copy_merged_items_task(
                               root, owned(selection->ids), selection->query, plain));
    // Tests whether there is a merge result, not whether it is true: a merge that yielded false is
    // returned as false and does not fall back to the single item.
    if (merged) co_return *merged;
  }
  co_return co_await core::ops::ops_copy_item_task(root, std::move(id), plain);
}

// The crash phase after a paste: back to the panel when it still shows.
void end_paste_phase(const PasteRoad& road) {
  // Visibility is read at the end, not remembered from the start, because the paste itself may
  // have hidden the panel.
  health::set_crash_phase(road.panel_visible() ? health::CrashPhase::Panel
                                               : health::CrashPhase::Idle);
}

// The probe's line of a paste that landed.
void log_pasted(std::string_view kind, std::string_view id, bool plain, const PasteLanding& landed,
                std::chrono::steady_clock::time_point started) {
  // Window 0 in the probe's line stands for a landing without a known window. The time runs from
  // the start of the paste, so it includes the core write, any modifier wait and the pause after
  // the panel yields.
  probe::probe_log_pasted(kind, id, plain, landed.window.value_or(0), landed.panel_was_visible,
                          std::chrono::steady_clock::now() - started);
}

// How a hotkey paste reports itself.
struct HotkeyPaste {
  // Must view a string literal, since the report is copied into callbacks that run later. The
  // value "plain" also sets the plain flag of the probe's line.
  std::string_view kind;  // the probe's
  std::function<void()> busy;
  std::function<void()> nothing;
  // Called after the core has written the clipboard, so the item can still be pasted by hand.
  std::function<void(const std::string& id)> still_held;
  std::function<void(const Error& error)> failed;
};

using PasteOperation =
    std::function<asio::awaitable<Result<std::optional<core::ops::PasteOutcome>>>(
        core::ops::QuickPasteGuard)>;

// Runs a hotkey paste as a chain of callbacks: claim the guard, run the core operation, wait for
// the modifiers, send the paste down the road. A step that fails calls its own report and then
// `end`, and the later steps do not run.
void run_hotkey_paste(const Root& core, std::shared_ptr<PasteRoad> road, QObject* context,
                      PasteOperation operation, HotkeyPaste report, std::function<void()> ended) {
  const auto started = std::chrono::steady_clock::now();
  health::set_crash_phase(health::CrashPhase::Paste);
  // Ends the paste: the guard (held by the outcome) is freed last.
  auto end = std::make_shared<std::function<void()>>([road, ended = std::move(ended)] {
    end_paste_phase(*road);
    if (ended) ended();
  });
  // Claimed before any core work starts and then moved into the operation. A press that gets no
  // guard has changed nothing on the clipboard, and `ended` still runs for it.
  std::optional<core::ops::QuickPasteGuard> guard = core::ops::quick_paste_guard_claim(core);
  if (!guard) {
    report.busy();
    (*end)();
    return;
  }
  // The context is held as a QPointer because it may be destroyed while the core operation runs;
  // it is checked again after each wait.
  auto written = [road, report, end, started, context = QPointer<QObject>(context)](
                     Result<std::optional<core::ops::PasteOutcome>> result) {
    if (!result) {
      report.failed(result.error());
      (*end)();
      return;
    }
    // A successful result without an outcome means there was nothing to paste. A context that has
    // gone ends the paste without any report.
    if (!*result || context.isNull()) {
      if (!*result) report.nothing();
      (*end)();
      return;
    }
    auto outcome = std::make_shared<core::ops::PasteOutcome>(std::move(**result));
    // The hotkey's own modifiers may still be down, and a chord typed now would combine with them.
    // Pastes from the panel skip this wait.
    road->wait_modifiers_released(
        context.data(), [road, report, end, outcome, started, context](bool released) {
          if (!released || context.isNull()) {
            if (!released) report.still_held(outcome->id);
            (*end)();
            return;
          }
          // Capturing `outcome` keeps the guard claimed until the chord has been typed or has
          // failed, not just until the clipboard is written.
          auto landed_done = [report, end, outcome, started](Result<PasteLanding> landed) {
            if (!landed) {
              report.failed(landed.error());
            } else {
              log_pasted(report.kind, outcome->id, report.kind == "plain", *landed, started);
            }
            (*end)();
          };
          // Not pinned, so the panel is asked to hide even if the user pinned it; not from the
          // panel, so its target window is not used.
          road->paste_into_foreground(context.data(), false, false, std::move(landed_done));
        });
  };
  (void)bridge::UiTask::start(core->runtime, context, operation(std::move(*guard)),
                              std::move(written));
}

}  // namespace

void quick_paste_task(Root core, std::shared_ptr<PasteRoad> road, QObject* context,
                      std::uint32_t slot, std::function<void()> ended) {
  // A busy guard and an empty slot pass silently here, while the plain paste logs both at debug
  // level.
  HotkeyPaste report{
      .kind = "quick",
      .busy = [] {},
      .nothing = [] {},
      .still_held =
          [](const std::string& id) {
            log::warn(core::log::target::kPlatformPaste,
                      "quick paste left item {} on the clipboard: modifier keys are still held",
                      id);
          },
      .failed =
          [slot](const Error& error) {
            // Slots count from 0 but the log counts from 1: slot 0 is reported as item 1.
            log::warn(core::log::target::kPlatformPaste, "quick paste of item {} failed: {}",
                      slot + 1, error.full());
          }};
  run_hotkey_paste(
      core, std::move(road), context,
      [core, slot](core::ops::QuickPasteGuard guard) {
        return core::ops::ops_quick_paste_task(core, slot, std::move(guard));
      },
      std::move(report), std::move(ended));
}

void plain_paste_task(Root core, std::shared_ptr<PasteRoad> road, QObject* context,
                      std::function<void()> ended) {
  HotkeyPaste report{
      .kind = "plain",
      .busy =
          [] {
            log::debug(core::log::target::kPlatformPaste,
                       "plain paste skipped: another paste is in flight");
          },
      .nothing =
          [] {
            log::debug(core::log::target::kPlatformPaste,
                       "plain paste skipped: current clipboard has no text or files");
          },
      .still_held =
          [](const std::string&) {
            log::warn(core::log::target::kPlatformPaste,
                      "plain paste left plain text on the clipboard: modifier keys are still held");
          },
      .failed =
          [](const Error& error) {
            log::warn(core::log::target::kPlatformPaste, "plain paste failed: {}", error.full());
          }};
  run_hotkey_paste(
      core, std::move(road), context,
      [core](core::ops::QuickPasteGuard guard) {
        return core::ops::ops_plain_paste_task(core, std::move(guard));
      },
      std::move(report), std::move(ended));
}

PasteRoad::PasteRoad(os::KeyboardLayer& keyboard, os::PasteDesktop& desktop, PastePanel panel,
                     PasteTimings timings)
    : keyboard_(keyboard), desktop_(desktop), panel_(std::move(panel)), timings_(timings) {}

void PasteRoad::paste_into_foreground(QObject* context, bool pinned, bool from_panel,
                                      std::function<void(Result<PasteLanding>)> done) {
  // Holds the road alive until the panel has answered. It is mutable because it moves `done` out,
  // so it can run only once.
  auto finish = [self = shared_from_this(), context = QPointer<QObject>(context), from_panel,
                 done = std::move(done)](bool was_visible) mutable {
    if (context.isNull()) return;
    // Only a panel that was showing costs the pause, 50 ms by default. A pinned panel that stays
    // on screen gets it too, since the test is on `was_visible` alone.
    if (!was_visible) {
      self->type(false, from_panel, std::move(done));
      return;
    }
    // The window manager needs a moment to move the focus off the hidden panel.
    QTimer::singleShot(self->timings_.after_hide, context.data(),
                       [self, from_panel, done = std::move(done)]() mutable {
                         self->type(true, from_panel, std::move(done));
                       });
  };
  // Without a yield callback everything runs at once, so `done` may be called before this method
  // returns.
  if (!panel_.yield) {
    finish(false);
    return;
  }
  // The answer may come from the panel's own loop: it is brought back to the
  // UI thread. A panel that drops the answer unsent counts as not visible.
  struct Answer {
    std::function<void(bool)> go;
    // Tells the destructor, which runs when the last copy of the callback is gone, whether it
    // still has to answer for the panel.
    bool answered = false;
    ~Answer() {
      if (!answered) go(false);
    }
  };
  auto answer = std::make_shared<Answer>();
  // `finish` sits behind a shared pointer so that the callbacks here, which are not mutable, can
  // still call it.
  answer->go = [finish = std::make_shared<decltype(finish)>(std::move(finish)),
                context = QPointer<QObject>(context)](bool was_visible) {
    if (context.isNull()) return;
    QMetaObject::invokeMethod(
        context.data(), [finish, was_visible] { (*finish)(was_visible); }, Qt::QueuedConnection);
  };
  panel_.yield(pinned, [answer](bool was_visible) {
    // The first answer wins; a second one would run `finish` again after `done` had been moved out
    // of it.
    if (std::exchange(answer->answered, true)) return;
    answer->go(was_visible);
  });
}

void PasteRoad::type(bool was_visible, bool from_panel,
                     std::function<void(Result<PasteLanding>)> done) {
  // A hotkey paste, or a panel without a target callback, passes no target and leaves the window
  // to os::type_paste.
  const std::optional<std::uint64_t> target =
      from_panel && panel_.target ? panel_.target() : std::nullopt;
  auto typed = os::type_paste(keyboard_, desktop_, target);
  if (!typed) {
    done(sv::fail(std::move(typed).error()));
    return;
  }
  done(PasteLanding{*typed, was_visible});
}

// The deadline is fixed once, so repeated polls do not extend it. The first check is immediate:
// with no key down, `done` runs before this returns.
void PasteRoad::wait_modifiers_released(QObject* context, std::function<void(bool)> done) {
  poll_modifiers(context, std::chrono::steady_clock::now() + timings_.modifier_wait,
                 std::move(done));
}

void PasteRoad::poll_modifiers(QObject* context, std::chrono::steady_clock::time_point deadline,
                               std::function<void(bool)> done) {
  // Checked before the deadline, so keys found released on the last poll still count. With the
  // defaults of 2000 and 15 ms, a key held throughout is given up at about 2010 ms, the first poll
  // past the deadline.
  if (!keyboard_.any_key_down(os::paste_modifier_keys())) {
    done(true);
    return;
  }
  if (std::chrono::steady_clock::now() >= deadline) {
    done(false);
    return;
  }
  // The timer is bound to the context and does not fire once that is destroyed. The captured
  // `self` keeps the road alive between polls.
  QTimer::singleShot(timings_.modifier_poll, context,
                     [self = shared_from_this(), context, deadline, done = std::move(done)] {
                       self->poll_modifiers(context, deadline, done);
                     });
}

HostTask PlatformHost::paste(PastedItem item, asio::awaitable<Result<void>> write) const {
  // An awaitable can be moved but not copied, so the task's callable shares it by pointer.
  // Starting moves it out, so a task made here may be started only once.
  auto operation = std::make_shared<asio::awaitable<Result<void>>>(std::move(write));
  // Read when the paste is requested, so a pin changed while the core writes does not affect this
  // paste.
  const bool pinned = panel_.pinned && panel_.pinned();
  return HostTask([core = core_, road = road_, item = std::move(item), operation, pinned](
                      QObject* context, HostDone done) {
    // Captures by reference, so start_replying has to call it before this callable returns.
    auto begin = [&](bridge::UiReply<void> reply) {
      const auto started = std::chrono::steady_clock::now();
      health::set_crash_phase(health::CrashPhase::Paste);
      // Shared by the two callbacks below: a failed write is answered by the first, a landing or a
      // typing error by the second.
      auto answer = std::make_shared<bridge::UiReply<void>>(std::move(reply));
      auto written = [road, item, pinned, answer, started,
                      context = QPointer<QObject>(context)](Result<void> result) {
        // After a failed write the panel is not asked to yield, so it stays as it was and the
        // error goes back as the reply.
        if (!result || context.isNull()) {
          end_paste_phase(*road);
          answer->send(std::move(result));
          return;
        }
        auto landed_done = [road, item, answer, started](Result<PasteLanding> landed) {
          end_paste_phase(*road);
          if (!landed) {
            answer->send(sv::fail(std::move(landed).error()));
            return;
          }
          log_pasted(item.kind, item.id, item.plain, *landed, started);
          answer->send(Result<void>());
        };
        // The chord is meant for the window the panel opened over, hence `from_panel` is true.
        road->paste_into_foreground(context.data(), pinned, true, std::move(landed_done));
      };
      // The core task's own handle is not needed: its delivery reports the end.
      (void)bridge::UiTask::start(core->runtime, context, std::move(*operation),
                                  std::move(written));
    };
    return bridge::UiTask::start_replying<void>(context, begin, std::move(done));
  });
}

HostTask PlatformHost::copy(asio::awaitable<Result<bool>> write) const {
  return clipboard::host_run_copy(
      clipboard::SourceFuture<bool>::on_core(core_->runtime, std::move(write)), panel_);
}

HostTask PlatformHost::paste_item(const SharedText& id, bool plain,
                                  std::optional<SelectionContext> selection) const {
  if (!core_) return no_core();
  return paste({"item", id.str(), plain},
               paste_item_body(core_, id.str(), plain, std::move(selection)));
}

HostTask PlatformHost::paste_image_file(const SharedText& id) const {
  if (!core_) return no_core();
  // A copy operation serves here because paste() needs only the clipboard write from the core and
  // adds the yield and the chord itself.
  return paste({"image-file", id.str(), false},
               core::ops::ops_copy_image_file_task(core_, id.str()));
}

HostTask PlatformHost::paste_action_text(const SharedText& id,
                                         core::ops::ActionTextSource source) const {
  if (!core_) return no_core();
  return paste({"fragment", id.str(), false},
               core::ops::ops_paste_fragment_task(core_, id.str(), std::move(source)));
}

HostTask PlatformHost::copy_item(const SharedText& id, bool plain,
                                 std::optional<SelectionContext> selection) const {
  if (!core_) return no_core();
  return copy(copy_item_body(core_, id.str(), plain, std::move(selection)));
}

HostTask PlatformHost::copy_action_text(const SharedText& id,
                                        core::ops::ActionTextSource source) const {
  if (!core_) return no_core();
  return copy(core::ops::ops_paste_action_text_task(core_, id.str(), std::move(source)));
}

HostTask PlatformHost::drag_out(const SharedText& id, std::optional<SelectionContext> selection,
                                QObject* window) const {
  if (!core_) return no_core();
  return drag_out_start(core_, id, std::move(selection), window);
}

std::shared_ptr<PasteRoad> open_paste_road(os::KeyboardLayer& keyboard, os::PasteDesktop& desktop,
                                           std::function<std::optional<std::uint64_t>()> target,
                                           std::function<bool()> visible) {
  return std::make_shared<PasteRoad>(
      keyboard, desktop,
      PastePanel{.yield =
                     [](bool keep_visible, std::function<void(bool)> answer) {
                       // The answer travels inside the command. If the command is destroyed
                       // unhandled, the answer goes with it and the road carries on as if the
                       // panel had not been visible.
                       panel::send_panel_command(
                           panel::command::YieldForPaste{keep_visible, std::move(answer)});
                     },
                 .target = std::move(target),
                 .visible = std::move(visible)});
}

}  // namespace sv::app::clipboard
