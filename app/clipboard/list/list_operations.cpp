/*
 * Turns what happens on the list's rows (activations, clicks, card presses, drags) into requests
 * to the host. The constructor wires the list's signals to the methods; a paste, copy or drag-out
 * closes the hover preview, starts a host task through `spawn` and, for pastes and drag-outs,
 * tells the panel at once without waiting for the outcome. The outcome comes back in `spawn`,
 * which reports a failure or runs the success callback. `copied_` links `copy_item`, which sets
 * it, with `row_action`, which reads it to swallow a repeated press. The free functions choose the
 * Escape step and build the failure log line and toast without needing a ListOperations.
 */
#include "app/clipboard/list/list_operations.h"

#include <fmt/format.h>

#include <QGuiApplication>
#include <QTimer>

#include "app/clipboard/model/filter.h"
#include "app/clipboard/model/qt_text.h"
#include "app/clipboard/list/row_card_input.h"
#include "app/i18n/core_messages.h"
#include "app/i18n/i18n.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "os/keyboard.h"

namespace sv::app::clipboard {
namespace {

namespace log = core::log;
using core::settings::LeftClickMode;

}  // namespace

// The first flag that is set wins, so the order of the tests is the order of the layers. With
// `drag` and `multi_select` both true the answer is StopDrag, and multi-select is left for a later
// press. The function changes nothing: the caller has to carry out the step and clear its flag, or
// the next call gives the same answer.
DismissStep list_dismiss_step(const DismissState& state) {
  if (state.popup_open) return DismissStep::Nothing;
  if (state.drag) return DismissStep::StopDrag;
  if (state.preview_open) return DismissStep::ClosePreview;
  if (state.multi_select) return DismissStep::LeaveMultiSelect;
  if (state.second_pane_active) return DismissStep::SwitchPane;
  if (state.group_selected) return DismissStep::ClearGroup;
  // HidePanel is reached when no layer is open and the filter already shows every kind; a narrowed
  // filter costs one more press first.
  return state.all_kinds ? DismissStep::HidePanel : DismissStep::ShowAllKinds;
}

// Prints just the fields that the kind uses. Ids and texts go in unescaped, so a quote inside a
// snippet appears as it is. The doubled braces are fmt's way of writing a literal brace.
std::string debug_form(const PanelIntent& intent) {
  using Kind = PanelIntent::Kind;
  switch (intent.kind) {
    case Kind::Paste:
      return fmt::format("Paste {{ plain: {}, item_id: \"{}\" }}", intent.plain, intent.id);
    case Kind::PasteSnippet:
      return fmt::format("PasteSnippet {{ text: \"{}\", item_id: \"{}\" }}", intent.text,
                         intent.id);
    case Kind::DragOut:
      return fmt::format("DragOut {{ item_id: \"{}\" }}", intent.id);
    case Kind::SplitWords:
      return fmt::format("SplitWords {{ item_id: \"{}\" }}", intent.id);
    case Kind::ShowShortcuts:
      return "ShowShortcuts";
    case Kind::OpenPreferences:
      return "OpenPreferences";
    // Changed leaves the switch for the return below, which also gives the function a value on
    // every path. There is no default label, so a compiler can warn when a new kind is not
    // handled.
    case Kind::Changed:
      break;
  }
  return "Changed";
}

// The list becomes the QObject parent and therefore deletes this object; it must not be null,
// because its card input is fetched here. `this` is the context of the lambda connections, so they
// end when this object goes.
ListOperations::ListOperations(ClipboardList* list, HostHandle host, ListOperationsHooks hooks)
    : QObject(list), list_(list), host_(std::move(host)), hooks_(std::move(hooks)) {
  connect(list, &ClipboardList::activation_ready, this, &ListOperations::paste_current);
  connect(list, &ClipboardList::drag_out_requested, this, &ListOperations::drag_out);
  connect(list, &ClipboardList::row_clicked, this,
          [this](const QString& pressed, const QString& released, int clicks) {
            // An empty pressed id stands for a press that hit no row. As nullopt it can never
            // equal the released id, so the single-click modes ignore such a click.
            row_click(pressed.isEmpty() ? std::nullopt : std::optional(pressed.toStdString()),
                      released.toStdString(), clicks);
          });
  connect(list, &ClipboardList::row_middle_clicked, this,
          [this](const QString& id) { middle_click(id.toStdString()); });
  // The list logs a failed reorder itself; the toast and the other pane's
  // refresh are the panel's.
  connect(list, &ClipboardList::reorder_finished, this,
          [this](const std::string&, const QString& error) {
            // An empty error string is the sign of success, and the Changed intent goes out in
            // that case alone.
            if (!error.isEmpty()) {
              show_failure("commands:labels.reorder", Error(error.toStdString()));
              return;
            }
            emit_intent({.kind = PanelIntent::Kind::Changed});
          });
  RowCardInput& cards = list->card_input();
  connect(&cards, &RowCardInput::action_clicked, this,
          [this](const QString& id, ItemAction action) { row_action(id.toStdString(), action); });
  connect(&cards, &RowCardInput::snippet_clicked, this,
          [this](const QString& id, std::size_t index, bool actionable) {
            // The signal carries an id and an index, not the item, so the item is looked up now
            // and the index is checked against the snippets it has at this moment.
            const ListItemPtr item = list_ ? list_->list_item_by_id(id.toStdString()) : nullptr;
            if (!actionable || !item || index >= item->quick_snippets.size()) return;
            activate_fragment(item->id.str(), item->quick_snippets[index].text);
          });
  // The chip takes the middle press from the row: it pastes the snippet.
  connect(&cards, &RowCardInput::snippet_middle_pressed, this,
          [this](const QString& id, std::size_t index) {
            const ListItemPtr item = list_ ? list_->list_item_by_id(id.toStdString()) : nullptr;
            if (!item || index >= item->quick_snippets.size()) return;
            paste_fragment(item->id.str(), item->quick_snippets[index].text);
          });
  connect(&cards, &RowCardInput::link_clicked, this, [this](const QString& id) {
    const ListItemPtr item = list_ ? list_->list_item_by_id(id.toStdString()) : nullptr;
    if (!item) return;
    if (const auto kind = list_item_link_kind(*item)) {
      open_link_text(item->id.str(), item->summary ? item->summary->view() : "", *kind);
    }
  });
}

// Gives nullopt unless multi-select is on with at least two checked rows, and the host then acts
// on the single id it was given. With just i1 checked, a paste of i7 pastes i7. The list is used
// without a null test, so callers check `list_` first.
std::optional<SelectionContext> ListOperations::selection_payload() const {
  const ListSelection& selection = list_->selection();
  if (!selection.active || selection.checked.size() < 2) return std::nullopt;
  SelectionContext context;
  context.ids.reserve(selection.checked.size());
  for (const auto& entry : selection.checked) context.ids.emplace_back(entry.first);
  context.query = list_query_to_core(list_->list_page_query());
  return context;
}

// Starts the task and keeps its handle in `tasks_`. The label is copied into a string because the
// completion runs later, when the caller's view may no longer be valid.
void ListOperations::spawn(std::string_view label_key, HostTask task,
                           std::function<void()> on_success) {
  // Finished handles are swept out at the next start, so the vector holds the running tasks and
  // those that ended since the last call.
  std::erase_if(tasks_, [](const bridge::UiTask& t) { return t.finished(); });
  tasks_.push_back(
      std::move(task).start(this, [this, label = std::string(label_key),
                                   on_success = std::move(on_success)](Result<void> outcome) {
        if (!outcome) {
          report_failure(label, outcome.error());
          return;
        }
        if (on_success) on_success();
      }));
}

void ListOperations::close_preview(std::optional<std::string_view> id) {
  if (hooks_.close_preview) hooks_.close_preview(id);
}

void ListOperations::emit_intent(PanelIntent intent) {
  if (hooks_.intent) hooks_.intent(intent);
}

// The id is passed on even when a selection payload goes with it. The Paste intent follows the
// start of the task, not its success, so the panel also hears of a paste that later fails.
void ListOperations::paste_item(const std::string& id, bool plain) {
  if (!list_) return;
  log::info(core::log::target::kClipboardViewListOps, "paste requested for {} (plain: {})", id,
            plain);
  close_preview();
  spawn(kLabelPaste, host_->paste_item(SharedText(id), plain, selection_payload()));
  emit_intent({.kind = PanelIntent::Kind::Paste, .id = id, .plain = plain, .text = {}});
}

void ListOperations::paste_current(const ListActivation& request) {
  if (!list_) return;
  if (request.kind == ListActivation::Kind::QuickPaste) {
    const auto slot = quick_paste_slot(request.key);
    if (!slot) return;
    // The digit counts from the first visible row: '1' is slot 0 and '0' is slot 9, so with
    // `top_row` at 20 the key '3' means row 22.
    const ListItemPtr item = list_model_item_at(list_->model(), list_->focus().top_row + *slot);
    if (!item) return;
    // Focus moves to the row before the paste, so the focused item and the pasted one agree. A
    // quick paste is never plain, whatever the request's flag says.
    list_->list_focus_item(item->id.str());
    paste_item(item->id.str(), false);
    return;
  }
  if (const ListItemPtr item = list_->list_current_item())
    paste_item(item->id.str(), request.plain);
}

// The request goes to the list and not straight to `paste_current`; it comes back through
// `activation_ready` when the list lets it run.
void ListOperations::quick_paste(const ListActivation& request) {
  if (list_) list_->list_request_activation(request);
}

// Takes no selection payload, so it concerns this one item even while other rows are checked.
void ListOperations::paste_image_file(const std::string& id) {
  log::info(core::log::target::kClipboardViewListOps, "image-file paste requested for {}", id);
  close_preview();
  spawn(kLabelPaste, host_->paste_image_file(SharedText(id)));
  emit_intent({.kind = PanelIntent::Kind::Paste, .id = id, .plain = false, .text = {}});
}

// Both copy modes copy the fragment and every other mode pastes it. Whether the mode asks for one
// click or two makes no difference here.
void ListOperations::activate_fragment(const std::string& id, std::string text) {
  if (!list_) return;
  const LeftClickMode mode = list_->display().clipboard.content.auto_paste;
  if (mode == LeftClickMode::SingleClickCopy || mode == LeftClickMode::DoubleClickCopy) {
    copy_fragment(id, std::move(text));
  } else {
    paste_fragment(id, std::move(text));
  }
}

void ListOperations::paste_fragment(const std::string& id, std::string text) {
  if (!list_) return;
  list_->list_focus_item(id);
  log::info(core::log::target::kClipboardViewListOps, "snippet paste requested for {}", id);
  close_preview();
  // The text is copied into the request and not moved, because the intent below still needs it.
  spawn(kLabelPaste,
        host_->paste_action_text(SharedText(id), core::ops::action_source::Selection{text}));
  emit_intent({.kind = PanelIntent::Kind::PasteSnippet, .id = id, .plain = false, .text = text});
}

// Closes the preview with the id, so a preview of another item may stay open, and sends no intent:
// a copy is not announced to the panel.
void ListOperations::copy_fragment(const std::string& id, std::string text) {
  if (!list_) return;
  list_->list_focus_item(id);
  close_preview(id);
  spawn(
      kLabelCopy,
      host_->copy_action_text(SharedText(id), core::ops::action_source::Selection{std::move(text)}),
      [this] { show_toast("commands:messages.copied"); });
}

void ListOperations::copy_item(const std::string& id, bool plain,
                               std::optional<ItemAction> action) {
  if (!list_) return;
  close_preview(id);
  // The callback holds its own copy of the id, since the caller's reference may be gone when the
  // copy finishes.
  spawn(kLabelCopy, host_->copy_item(SharedText(id), plain, selection_payload()),
        [this, id, action] {
          show_toast("commands:messages.copied");
          if (action) {
            // `copied_` and the list's feedback are set together, so the press that `row_action`
            // refuses is the one whose mark is on show.
            copied_ = CopyFeedback{id, *action};
            if (list_) list_->set_copy_feedback(copied_);
          }
          // Each finished copy clears whatever mark stands a second later.
          QTimer::singleShot(kCopiedMarkTime, this, [this] {
            copied_.reset();
            if (list_) list_->set_copy_feedback(std::nullopt);
          });
        });
}

void ListOperations::drag_out(const std::string& id) {
  if (!list_) return;
  log::info(core::log::target::kClipboardViewListOps, "drag-out requested for {}", id);
  close_preview();
  std::optional<SelectionContext> payload;
  // A drag carries the checked rows only when it starts on one of them. With i1 and i2 checked,
  // dragging i3 takes i3 alone, while dragging i1 takes both.
  if (list_->selection().checked.contains(id)) payload = selection_payload();
  spawn(kLabelDrag, host_->drag_out(SharedText(id), std::move(payload), list_->window()));
  emit_intent({.kind = PanelIntent::Kind::DragOut, .id = id, .plain = false, .text = {}});
}

void ListOperations::open_link_text(const std::string& id, std::string_view text, LinkKind kind) {
  const auto address = normalize_link_url(kind == LinkKind::Email ? 1 : 0, text);
  if (!address) return;
  close_preview(id);
  if (!hooks_.open_link) return;
  // A failed open is logged but shows no toast.
  if (auto opened = hooks_.open_link(*address); !opened) {
    log::warn(core::log::target::kClipboardViewListOps, "opening the link of {} failed: {}", id,
              opened.error().full());
  }
}

void ListOperations::row_click(const std::optional<std::string>& pressed_id,
                               const std::string& released_id, int click_count) {
  // The mouse-up that ends a running drag also arrives over a row and must not count as a click.
  if (!list_ || list_->drag().phase == ListDrag::Phase::Dragging) return;
  const bool same_row = pressed_id == released_id;
  ListSelection& selection = list_->selection();
  // In multi-select the click is used up by the checks: the click mode below is not consulted, so
  // nothing is pasted or copied.
  if (selection.active) {
    if (!same_row) return;
    const bool shift = QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier);
    // A range needs a row to start from and the hook to check it; without either, a shift-click
    // toggles the one row like a plain click.
    if (shift && selection.anchor_id && hooks_.select_range) {
      hooks_.select_range(released_id);
    } else {
      list_->list_toggle_check(released_id);
    }
    return;
  }
  switch (list_->display().clipboard.content.auto_paste) {
    case LeftClickMode::SingleClickPaste:
      // The single-click modes want press and release on the same row. The double-click modes go
      // by the click count, so the first click of a pair, with count 1, does nothing.
      if (same_row) paste_item(released_id, false);
      break;
    case LeftClickMode::DoubleClickPaste:
      if (click_count >= 2) paste_item(released_id, false);
      break;
    case LeftClickMode::SingleClickCopy:
      if (same_row) copy_item(released_id, false, std::nullopt);
      break;
    case LeftClickMode::DoubleClickCopy:
      if (click_count >= 2) copy_item(released_id, false, std::nullopt);
      break;
    case LeftClickMode::Disabled:
      break;
  }
}

void ListOperations::middle_click(const std::string& id) {
  if (!list_) return;
  using core::settings::MiddleClickMode;
  switch (list_->display().clipboard.content.middle_click) {
    case MiddleClickMode::SingleClickPaste:
      paste_item(id, false);
      break;
    case MiddleClickMode::SingleClickPastePlain:
      paste_item(id, true);
      break;
    case MiddleClickMode::SingleClickCopy:
      // No action is passed, so the copy shows its toast but leaves no mark on the strip.
      copy_item(id, false, std::nullopt);
      break;
    case MiddleClickMode::SingleClickCopyPlain:
      copy_item(id, true, std::nullopt);
      break;
    case MiddleClickMode::Disabled:
      break;
  }
}

void ListOperations::row_action(const std::string& id, ItemAction action) {
  if (!list_) return;
  const ListItemPtr item = list_->list_item_by_id(id);
  if (!item) return;
  const bool copy = action == ItemAction::Copy || action == ItemAction::CopyPlain;
  // The copied mark stands: a second press of the same button does nothing.
  if (copy && copied_ && copied_->item_id == id && copied_->action == action) return;
  list_->list_focus_item(id);
  switch (action) {
    case ItemAction::Paste:
      paste_item(id, false);
      break;
    case ItemAction::PastePlain:
    // A path paste is the same host request as a plain-text paste.
    case ItemAction::PastePath:
      paste_item(id, true);
      break;
    case ItemAction::Copy:
      copy_item(id, false, action);
      break;
    case ItemAction::CopyPlain:
      copy_item(id, true, action);
      break;
    default:
      if (hooks_.item_action) hooks_.item_action(item, action);
      break;
  }
  // `list_` is tested again because hooks have run since the check at the top.
  if (list_) list_->viewport()->update();
}

void ListOperations::report_failure(std::string_view label_key, const Error& error) {
  list_ops_report_failure(label_key, error, hooks_.toast, hooks_.restart);
}

void ListOperations::show_failure(std::string_view label_key, const Error& error) {
  if (hooks_.toast) hooks_.toast(list_ops_failure_toast(label_key, error, hooks_.restart));
}

// The error decides the form: blocked input gives a fixed text with a restart button, and the
// label and the error's own text are not shown. Any other error gives the label with the full
// error text.
ui::Toast list_ops_failure_toast(std::string_view label_key, const Error& error,
                                 std::function<void()> restart) {
  if (os::input_blocked(error)) {
    ui::Toast toast(ui::ToastKind::Error, qs(i18n::i18n_text("commands:messages.pasteBlocked")));
    toast.key = QStringLiteral("paste-blocked");
    toast.duration = kPasteBlockedToastTime;
    // The toast's handler owns the restart callback, so it can be pressed long after this call.
    // The callback may be empty, and the button then does nothing.
    toast.action = ui::ToastAction{qs(i18n::i18n_text("commands:labels.restartApp")),
                                   [restart = std::move(restart)](QWidget*) {
                                     if (restart) restart();
                                   }};
    return toast;
  }
  return ui::Toast(ui::ToastKind::Error, qs(i18n::error_text(label_key, error.full())));
}

void list_ops_log_failure(std::string_view label_key, const Error& error) {
  log::warn(core::log::target::kClipboardViewListOps, "{} failed: {}",
            i18n::i18n_log_text(label_key), error.full());
}

void list_ops_report_failure(std::string_view label_key, const Error& error,
                             const std::function<void(ui::Toast)>& show,
                             std::function<void()> restart) {
  // The log line is written first and does not depend on `show`, so a failure is recorded even
  // where no toast can be shown.
  list_ops_log_failure(label_key, error);
  if (show) show(list_ops_failure_toast(label_key, error, std::move(restart)));
}

void ListOperations::show(ui::Toast toast) {
  if (hooks_.toast) hooks_.toast(std::move(toast));
}

void ListOperations::show_toast(std::string_view key) {
  if (hooks_.toast) hooks_.toast(ui::Toast(ui::ToastKind::Success, qs(i18n::i18n_text(key))));
}

}  // namespace sv::app::clipboard
