/*
 * Lets tests drive the list, item and selection operations with full control over when each answer
 * arrives. A source call made by the tested code is parked in a vector under a readable name; the
 * test later answers its slot and runs the Qt event loop, so that the waiting callback gets the
 * reply. Host requests succeed at once and leave a string behind. The bench joins both around one
 * list in a window: a test loads the first page, starts an operation, inspects the state in
 * between and then answers the parked call.
 */
#pragma once

// Test support of the item operations, the multi-selection and the context
// menu: a source whose item operations the test answers late, a host that
// records its requests, and a list in a window with its operations.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QList>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

#include "app/clipboard/view/context_menu.h"
#include "app/clipboard/view/item_operations.h"
#include "app/clipboard/list/list_test_support.h"
#include "app/clipboard/view/multi_select.h"
#include "app/i18n/i18n.h"
#include "ui/modal_layer.h"
#include "ui/toast.h"

namespace sv::app::clipboard::ops_testing {

using list_testing::LateSource;

// Every item operation parks its call under its name ("favorite i3"); the
// test answers the slot it finds there.
class OpsSource final : public LateSource {
 public:
  // The slot is shared with the future handed to the caller, so it can still be answered long
  // after the operation returned.
  template <class T>
  struct Call {
    std::string name;
    std::shared_ptr<AnswerSlot<T>> slot;
  };
  // The vectors are mutable because the source's operations are const. There is one vector for
  // each answer type, so favourite and pin calls share this one and are told apart by name.
  mutable std::vector<Call<bool>> bools;
  mutable std::vector<Call<void>> voids;
  mutable std::vector<Call<NoteOutcome>> notes;
  mutable std::vector<Call<std::vector<ItemRef>>> refs;
  mutable std::vector<Call<std::uint64_t>> counts;
  mutable std::vector<Call<std::optional<std::string>>> targets;
  mutable std::vector<Call<ListItemPtr>> items;
  mutable std::vector<Call<std::string>> texts;
  mutable std::vector<Call<ImageSavePlan>> plans;
  // The notes as given, one for each set_note call. They stay out of the call's name so that a
  // missing note differs from an empty one.
  mutable std::vector<std::optional<std::string>> note_texts;
  // One sorted list of ids for each delete_items call. Answering the call leaves it in place.
  mutable std::vector<std::vector<std::string>> deleted_ids;

  // Puts the same new slot into the vector and into the returned future, which is what ties a
  // later answer to its caller.
  template <class T>
  static SourceFuture<T> park(std::vector<Call<T>>& calls, std::string name) {
    auto slot = std::make_shared<AnswerSlot<T>>();
    calls.push_back({std::move(name), slot});
    return SourceFuture<T>::from_slot(slot);
  }

  SourceFuture<bool> toggle_favorite(const SharedText& id) const override {
    return park(bools, "favorite " + id.str());
  }
  SourceFuture<bool> toggle_pinned(const SharedText& id) const override {
    return park(bools, "pin " + id.str());
  }
  SourceFuture<void> delete_item(const SharedText& id) const override {
    return park(voids, "delete " + id.str());
  }
  SourceFuture<void> set_item_group(const SharedText& id,
                                    const std::optional<SharedText>& group) const override {
    // A missing group is written as "-", so taking i3 out of its group reads "group i3 -".
    return park(voids, "group " + id.str() + " " + (group ? group->str() : "-"));
  }
  SourceFuture<NoteOutcome> set_note(const SharedText& id,
                                     std::optional<std::string> note) const override {
    note_texts.push_back(note);
    return park(notes, "note " + id.str());
  }
  // The query is ignored: the test decides which refs match when it answers.
  SourceFuture<std::vector<ItemRef>> list_item_refs(const ListQuery&) const override {
    return park(refs, "refs");
  }
  SourceFuture<std::uint64_t> delete_items(const std::vector<SharedText>& ids, bool favorites,
                                           bool pinned) const override {
    std::vector<std::string> sorted;
    for (const SharedText& id : ids) sorted.push_back(id.str());
    // The checked ids come in no fixed order, so they are sorted to let tests compare them with a
    // literal list.
    std::sort(sorted.begin(), sorted.end());
    deleted_ids.push_back(sorted);
    // The name carries the permissions: favourites allowed and pinned not gives "delete-items
    // favourites", neither gives plain "delete-items".
    return park(counts, std::string("delete-items") + (favorites ? " favourites" : "") +
                            (pinned ? " pinned" : ""));
  }
  SourceFuture<std::optional<std::string>> open_target(const SharedText& id,
                                                       OpenMode mode) const override {
    // The mode is recorded as its enum number, so the expected names depend on the order of
    // OpenMode.
    return park(targets, "open " + id.str() + " " + std::to_string(static_cast<int>(mode)));
  }
  SourceFuture<std::string> load_edit_text(const SharedText& id) const override {
    return park(texts, "load " + id.str());
  }
  SourceFuture<ListItemPtr> edit_text(const SharedText& id, std::string text) const override {
    return park(items, "edit " + id.str() + " " + text);
  }
  SourceFuture<ListItemPtr> restore_original(const SharedText& id) const override {
    return park(items, "restore " + id.str());
  }
  SourceFuture<ImageSavePlan> image_save_plan(const SharedText& id) const override {
    return park(plans, "plan " + id.str());
  }

  // Answers the only parked call of a kind and lets its reply arrive.
  template <class T, class V>
  static void answer(std::vector<Call<T>>& calls, V value) {
    // Ends the helper before front() is read when nothing is parked, and also catches a second
    // call the test did not expect. It returns from this helper only, not from the calling test.
    ASSERT_EQ(calls.size(), 1u);
    // Copied out and cleared before answering, so that a callback which parks a new call of the
    // same kind finds an empty vector and its entry is kept.
    auto call = calls.front();
    calls.clear();
    call.slot->answer(std::move(value));
    QCoreApplication::processEvents();
  }
};

// The literal text of an action-text source, "image-text" for the whole
// recognised text, "?" for the other sources.
inline std::string action_literal(const core::ops::ActionTextSource& source) {
  if (std::holds_alternative<core::ops::action_source::ImageText>(source)) return "image-text";
  const auto* literal = std::get_if<core::ops::action_source::Selection>(&source);
  return literal ? literal->text : std::string("?");
}

// Each request becomes one string and a task that has already succeeded, so host failures cannot
// be staged with it. Selection contexts are not part of the strings.
class NullHost final : public ClipboardHost {
 public:
  mutable std::vector<std::string> calls;
  HostTask record(std::string call) const {
    calls.push_back(std::move(call));
    return HostTask::succeeded();
  }
  HostTask paste_item(const SharedText& id, bool plain,
                      std::optional<SelectionContext>) const override {
    // A plain paste of i3 reads "paste i3 plain", an ordinary one "paste i3".
    return record("paste " + id.str() + (plain ? " plain" : ""));
  }
  HostTask paste_image_file(const SharedText& id) const override {
    return record("paste-file " + id.str());
  }
  HostTask paste_action_text(const SharedText& id,
                             core::ops::ActionTextSource source) const override {
    return record("paste-fragment " + id.str() + " " + action_literal(source));
  }
  HostTask copy_item(const SharedText& id, bool, std::optional<SelectionContext>) const override {
    // Unlike for a paste, the flag is left out of the record, so both ways of copying read the
    // same.
    return record("copy " + id.str());
  }
  HostTask copy_action_text(const SharedText& id,
                            core::ops::ActionTextSource source) const override {
    return record("copy-fragment " + id.str() + " " + action_literal(source));
  }
  HostTask drag_out(const SharedText& id, std::optional<SelectionContext>,
                    QObject*) const override {
    return record("drag " + id.str());
  }
};

// A list of loaded rows in a window, with its operations; toasts and
// intents are recorded.
// Which of the panel's hooks the bench installs besides the recorders.
struct BenchOptions {
  bool editor = false;  // a content editor that keeps its request
  // A content editor of its own in place of the one that keeps its request.
  std::function<Result<void>(ContentEditorRequest)> open_content_editor;
  // Setting this also installs the hook that counts how often the panel was asked to hide.
  bool viewer = false;  // an image viewer that keeps its requests
  // The desktop's link opener; none records the links.
  std::function<Result<void>(std::string_view)> open_link;
  // Handed on as it is; left unset, the operations get an empty function.
  std::function<std::optional<std::filesystem::path>(const std::string&)> save_file_dialog;
};

// The hooks capture the bench's address, so it has to stay where it was built; the QWidget member
// already rules out copies and moves. The window owns the list, and the list owns the selection.
struct OpsBench {
  explicit OpsBench(core::settings::Settings settings = {}, BenchOptions options = {}) {
    // The settings go in before the list is built on the source, so they are in place for whatever
    // reads them during construction.
    source->settings_value = std::move(settings);
    window.resize(640, 520);
    list = new ClipboardList(source, &window);
    list->resize(400, 300);
    ListOperationsHooks hooks;
    hooks.toast = [this](ui::Toast toast) {
      toasts.push_back(toast.message.toStdString());
      // A toast without a key adds an empty string, which keeps toast_keys and toasts in step by
      // index.
      toast_keys.push_back(toast.key.value_or(QString()).toStdString());
    };
    hooks.intent = [this](const PanelIntent& intent) {
      intents.push_back(static_cast<int>(intent.kind));
    };
    hooks.open_link = [this](std::string_view link) -> Result<void> {
      opened.emplace_back(link);
      return {};
    };
    hooks.reveal = [this](std::string_view path) -> Result<void> {
      revealed.emplace_back(path);
      return {};
    };
    // The selection does not exist yet when this hook is made. The lambda reads the member through
    // the bench when it is called, and by then the constructor has set it.
    hooks.select_range = [this](const std::string& id) { selection->select_range(id); };
    // The three editing hooks share one flag that stands in for an inline editor, so a test can
    // read or set it directly.
    hooks.begin_editing = [this] { editing = true; };
    hooks.editing_active = [this] { return editing; };
    hooks.end_editing = [this] { editing = false; };
    // Replaces the recorder above, so `opened` stays empty when a test brings its own opener.
    if (options.open_link) hooks.open_link = options.open_link;
    hooks.save_file_dialog = options.save_file_dialog;
    if (options.editor) {
      // Keeps the latest request only; a second one overwrites it.
      hooks.open_content_editor = [this](ContentEditorRequest request) -> Result<void> {
        editor = std::move(request);
        return {};
      };
    }
    // Comes after the keeping editor, so the test's own function wins when both options are set.
    if (options.open_content_editor) hooks.open_content_editor = options.open_content_editor;
    if (options.viewer) {
      hooks.hide_panel = [this] { ++hides; };
      hooks.open_image_viewer = [this](ViewerOpenRequest request) -> Result<void> {
        viewer_requests.push_back(std::move(request));
        return {};
      };
    }
    // The operations come first because the item operations and the selection take the pointer,
    // and the hooks must be complete before they are passed on.
    operations = new ListOperations(list, host, hooks);
    items = new ItemOperations(list, operations, host, hooks);
    selection = new MultiSelect(list, operations);
  }

  // Answers the first page with these rows.
  void load(std::vector<ListItemPtr> rows, std::uint64_t total = 0) {
    ItemPage page{std::move(rows), 0};
    // Counts page.items since `rows` has been moved from. A total of 0 means the rows given: two
    // rows and no total give 2, while two rows and 10000 make the list believe in 10000.
    page.total = total ? total : page.items.size();
    auto call = source->take(0);
    call.slot->answer(std::move(page));
    QCoreApplication::processEvents();
  }
  // Walks the whole total and not just the loaded rows, so two loaded rows of four read "i0",
  // "i1", "?", "?".
  [[nodiscard]] std::vector<std::string> row_ids() const {
    std::vector<std::string> ids;
    for (std::uint64_t row = 0; row < list->model().total; ++row) {
      const ListItemPtr item = list_model_item_at(list->model(), row);
      ids.push_back(item ? item->id.str() : "?");
    }
    return ids;
  }
  [[nodiscard]] ItemMenuTargets targets() const { return {list, operations, items, selection}; }

  // Source and host are declared before the window and so are destroyed after it and the list
  // inside it.
  std::shared_ptr<OpsSource> source = std::make_shared<OpsSource>();
  std::shared_ptr<NullHost> host = std::make_shared<NullHost>();
  QWidget window;
  ClipboardList* list = nullptr;
  ListOperations* operations = nullptr;
  ItemOperations* items = nullptr;
  MultiSelect* selection = nullptr;
  std::vector<std::string> toasts;
  std::vector<std::string> toast_keys;
  std::vector<int> intents;
  std::vector<std::string> opened;
  std::vector<std::string> revealed;
  bool editing = false;
  std::optional<ContentEditorRequest> editor;
  int hides = 0;
  std::vector<ViewerOpenRequest> viewer_requests;
};

inline ListItemPtr item(std::string id, bool favorite = false, bool pinned = false) {
  // Works on a copy of the plain text item, so the flags can be set before the item is shared.
  auto made = std::make_shared<ListItem>(*list_testing::text_item(std::move(id)));
  made->is_favorite = favorite;
  made->is_pinned = pinned;
  return made;
}

// Clicks the button called `name` in the dialog on top of `window`, and lets
// its answer arrive.
inline void click(QWidget& window, const char* name) {
  const QList<ui::ModalLayer*> layers = ui::open_modal_layers(&window);
  ASSERT_FALSE(layers.isEmpty()) << "no dialog is open";
  auto* button = layers.back()->findChild<QPushButton*>(name);
  ASSERT_NE(button, nullptr) << name;
  button->click();
  // The second round gives events queued during the first, such as the follow-up to the dialog's
  // answer, a chance to run before the test goes on.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
}

}  // namespace sv::app::clipboard::ops_testing
