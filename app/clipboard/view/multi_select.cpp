/*
 * Turns selection commands into check marks on the list, and the check marks into a paste or a
 * batch delete. The methods share the ListSelection held by the list; the commands that need
 * unloaded rows ask the source for refs and finish in a callback. While select_all_loading is set,
 * pasting and deleting do nothing, so every callback has to lift it again. A delete runs from the
 * confirmation through batch_delete_run to apply_batch_delete, which leaves the mode and restarts
 * the list only on success.
 */
#include "app/clipboard/view/multi_select.h"

#include "app/clipboard/view/item_operations.h"
#include "app/clipboard/model/qt_text.h"
#include "app/i18n/i18n.h"
#include "ui/confirm.h"

namespace sv::app::clipboard {
std::vector<SharedText> selection_deletable_ids(const ListSelection& selection,
                                                const ClipboardList& list) {
  std::vector<SharedText> ids;
  for (const auto& [id, flags] : selection.checked) {
    // The pair holds favourite first and pinned second, as the callbacks below store it. Keeping
    // the flags beside the id lets rows that are not loaded be judged too.
    if (list.list_item_is_deletable(flags.first, flags.second)) ids.emplace_back(id);
  }
  return ids;
}

std::optional<std::string> selection_copy_target(const ListSelection& selection,
                                                 const std::optional<std::string>& focused) {
  if (!selection.active) return focused;
  if (selection.checked.empty()) return std::nullopt;
  return selection.checked.begin()->first;
}

std::optional<std::vector<ItemRef>> selection_range(const std::vector<ItemRef>& refs,
                                                    std::string_view anchor,
                                                    std::string_view clicked) {
  std::optional<std::size_t> i;
  std::optional<std::size_t> j;
  for (std::size_t k = 0; k < refs.size(); ++k) {
    if (refs[k].id.view() == anchor) i = k;
    if (refs[k].id.view() == clicked) j = k;
  }
  if (!i || !j) return std::nullopt;
  // Taking min and max makes the direction irrelevant. With the anchor at 5 and the click at 2,
  // from is 2 and to is 6, so the half-open copy holds the four refs 2 to 5; the same item twice
  // gives one ref.
  const auto from = static_cast<std::ptrdiff_t>(std::min(*i, *j));
  const auto to = static_cast<std::ptrdiff_t>(std::max(*i, *j)) + 1;
  return std::vector<ItemRef>(refs.begin() + from, refs.begin() + to);
}

MultiSelect::MultiSelect(ClipboardList* list, ListOperations* operations)
    : QObject(list), list_(list), operations_(operations) {}

template <class T, class Done>
void MultiSelect::run(SourceFuture<T> future, Done done) {
  // Finished tasks are dropped on each new request, which keeps the vector from growing with every
  // command.
  std::erase_if(tasks_, [](const bridge::UiTask& task) { return task.finished(); });
  tasks_.push_back(std::move(future).start(this, std::move(done)));
}

void MultiSelect::report(std::string_view label, const Error& error) {
  if (operations_) operations_->report_failure(label, error);
}

void MultiSelect::select_all() {
  if (!list_) return;
  ListSelection& selection = list_->selection();
  selection.active = true;
  // The second press needs no answer from the source. selection_clear leaves `active` set, so the
  // mode stays on.
  if (selection.all_checked) {
    selection_clear(selection);
    list_->viewport()->update();
    return;
  }
  // Blocks pasting and deleting until the answer replaces the checked set.
  selection.select_all_loading = true;
  list_->viewport()->update();
  run(list_->source()->list_item_refs(list_->list_page_query()),
      [this, count = selection.clear_count](Result<std::vector<ItemRef>> answer) {
        if (!list_) return;
        ListSelection& current = list_->selection();
        // Lifted before the checks for a stale or failed answer; otherwise either one would leave
        // pasting and deleting blocked.
        current.select_all_loading = false;
        list_->viewport()->update();
        if (current.clear_count != count) return;
        if (!answer) return report(kLabelSelectItems, answer.error());
        // With no matching item the earlier check marks stay as they were and all_checked stays
        // false.
        if (answer->empty()) return;
        // The answer replaces the set, so items checked earlier that do not match the current
        // query lose their mark.
        current.checked.clear();
        for (const ItemRef& ref : *answer) {
          current.checked.insert_or_assign(ref.id.str(), std::pair(ref.is_favorite, ref.is_pinned));
        }
        // Without an anchor the next select_range toggles just the clicked row. all_checked makes
        // the next select_all clear the set.
        current.anchor_id.reset();
        current.all_checked = true;
      });
}

void MultiSelect::select_range(const std::string& clicked_id) {
  if (!list_) return;
  ListSelection& selection = list_->selection();
  if (!selection.anchor_id) {
    enter_with(clicked_id);
    return;
  }
  // The anchor is copied into the callback, so the range starts where it was at the click even if
  // the anchor moves before the answer.
  run(list_->source()->list_item_refs(list_->list_page_query()),
      [this, count = selection.clear_count, anchor = *selection.anchor_id,
       clicked_id](Result<std::vector<ItemRef>> answer) {
        if (!list_) return;
        ListSelection& current = list_->selection();
        current.select_all_loading = false;
        list_->viewport()->update();
        if (current.clear_count != count) return;
        if (!answer) return report(kLabelSelectItems, answer.error());
        const auto range = selection_range(*answer, anchor, clicked_id);
        if (!range) {
          // The anchor or the clicked item is no longer among the matching ones, so the click
          // counts for its own row only.
          list_->list_toggle_check(clicked_id);
          return;
        }
        // Adds to the set without clearing it: marks outside the range survive.
        for (const ItemRef& ref : *range) {
          current.checked.insert_or_assign(ref.id.str(), std::pair(ref.is_favorite, ref.is_pinned));
        }
        // Makes the next select_all check everything instead of clearing.
        current.all_checked = false;
      });
}

void MultiSelect::enter_with(const std::string& id) {
  if (!list_) return;
  list_->selection().active = true;
  list_->list_toggle_check(id);
}

void MultiSelect::leave() {
  if (!list_ || !list_->selection().active) return;
  selection_leave(list_->selection());
  list_->viewport()->update();
}

void MultiSelect::paste_checked() {
  if (!list_ || !operations_) return;
  const ListSelection& selection = list_->selection();
  if (selection.select_all_loading) return;
  // Passing no focused item means that nothing is pasted outside multi-select mode.
  if (const auto first = selection_copy_target(selection, std::nullopt)) {
    operations_->paste_item(*first, false);
  }
}

void MultiSelect::confirm_batch_delete() {
  if (!list_) return;
  const ListSelection& selection = list_->selection();
  // The flag is also set while a delete is on its way, so a second one cannot be started over it.
  if (selection.checked.empty() || selection.select_all_loading) return;
  // The ids are fixed before the dialog opens, so the number shown and the items deleted agree
  // even if the selection changes meanwhile.
  std::vector<SharedText> ids = selection_deletable_ids(selection, *list_);
  if (ids.empty()) {
    if (operations_) {
      ui::Toast toast(ui::ToastKind::Info, qs(i18n::i18n_text("clipboard:selection.protected")));
      toast.key = QString::fromLatin1(kProtectedToastId.data(),
                                      static_cast<qsizetype>(kProtectedToastId.size()));
      operations_->show(std::move(toast));
    }
    return;
  }
  const auto count = static_cast<std::int64_t>(ids.size());
  ui::open_confirm(
      list_->window(),
      {.title = qs(i18n::i18n_text("commands:batchDeleteConfirm.title")),
       .message = qs(i18n::i18n_text_count("commands:batchDeleteConfirm.content", count)),
       .ok_text = qs(i18n::i18n_text("common:actions.delete")),
       .cancel_text = qs(i18n::i18n_text("common:actions.cancel")),
       .danger = true})
      .then(this, [this, ids = std::move(ids)](std::optional<bool> confirmed) mutable {
        // A dialog closed without an answer gives an empty optional and counts as no.
        if (confirmed && *confirmed) batch_delete_run(std::move(ids));
      });
}

void MultiSelect::batch_delete_run(std::vector<SharedText> ids) {
  if (!list_) return;
  const DeleteRules& rules = list_->delete_rules();
  // With both favourite rules on, favourites may go only from the favourites view: the range All
  // gives false, Favorites gives true. With the second rule off, the first alone decides.
  const bool favorites = rules.favorite_items && (!rules.favorite_only_in_favorite_group ||
                                                  list_->query().range == ListRange::Favorites);
  const bool pinned = rules.pinned_items;
  // Borrows the select-all flag to hold back pasting and further deletes until apply_batch_delete
  // lifts it.
  list_->selection().select_all_loading = true;
  list_->viewport()->update();
  run(list_->source()->delete_items(ids, favorites, pinned),
      [this](Result<std::uint64_t> answer) { apply_batch_delete(std::move(answer)); });
}

void MultiSelect::apply_batch_delete(Result<std::uint64_t> answer) {
  if (!list_) return;
  list_->selection().select_all_loading = false;
  if (!answer) {
    // A failure keeps the check marks, so the user can try again without selecting anew.
    report(kLabelDelete, answer.error());
  } else {
    if (operations_) {
      // Shows the number the source reports, which may differ from the number asked for.
      operations_->show(ui::Toast(ui::ToastKind::Success,
                                  qs(i18n::i18n_text_count("commands:messages.itemsDeleted",
                                                           static_cast<std::int64_t>(*answer)))));
    }
    // The mode is left before the list reloads, so the new rows come up without old marks; the
    // panel hears of the change last.
    selection_leave(list_->selection());
    list_->list_restart_at_top();
    if (operations_) operations_->emit_intent({.kind = PanelIntent::Kind::Changed});
  }
  list_->viewport()->update();
}

}  // namespace sv::app::clipboard
