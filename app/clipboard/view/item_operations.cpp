/*
 * Carries out what the user asks of a list row. The usual path looks the row up by id, starts a
 * source operation through run and handles its answer in a later callback, which either reports
 * the error or shows a toast, updates the row and emits Changed. The list, its query or the row
 * may change between start and answer, so callbacks that touch the list test list_ again and look
 * the row up afresh. An open note lives in note_ from edit_note to end_note_edit. Editing content
 * and saving an image take two stages: a load answers first, then the user's decision starts the
 * store or the copy.
 */
#include "app/clipboard/view/item_operations.h"

#include <algorithm>
#include <system_error>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QThreadPool>

#include "app/clipboard/view/editing.h"
#include "app/clipboard/model/qt_text.h"
#include "app/clipboard/list/record_steps.h"
#include "app/i18n/i18n.h"
#include "core/fs/file_copy.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "ui/confirm.h"
#include "ui/dialog.h"
#include "ui/modal_layer.h"
#include "ui/text_area.h"

namespace sv::app::clipboard {
namespace {

namespace log = core::log;

// A row is changed on a fresh copy that then replaces it, so whoever still holds the old pointer
// keeps seeing the old values.
std::shared_ptr<ListItem> copy_of(const ListItem& item) { return std::make_shared<ListItem>(item); }

}  // namespace

// Steps over the text one UTF-8 sequence at a time and cuts at the byte reached after 256 of them,
// so a character is not split. A sequence that breaks off counts once together with the
// continuation bytes it has: E2 82 followed by 41 is two characters, the broken one and "A". A
// shorter text comes back whole, an empty one empty.
std::string note_cut(std::string_view text) {
  std::size_t at = 0;
  std::size_t count = 0;
  while (at < text.size() && count < kMaxNoteChars) {
    // Where char is signed, a byte such as 0xF0 would be negative and fail the comparisons below,
    // hence the cast.
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    // The thresholds are tested from the highest down because a four-byte lead also passes the
    // lower ones. ASCII and a stray continuation byte (0x80 to 0xBF) match none and keep the
    // length 1.
    if (lead >= 0xF0) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = 3;
    } else if (lead >= 0xC0) {
      length = 2;
    }
    // Starting one past the lead guarantees progress on malformed input, so the outer loop ends.
    std::size_t next = at + 1;
    // Takes continuation bytes up to the length the lead announced, and stops early at the end of
    // the text or at a byte that starts something else.
    while (next < text.size() && next < at + length &&
           (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) {
      ++next;
    }
    at = next;
    ++count;
  }
  return std::string(text.substr(0, at));
}

// Touches no UI object, which lets save_image_as run it on a pool thread; the system's message
// travels back inside the error.
Result<void> copy_image_file(const std::filesystem::path& source,
                             const std::filesystem::path& target) {
  const std::error_code error = core::fs::copy_file_replacing(source, target);
  if (error) return fail("could not copy the image file: " + error.message());
  return {};
}

// The list is the QObject parent and so deletes this object. The connection has this object as its
// context and ends with it.
ItemOperations::ItemOperations(ClipboardList* list, ListOperations* operations, HostHandle host,
                               ListOperationsHooks hooks)
    : QObject(list),
      list_(list),
      operations_(operations),
      host_(std::move(host)),
      hooks_(std::move(hooks)) {
  // Shift+Space on an image row.
  connect(list, &ClipboardList::image_viewer_requested, this,
          [this](const QString& id) { open_image_viewer(id.toStdString()); });
}

ItemOperations::~ItemOperations() = default;

// Finished handles are swept out when the next operation starts, not when they finish, so tasks_
// stays bounded by the running tasks plus those that ended since the last call. The future is
// consumed by start, and `this` is the context of the callback.
template <class T, class Done>
void ItemOperations::run(SourceFuture<T> future, Done done) {
  std::erase_if(tasks_, [](const bridge::UiTask& task) { return task.finished(); });
  tasks_.push_back(std::move(future).start(this, std::move(done)));
}

// Like toast and changed below, this does nothing once the list operations are gone; an answer
// that comes late then passes without a message.
void ItemOperations::report(std::string_view label, const Error& error) {
  if (operations_) operations_->report_failure(label, error);
}

void ItemOperations::toast(std::string_view key) {
  if (operations_) operations_->show_toast(key);
}

void ItemOperations::changed() {
  if (operations_) operations_->emit_intent({.kind = PanelIntent::Kind::Changed});
}

// Delete goes through confirm_delete, not delete_item, so the deletion rule and the question apply
// to the button too. Actions without a case here are ignored.
void ItemOperations::row_action(const ListItemPtr& item, ItemAction action) {
  const std::string id = item->id.str();
  switch (action) {
    case ItemAction::SplitWords:
      split_words(item);
      break;
    case ItemAction::OpenLink:
      open_item(id, OpenMode::Link);
      break;
    case ItemAction::SendEmail:
      open_item(id, OpenMode::Email);
      break;
    case ItemAction::Reveal:
      open_item(id, OpenMode::Reveal);
      break;
    case ItemAction::Note:
      edit_note(id);
      break;
    case ItemAction::Star:
      toggle_favorite(id);
      break;
    case ItemAction::PinItem:
      toggle_pinned(id);
      break;
    case ItemAction::Delete:
      confirm_delete(id);
      break;
    default:
      break;
  }
}

// The preview closes before the rule is tested, so it closes even when the item may not be
// deleted. Both the rule and the need for a question are judged by the favourite and pinned flags
// of the loaded row.
void ItemOperations::confirm_delete(const std::string& id) {
  if (!list_) return;
  const ListItemPtr item = list_->list_item_by_id(id);
  if (!item) return;
  list_->list_close_preview(id);
  if (!list_->list_item_is_deletable(item->is_favorite, item->is_pinned)) return;
  if (!delete_needs_confirmation(list_->delete_rules(), item->is_favorite, item->is_pinned)) {
    delete_item(id);
    return;
  }
  ui::open_confirm(list_->window(), {.title = tr_key("commands:deleteConfirm.title"),
                                     .message = tr_key("commands:deleteConfirm.content"),
                                     .ok_text = tr_key("common:actions.delete"),
                                     .cancel_text = tr_key("common:actions.cancel"),
                                     .danger = true})
      .then(this, [this, id](std::optional<bool> confirmed) {
        // A dialog that ends without an answer counts as a refusal. delete_item looks the id up
        // again, because the row may have left the list while the question was open.
        if (confirmed && *confirmed) delete_item(id);
      });
}

// Deletes without asking and without testing the deletion rule; a caller acting for the user goes
// through confirm_delete.
void ItemOperations::delete_item(const std::string& id) {
  if (!list_ || !list_->list_item_by_id(id)) return;
  run(list_->source()->delete_item(SharedText(id)), [this, id](Result<void> answer) {
    if (!answer) return report(kLabelDelete, answer.error());
    toast("commands:messages.deleted");
    if (list_) list_->list_remove_item_by_id(id);
    changed();
  });
}

void ItemOperations::toggle_favorite(const std::string& id) {
  if (!list_) return;
  const ListItemPtr item = list_->list_item_by_id(id);
  if (!item) return;
  // Kept for the failure message: a failed answer carries no state, so the label is chosen by what
  // the user tried to undo or set.
  const bool was = item->is_favorite;
  run(list_->source()->toggle_favorite(SharedText(id)), [this, id, was](Result<bool> answer) {
    if (!answer) {
      return report(was ? "commands:labels.cancelFavorite" : "commands:labels.toggleFavorite",
                    answer.error());
    }
    // The new state is the one the source answers, not the negation of `was`, so the row is right
    // even when the loaded row was out of date.
    const bool now = *answer;
    toast(now ? "commands:messages.favoriteAdded" : "commands:messages.favoriteRemoved");
    if (list_) {
      const bool favorites_view = list_->query().range == ListRange::Favorites;
      // The row leaves when it no longer belongs to what the list shows: it lost its star in the
      // favourites view, or gained one while the list hides favourites. The query is read now, as
      // the user may have switched views since the click.
      if ((!now && favorites_view) || (now && list_->list_hides_favorites())) {
        list_->list_remove_item_by_id(id);
      } else if (const ListItemPtr current = list_->list_item_by_id(id)) {
        // The copy starts from the row as it is now, not from the item seen at the click, so other
        // changes made in between survive.
        auto updated = copy_of(*current);
        updated->is_favorite = now;
        list_->list_replace_item(std::move(updated));
      }
    }
    changed();
  });
}

void ItemOperations::toggle_pinned(const std::string& id) {
  if (!list_) return;
  const ListItemPtr item = list_->list_item_by_id(id);
  if (!item) return;
  const bool was = item->is_pinned;
  run(list_->source()->toggle_pinned(SharedText(id)), [this, was](Result<bool> answer) {
    if (!answer) {
      return report(was ? "commands:labels.unpinItem" : "commands:labels.pinItem", answer.error());
    }
    toast(*answer ? "commands:messages.itemPinned" : "commands:messages.itemUnpinned");
    // Unlike the favourite, the pin is not patched into the one row; the list refreshes as a
    // whole.
    if (list_) list_->list_refresh_in_place();
    changed();
  });
}

void ItemOperations::edit_note(const std::string& id) {
  if (!list_) return;
  const ListItemPtr item = list_->list_item_by_id(id);
  if (!item) return;
  list_->list_close_preview(id);
  // One note at a time: a second request leaves the open dialog and its text alone, though the
  // preview has already closed.
  if (note_) return;
  auto* input = new ui::TextArea(QStringLiteral("note-input"));
  input->setPlaceholderText(tr_key("clipboard:note.placeholder"));
  input->setPlainText(item->note ? QString::fromStdString(item->note->str()) : QString());
  // Three lines at first, up to six as the note grows.
  const int line = QFontMetrics(input->font()).lineSpacing();
  // What the field needs beyond its text area. Before layout the difference can be negative, so it
  // is held at 0 or above. With a line spacing of 16 and a frame of 2, the heights run from 48 + 2
  // + 12 = 62 to 96 + 2 + 12 = 110 pixels.
  const int frame = input->height() - input->viewport()->height();
  input->setMinimumHeight(3 * line + std::max(frame, 0) + 12);
  input->setMaximumHeight(6 * line + std::max(frame, 0) + 12);
  editing::editing_on_left_press(input, editing::EditingTarget::Note);
  // The request takes ownership of the field below, so from there on it is reached through a
  // pointer that turns null when the dialog deletes it.
  QPointer<ui::TextArea> guarded(input);
  ui::DialogRequest request;
  request.title = tr_key("clipboard:note.title");
  request.body = std::unique_ptr<QWidget>(input);
  request.ok_label = tr_key("common:actions.save");
  request.cancel_label = tr_key("common:actions.cancel");
  QWidget* window = list_->window();
  ui::OneShot<bool>::Receiver answer = ui::open_dialog(window, std::move(request));
  // Must come after open_dialog: the last layer of the window is then taken to be the note's own.
  const QList<ui::ModalLayer*> layers = ui::open_modal_layers(window);
  // Set before the hook and the focus change, so code they run already finds the note open.
  note_ = NoteEdit{id, guarded, layers.isEmpty() ? nullptr : layers.back()};
  if (hooks_.begin_editing) hooks_.begin_editing();
  if (guarded) guarded->setFocus(Qt::OtherFocusReason);
  // No answer counts as cancel. If the edit was already ended from elsewhere, note_ is empty and
  // this call returns at once.
  answer.then(this, [this](std::optional<bool> save) { end_note_edit(save.value_or(false)); });
}

ui::TextArea* ItemOperations::note_input() const { return note_ ? note_->input.data() : nullptr; }

void ItemOperations::end_note_edit(bool save) {
  if (!note_) return;
  // The note is taken out before anything else runs: closing the layer may bring the dialog's own
  // answer back into this method, which must then find nothing to end.
  NoteEdit note = std::move(*note_);
  note_.reset();
  // Ended from elsewhere than its own buttons (the panel hides, the
  // self-test saves): the dialog goes with the edit.
  if (note.layer) note.layer->close();
  // The editing mode is left only if it is still active, and both hooks are needed for that;
  // without either, this step is skipped.
  if (hooks_.editing_active && hooks_.editing_active() && hooks_.end_editing) {
    hooks_.end_editing();
  }
  if (list_) list_->setFocus(Qt::OtherFocusReason);
  if (!save || !list_ || !note.input) return;
  std::string text = note_cut(note.input->toPlainText().toStdString());
  std::optional<std::string> value;
  // An empty field is sent as no note. The text is not trimmed, so a note of spaces is still a
  // note.
  if (!text.empty()) value = std::move(text);
  const std::string id = note.id;
  run(list_->source()->set_note(SharedText(id), std::move(value)),
      [this, id](Result<NoteOutcome> answer) {
        if (!answer) return report(kLabelSaveNote, answer.error());
        toast(answer->made_favorite ? "commands:messages.noteSavedAndFavorited"
                                    : "commands:messages.noteSaved");
        if (list_) {
          if (answer->made_favorite && list_->list_hides_favorites()) {
            list_->list_remove_item_by_id(id);
          } else if (const ListItemPtr current = list_->list_item_by_id(id)) {
            auto updated = copy_of(*current);
            // The row shows the note the source answers with, not the text that was sent.
            // Resetting first makes an answer without a note clear the old one.
            updated->note.reset();
            if (answer->note) updated->note = SharedText(*answer->note);
            // The favourite flag is only ever raised here; an answer that made no favourite leaves
            // the row's flag as it is.
            if (answer->made_favorite) updated->is_favorite = true;
            list_->list_replace_item(std::move(updated));
          }
        }
        changed();
      });
}

void ItemOperations::panel_hidden() {
  if (!note_) return;
  // The note is read and sent before its dialog goes; closing the dialog
  // then finds no note left to cancel.
  const QPointer<ui::ModalLayer> layer = note_->layer;
  end_note_edit(true);
  if (layer) layer->close();
}

// Works in two stages: the text is loaded first, and the editor opens when it arrives. Items of
// another kind than text are ignored.
void ItemOperations::edit_content(const std::string& id) {
  if (!list_) return;
  const ListItemPtr item = list_->list_item_by_id(id);
  if (!item || item->kind != ClipboardKind::Text) return;
  list_->list_close_preview(id);
  const bool rich =
      item->sub_kind == ClipboardSubKind::Rtf || item->sub_kind == ClipboardSubKind::Html;
  SourceHandle source = list_->source();
  run(source->load_edit_text(SharedText(id)), [this, id, rich, source](Result<std::string> answer) {
    if (!answer) return report(kLabelEditContent, answer.error());
    ContentEditorRequest request{
        .id = id,
        .text = std::move(*answer),
        .rich = rich,
        // The store needs the source alone, and the row is replaced
        // whether or not the editor is still open: a list gone
        // meanwhile misses only the replaced row, an editor closed
        // meanwhile only the outcome.
        .save = [guard = QPointer<ItemOperations>(this), source, id](
                    QObject* context, std::string text, std::function<void(Result<void>)> done) {
          // Three lifetimes meet here: the operations (guard), the editor (its context object) and
          // the store itself. The first two are tested separately when the answer comes.
          auto stored = [guard, editor = QPointer<QObject>(context),
                         done = std::move(done)](Result<ListItemPtr> saved) {
            // The log and the row come before the editor test, so they happen for a closed editor
            // too. The error is moved out further down, after it has been logged.
            if (!saved) {
              list_ops_log_failure(kLabelEditContent, saved.error());
            } else if (guard) {
              guard->apply_edited(std::move(*saved));
            }
            // Without the editor `done` is not called, as what it refers to may have gone with it.
            if (!editor) return;
            if (!saved) return done(fail(std::move(saved.error())));
            done({});
          };
          // Started on the application object, not on the editor or this object, so the answer is
          // handled after either has gone.
          return source->edit_text(SharedText(id), std::move(text))
              .start(QCoreApplication::instance(), std::move(stored));
        }};
    // A missing hook becomes a failed result, so both failures end in the same log line; neither
    // shows a toast.
    Result<void> opened = hooks_.open_content_editor
                              ? hooks_.open_content_editor(std::move(request))
                              : fail("the content editor is not available");
    if (!opened)
      log::error(core::log::target::kClipboardViewListOps, "could not open the content editor: {}",
                 opened.error().full());
  });
}

// A null item leaves the rows alone, but Changed is still emitted because the store did succeed.
void ItemOperations::apply_edited(ListItemPtr item) {
  if (list_ && item) list_->list_replace_item(std::move(item));
  changed();
}

void ItemOperations::restore_original(const std::string& id) {
  if (!list_ || !list_->list_item_by_id(id)) return;
  list_->list_close_preview(id);
  run(list_->source()->restore_original(SharedText(id)), [this](Result<ListItemPtr> answer) {
    if (!answer) return report(kLabelRestoreOriginal, answer.error());
    // Success may come without an item; the row then stays as it is, and Changed still follows.
    if (list_ && *answer) list_->list_replace_item(std::move(*answer));
    changed();
  });
}

void ItemOperations::move_to_group(const std::string& id, std::optional<std::string> group_id) {
  if (!list_ || !list_->list_item_by_id(id)) return;
  list_->list_focus_item(id);
  list_->list_close_preview(id);
  std::optional<SharedText> group;
  if (group_id) group = SharedText(*group_id);
  run(list_->source()->set_item_group(SharedText(id), group),
      [this, id, group_id](Result<void> answer) {
        if (!answer) return report(kLabelMoveToGroup, answer.error());
        toast(group_id ? "commands:messages.itemMovedToGroup"
                       : "commands:messages.itemRemovedFromGroup");
        if (list_) {
          const std::optional<std::string>& shown = list_->query().group_id;
          // The row stays when the list is not limited to a group, or when the target is the group
          // shown. With group "a" on view, a move to "b" or out of any group takes the row away,
          // since a missing group_id never equals a set one.
          if (!shown || shown == group_id) {
            if (const ListItemPtr current = list_->list_item_by_id(id)) {
              auto updated = copy_of(*current);
              updated->group_id.reset();
              if (group_id) updated->group_id = SharedText(*group_id);
              list_->list_replace_item(std::move(updated));
            }
          } else {
            list_->list_remove_item_by_id(id);
          }
        }
        changed();
      });
}

// Goes through the list operations' spawn instead of run, so it also needs operations_ to be alive
// before it starts.
void ItemOperations::copy_image_text(const std::string& id) {
  if (!list_ || !operations_ || !list_->list_item_by_id(id)) return;
  list_->list_close_preview(id);
  operations_->spawn(kLabelCopyImageText,
                     host_->copy_action_text(SharedText(id), core::ops::action_source::ImageText{}),
                     [this] { toast("commands:messages.copied"); });
}

void ItemOperations::open_item(const std::string& id, OpenMode mode) {
  if (!list_ || !list_->list_item_by_id(id)) return;
  list_->list_close_preview(id);
  // Links and e-mail addresses share one failure label.
  const std::string_view label = mode == OpenMode::Reveal ? kLabelReveal : kLabelOpenLink;
  run(list_->source()->open_target(SharedText(id), mode),
      [this, label, mode](Result<std::optional<std::string>> answer) {
        if (!answer) return report(label, answer.error());
        // A successful answer may hold no target; then nothing opens and no message appears.
        if (!*answer) return;
        // What the desktop makes of the target (it refuses anything but web
        // and e-mail links) is its own matter: it logs, the list shows
        // nothing.
        if (mode == OpenMode::Reveal) {
          if (hooks_.reveal) (void)hooks_.reveal(**answer);
        } else if (hooks_.open_link) {
          (void)hooks_.open_link(**answer);
        }
      });
}

// Takes the item itself and does not look it up among the rows. No source operation runs and no
// Changed follows: the row is focused and the intent handed on. The log names the id, not the
// text.
void ItemOperations::split_words(const ListItemPtr& item) {
  if (!list_ || !list_item_offers(*item, ListItemAction::SplitWords)) return;
  list_->list_focus_item(item->id.str());
  log::info(core::log::target::kClipboardViewListOps, "split words requested for {}",
            item->id.view());
  if (operations_) {
    operations_->emit_intent({.kind = PanelIntent::Kind::SplitWords, .id = item->id.str()});
  }
}

void ItemOperations::open_image_viewer(const std::string& id) {
  if (!list_) return;
  ViewerOpenRequest request;
  std::optional<std::size_t> start;
  const ListModel& model = list_->model();
  // The viewer steps through the image rows that are loaded, in list order.
  std::vector<std::uint64_t> rows;
  rows.reserve(model.rows.size());
  for (const auto& [row, loaded] : model.rows) rows.push_back(row);
  // The rows are sorted here so that the viewer's order does not depend on how the model iterates
  // over them.
  std::sort(rows.begin(), rows.end());
  for (ViewerImageEntry& entry : collect(image_items_of_rows(model, rows))) {
    // The start is a position among the images, not a row number: with images in rows 2, 5 and 9,
    // the one in row 5 gives 1. It is read before the push, when the size equals the index the
    // entry is about to get.
    if (entry.id.view() == id) start = request.entries.size();
    request.entries.push_back(std::move(entry));
  }
  // The id is not among the loaded images; the panel stays open and no viewer is requested.
  if (!start) return;
  request.start = *start;
  request.size = viewer_window_size(request.entries[*start]);
  request.source = list_->source();
  request.host = host_;
  list_->list_close_preview();
  // The panel hides before the viewer is asked for, and it is not shown again here if opening
  // fails.
  if (hooks_.hide_panel) hooks_.hide_panel();
  Result<void> opened = hooks_.open_image_viewer ? hooks_.open_image_viewer(std::move(request))
                                                 : fail("the image viewer is not available");
  if (!opened)
    log::error(core::log::target::kClipboardViewListOps, "could not open the image viewer: {}",
               opened.error().full());
}

// Lends save_image_as this window's dialog, report and toast. The two lambdas hold a plain `this`,
// which is why this object is also the context of the save.
void ItemOperations::save_image(const std::string& id) {
  if (!list_ || !list_->list_item_by_id(id)) return;
  list_->list_close_preview();
  save_image_as(
      list_->source()->image_save_plan(SharedText(id)),
      {.context = this,
       .choose_target = hooks_.save_file_dialog,
       .report = [this](std::string_view label, const Error& error) { report(label, error); },
       .toast = [this](std::string_view key) { toast(key); }});
}

void save_image_as(SourceFuture<ImageSavePlan> pending, ImageSaveSteps steps) {
  // Read out beforehand: the call below moves `steps` into the lambda, and the order in which its
  // arguments are evaluated is not fixed.
  QObject* context = steps.context;
  (void)std::move(pending).start(context, [steps = std::move(steps)](Result<ImageSavePlan> plan) {
    if (!plan) return steps.report(kLabelSaveImage, plan.error());
    // Without a dialog there is nowhere to save to; this is logged and shows no toast.
    if (!steps.choose_target) {
      log::error(core::log::target::kClipboardViewListOps,
                 "could not save the image: no save dialog is available");
      return;
    }
    const std::optional<std::filesystem::path> target = steps.choose_target(plan->file_name);
    if (!target) return;
    // A copy of a large image runs off the UI thread.
    auto slot = std::make_shared<AnswerSlot<void>>();
    // The worker gets the slot and both paths by value and does not touch `steps` or the context,
    // so a copy under way finishes even if the window closes; its answer then goes unreported.
    QThreadPool::globalInstance()->start([slot, source = plan->source, path = *target] {
      slot->answer(copy_image_file(source, path));
    });
    (void)SourceFuture<void>::from_slot(slot).start(steps.context, [steps](Result<void> copied) {
      if (!copied) return steps.report(kLabelSaveImage, copied.error());
      steps.toast("commands:messages.imageSaved");
    });
  });
}

}  // namespace sv::app::clipboard
