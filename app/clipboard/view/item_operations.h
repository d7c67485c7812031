#pragma once

// ItemOperations: what the ClipboardList does to an item rather than hand
// it back: favourite, pin, note, delete (under the deletion rule, after the
// confirmation the settings ask for), edit and restore the content, move it
// to a group, copy an image's recognised text; and what opens an item
// elsewhere: its link, its e-mail address, its file in the file manager,
// its words in the preview, the image viewer, a saved copy of its image.
//
// Each operation looks the item up among the loaded rows (an id that is not
// loaded does nothing), runs one source or host operation and applies its
// answer when it comes: a toast, the row changed in place, the row taken
// out or the rows read again, then the Changed intent. No row changes
// before its operation answered. Failures go through the list operations'
// report (a WARN line and the "commands:error" toast).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QPointer>

#include "app/bridge/ui_task.h"
#include "app/clipboard/source/host.h"
#include "app/clipboard/view/image_viewer_helpers.h"
#include "app/clipboard/list/list.h"
#include "app/clipboard/list/list_operations.h"

namespace sv::ui {
class ModalLayer;
class TextArea;
}  // namespace sv::ui

namespace sv::app::clipboard {

inline constexpr std::size_t kMaxNoteChars = 256;

// The first 256 Unicode scalar values of a note (invalid UTF-8 counts a
// byte as one).
[[nodiscard]] std::string note_cut(std::string_view text);

// Labels of the operations in failure messages.
inline constexpr std::string_view kLabelDelete = "commands:labels.delete";
inline constexpr std::string_view kLabelSaveNote = "commands:labels.saveNote";
inline constexpr std::string_view kLabelEditContent = "clipboard:menu.editContent";
inline constexpr std::string_view kLabelRestoreOriginal = "clipboard:menu.restoreOriginal";
inline constexpr std::string_view kLabelMoveToGroup = "commands:labels.moveToGroup";
inline constexpr std::string_view kLabelReorder = "commands:labels.reorder";
inline constexpr std::string_view kLabelCopyImageText = "commands:labels.copyImageText";
inline constexpr std::string_view kLabelOpenLink = "commands:labels.openLink";
inline constexpr std::string_view kLabelReveal = "commands:labels.reveal";
inline constexpr std::string_view kLabelSaveImage = "commands:labels.saveImage";

// The image viewer window the list asks for.
struct ViewerOpenRequest {
  std::vector<ViewerImageEntry> entries;
  std::size_t start = 0;
  QSize size;  // of the new window; an open viewer keeps its own
  SourceHandle source;
  HostHandle host;
};

// The content editor the list asks for. `save` stores the edited text as
// given; on success the list replaces the row (when it still shows it), a
// failure is logged under the list's label. The outcome goes to `done` on
// the UI thread while `context` lives: a failure is the editor's to show,
// in its own window.
struct ContentEditorRequest {
  std::string id;
  std::string text;
  bool rich = false;  // HTML or RTF: saving keeps the text only
  std::function<bridge::UiTask(QObject* context, std::string text,
                               std::function<void(Result<void>)> done)>
      save;
};

// The copy of the save-image operation: a plain copy that overwrites.
[[nodiscard]] Result<void> copy_image_file(const std::filesystem::path& source,
                                           const std::filesystem::path& target);

// Where the save of an image asks for its target and tells how it went: the
// list's window, or the image viewer's.
struct ImageSaveSteps {
  QObject* context = nullptr;  // the save stops quietly once it is gone
  // The save dialog for a file name; nothing when it was cancelled.
  std::function<std::optional<std::filesystem::path>(const std::string&)> choose_target;
  std::function<void(std::string_view label, const Error&)> report;
  std::function<void(std::string_view key)> toast;
};
// Saves the image of a pending save plan: a failed plan is reported, then
// the user chooses the target, the file is copied there off the UI thread
// and the "commands:messages.imageSaved" toast follows; failures go under
// "commands:labels.saveImage".
void save_image_as(SourceFuture<ImageSavePlan> plan, ImageSaveSteps steps);

class ItemOperations final : public QObject {
  Q_OBJECT

 public:
  // A child of the list; `operations` reports failures and shows toasts.
  ItemOperations(ClipboardList* list, ListOperations* operations, HostHandle host,
                 ListOperationsHooks hooks);
  ~ItemOperations() override;

  // The action-strip buttons beyond paste and copy.
  void row_action(const ListItemPtr& item, ItemAction action);

  void confirm_delete(const std::string& id);
  void delete_item(const std::string& id);
  void toggle_favorite(const std::string& id);
  void toggle_pinned(const std::string& id);
  void edit_note(const std::string& id);
  void end_note_edit(bool save);
  void edit_content(const std::string& id);
  void restore_original(const std::string& id);
  // Without a group the item leaves its group.
  void move_to_group(const std::string& id, std::optional<std::string> group_id);
  void copy_image_text(const std::string& id);
  void open_item(const std::string& id, OpenMode mode);
  void split_words(const ListItemPtr& item);
  void open_image_viewer(const std::string& id);
  void save_image(const std::string& id);

  // The panel hides: an open note is saved before its dialog closes.
  void panel_hidden();
  [[nodiscard]] bool note_open() const { return note_.has_value(); }
  [[nodiscard]] ui::TextArea* note_input() const;

 private:
  struct NoteEdit {
    std::string id;
    QPointer<ui::TextArea> input;
    QPointer<ui::ModalLayer> layer;
  };

  template <class T, class Done>
  void run(SourceFuture<T> future, Done done);
  void report(std::string_view label, const Error& error);
  void toast(std::string_view key);
  void changed();
  void apply_edited(ListItemPtr item);

  QPointer<ClipboardList> list_;
  QPointer<ListOperations> operations_;
  HostHandle host_;
  ListOperationsHooks hooks_;
  std::optional<NoteEdit> note_;
  std::vector<bridge::UiTask> tasks_;
};

}  // namespace sv::app::clipboard
