#pragma once

// MultiSelect: the check marks of the ClipboardList's multi-select mode
// across the whole filtered history. Select-all and shift-click ranges read
// the ids of every matching item from the source, so rows that are not
// loaded are checked too; the batch delete leaves out the protected items
// (those the deletion rule keeps), asks once and deletes the rest.
//
// An answer asked for under an older clear count (the selection was
// cleared meanwhile) is dropped.

#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

#include "app/bridge/ui_task.h"
#include "app/clipboard/list/list.h"
#include "app/clipboard/list/list_operations.h"

namespace sv::app::clipboard {

inline constexpr std::string_view kLabelSelectItems = "commands:labels.selectClipboardItems";
inline constexpr std::string_view kProtectedToastId = "clipboard-selection-protected";

// The checked ids the deletion rule lets go, in no particular order.
[[nodiscard]] std::vector<SharedText> selection_deletable_ids(const ListSelection& selection,
                                                              const ClipboardList& list);
// The refs from the anchor to the clicked item, both included, in list
// order; none when either is missing.
[[nodiscard]] std::optional<std::vector<ItemRef>> selection_range(const std::vector<ItemRef>& refs,
                                                                  std::string_view anchor,
                                                                  std::string_view clicked);

// The item the panel's copy command copies: in multi-select mode the first
// checked item the set yields, nothing while none is checked; otherwise the
// focused item, when there is one.
[[nodiscard]] std::optional<std::string> selection_copy_target(
    const ListSelection& selection, const std::optional<std::string>& focused);

class MultiSelect final : public QObject {
  Q_OBJECT

 public:
  // A child of the list; `operations` reports failures and shows toasts.
  MultiSelect(ClipboardList* list, ListOperations* operations);

  // Mod+A: checks every matching item, or, when the last select-all did,
  // unchecks them all and stays in multi-select mode.
  void select_all();
  // Shift-click in multi-select mode: checks the range from the anchor.
  void select_range(const std::string& clicked_id);
  // Checks or unchecks a loaded row, entering multi-select mode.
  void enter_with(const std::string& id);
  void leave();
  // Pastes the first checked item, which carries the whole selection.
  void paste_checked();
  // Deletes the checked items the rule lets go, after the confirmation.
  void confirm_batch_delete();

 private:
  void batch_delete_run(std::vector<SharedText> ids);
  void apply_batch_delete(Result<std::uint64_t> answer);
  void report(std::string_view label, const Error& error);
  template <class T, class Done>
  void run(SourceFuture<T> future, Done done);

  QPointer<ClipboardList> list_;
  QPointer<ListOperations> operations_;
  std::vector<bridge::UiTask> tasks_;
};

}  // namespace sv::app::clipboard
