#pragma once

// The content editor: a window of its own in which the user rewrites the
// text of one text item. `ContentEditor` is its view: the text, Cancel and
// Save, and for HTML and RTF items the warning that saving keeps the text
// only. Saving goes through the list's save of the request, which stores
// the text through the panel's data source and replaces the list's row; a
// failure shows its toast in the editor's window, which stays open with the
// typed text. Ctrl+S saves; Escape closes while the text is unchanged, and
// a close from the title bar with changed text asks first whether it may go
// (Cancel lets it go at once). A text too costly to lay out for editing
// (editor_layout_of) opens read-only with a notice.
//
// The opener hides the panel and keeps one editor window per item
// (`EditorWindows`): editing an item whose window is open raises and
// focuses that window instead of opening a second one.

#include <QPointer>
#include <QSize>
#include <QStringView>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/bridge/ui_task.h"
#include "app/clipboard/view/item_operations.h"
#include "core/error.h"

class QLabel;

namespace sv::ui {
class Button;
class Icon;
class TextArea;
class TitleBar;
}  // namespace sv::ui

namespace sv::app::viewers {

// The editor window: its size when it opens, centred on the display, and
// the smallest size it may be given.
inline constexpr QSize kEditorWindowSize{760, 560};
inline constexpr QSize kEditorMinimumSize{480, 320};
// What the editor lays out without holding the UI thread. The text layout
// takes a whole line, and a whole cluster of a base with its combining
// marks, at once: a line of 250,000 characters takes half a second, a base
// with 60,000 marks seconds; and the text document spends microseconds and
// hundreds of bytes on each line. A text within all four limits is edited;
// one past the line or mark limit is shown read-only in pieces of
// kEditorPiece characters and at most kEditorMarkLimit marks in a row; one
// past the size limit, or whose lines and pieces pass the line-count limit,
// shows only its beginning.
inline constexpr qsizetype kEditorLineLimit = 16384;    // characters of one line
inline constexpr qsizetype kEditorMarkLimit = 30;       // marks after a base, as stream-safe text
inline constexpr qsizetype kEditorLinesLimit = 5000;    // lines of the text
inline constexpr qsizetype kEditorSizeLimit = 1 << 20;  // characters of the text
inline constexpr qsizetype kEditorPiece = 4096;

// How the editor shows a text.
struct EditorLayout {
  bool editable = true;
  // The characters shown: the whole text, or the beginning of a larger one.
  qsizetype shown = 0;
  friend bool operator==(const EditorLayout&, const EditorLayout&) = default;
};
[[nodiscard]] EditorLayout editor_layout_of(QStringView text);

// How far each further editor window opens down and to the right.
inline constexpr int kEditorCascadeStep = 32;

class ContentEditor final : public QWidget {
  Q_OBJECT

 public:
  explicit ContentEditor(clipboard::ContentEditorRequest request, QWidget* parent = nullptr);

  // The user saves. While a save runs nothing happens; a text that is blank
  // after trimming shows the empty-content failure; an unchanged text closes
  // the window without storing; otherwise the text, as typed, is stored.
  void content_editor_save();

  [[nodiscard]] const std::string& item_id() const { return request_.id; }
  [[nodiscard]] bool saving() const { return save_task_.has_value(); }
  // Whether the text is the one the editor opened with.
  [[nodiscard]] bool unchanged() const;
  // The text could not be edited and shows read-only.
  [[nodiscard]] bool read_only() const { return read_only_; }
  // Whether the window may close without asking: the text is unchanged, or
  // the user chose to leave (Cancel, a save that went through, a confirmed
  // discard).
  [[nodiscard]] bool may_close() const;
  void allow_close();
  [[nodiscard]] ui::TextArea* input() const { return input_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Ctrl+S and Escape, wherever the focus is in the editor.
  bool handle_key(const QKeyEvent& event);
  // The completion step of a save: the store's outcome.
  void content_editor_save_done(Result<void> saved);
  void show_failure(const Error& error);
  void close_window();
  // The texts in the current language, the warning in the theme's colour.
  void refresh();

  clipboard::ContentEditorRequest request_;
  ui::TextArea* input_;
  bool read_only_ = false;
  // The notice under the text: that saving keeps the text only, or that the
  // text is read-only; its translation key.
  std::string_view notice_key_;
  ui::Icon* notice_icon_ = nullptr;
  QLabel* notice_ = nullptr;
  ui::Button* cancel_;
  ui::Button* save_;
  // The running save; empty when none runs.
  std::optional<bridge::UiTask> save_task_;
  bool close_allowed_ = false;
};

// The open editor windows, one entry per window, for the whole program.
class EditorWindows {
 public:
  struct Entry {
    std::string id;
    QPointer<QWidget> window;
  };

  static EditorWindows& global();

  // The open window of the item, if any. An entry whose window is gone is
  // dropped, so that the item gets a new window.
  [[nodiscard]] QWidget* find(std::string_view id);
  void add(std::string id, QWidget* window);
  // How many of the entries' windows are still open.
  [[nodiscard]] std::size_t open_count() const;
  // Removes every entry of the window, keeping the order of the others.
  void forget(const QWidget* window);
  [[nodiscard]] const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

// The close hook of an editor window.
void editor_windows_forget(const QWidget* window);

// What the opener needs of the rest of the program.
struct ContentEditorHost {
  // Brings a window of ours (its native id) to the front.
  std::function<void(std::uint64_t native_window)> take_foreground;
  // Registers an opened window with the window material.
  std::function<void(QWidget& window)> track_material;
};

// Hides the panel, then raises the item's editor window or opens a new one
// and gives it the keyboard.
Result<void> open_content_editor(clipboard::ContentEditorRequest request,
                                 const ContentEditorHost& host);
// The list's hook that opens editors with `host`.
[[nodiscard]] std::function<Result<void>(clipboard::ContentEditorRequest)> content_editor_opener(
    ContentEditorHost host);

}  // namespace sv::app::viewers
