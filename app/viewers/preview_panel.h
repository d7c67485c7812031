#pragma once

// PreviewPanel: one clipboard item shown in full, inside the hover preview
// window. A header with the title, a meta line, the view toggles and the
// type badge; a body with the item's text (plain lines, words to pick, or
// the rich-text document, with a bar of quick snippets), its image or its
// files. The panel never reaches the core, the settings or the clipboard:
// whatever leaves it is a PreviewEvent for its host.
//
// The panel is retained: its setters update the child views, which paint
// their pieces and answer the rectangle of a painted piece by its element
// id. Item images and file icons are decoded by the host's two caches at
// exactly the device pixels they are drawn at.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include "app/clipboard/list/image_cache.h"
#include "app/clipboard/model/preview_content.h"
#include "app/viewers/preview_lines.h"
#include "app/viewers/word_selection.h"
#include "core/error.h"

class QLabel;
class QStackedWidget;

namespace sv::app::viewers {

using clipboard::SvImageCache;

enum class WordsActionKind : std::uint8_t { Copy, Paste };
enum class OpenContentKind : std::uint8_t { Link, Email };

namespace preview_event {
struct Hover {
  bool inside = false;
  friend bool operator==(const Hover&, const Hover&) = default;
};
struct TextViewChanged {
  clipboard::TextView view = clipboard::TextView::Plain;
  friend bool operator==(const TextViewChanged&, const TextViewChanged&) = default;
};
struct WordsAction {
  WordsActionKind action = WordsActionKind::Copy;
  friend bool operator==(const WordsAction&, const WordsAction&) = default;
};
struct ImageViewChanged {
  clipboard::ImageView view = clipboard::ImageView::Image;
  friend bool operator==(const ImageViewChanged&, const ImageViewChanged&) = default;
};
struct CopyText {
  std::string text;
  friend bool operator==(const CopyText&, const CopyText&) = default;
};
struct PasteText {
  std::string text;
  friend bool operator==(const PasteText&, const PasteText&) = default;
};
struct OpenSnippet {
  std::string text;
  clipboard::SnippetKind kind = clipboard::SnippetKind::Link;
  friend bool operator==(const OpenSnippet&, const OpenSnippet&) = default;
};
struct OpenContent {
  OpenContentKind kind = OpenContentKind::Link;
  friend bool operator==(const OpenContent&, const OpenContent&) = default;
};
struct OpenFile {
  std::string path;
  friend bool operator==(const OpenFile&, const OpenFile&) = default;
};
struct OpenImage {
  friend bool operator==(const OpenImage&, const OpenImage&) = default;
};
struct Activate {
  friend bool operator==(const Activate&, const Activate&) = default;
};
}  // namespace preview_event

using PreviewEvent =
    std::variant<preview_event::Hover, preview_event::TextViewChanged, preview_event::WordsAction,
                 preview_event::ImageViewChanged, preview_event::CopyText, preview_event::PasteText,
                 preview_event::OpenSnippet, preview_event::OpenContent, preview_event::OpenFile,
                 preview_event::OpenImage, preview_event::Activate>;

// How the host wants a content shown.
struct PreviewOptions {
  clipboard::TextView text_view = clipboard::TextView::Plain;
  bool snippet_colors = true;
  bool open_snippet_links = false;
  std::optional<QSizeF> image_display_size;  // logical px
  clipboard::ImageView image_view = clipboard::ImageView::None;
};

namespace preview_detail {
class PreviewHeader;
class FilesView;
class ImageBody;
class PlainTextView;
class WordsView;
class WordsFooter;
class DocumentView;
class SnippetsBar;
class EmptyBody;
}  // namespace preview_detail

class PreviewPanel final : public QWidget {
  Q_OBJECT

 public:
  PreviewPanel(std::shared_ptr<SvImageCache> images, std::shared_ptr<SvImageCache> icons,
               LineIndex lines, QWidget* parent = nullptr);
  ~PreviewPanel() override;

  // `lines` is the line index of the content's text (preview_line_index),
  // wrapped at `lines_width` px; the plain view wraps the text again where
  // it is narrower than that (a scroll bar takes room), or when the width
  // is not known (0).
  void set_content(std::optional<clipboard::PreviewContent> content, const PreviewOptions& options,
                   LineIndex lines, float lines_width = 0);
  // Drops the content (the header reads "loading") and the line index.
  void set_loading();
  // Drops the word selection and the decoded item images; the icons stay.
  void release();
  void set_open_snippet_links(bool open);
  // Emits an event on behalf of a caller (the snippet menu).
  void emit(const PreviewEvent& event);

  [[nodiscard]] const std::optional<clipboard::PreviewContent>& content() const { return content_; }
  [[nodiscard]] bool content_missing() const { return content_missing_; }
  [[nodiscard]] clipboard::TextView text_view() const { return options_.text_view; }
  [[nodiscard]] clipboard::ImageView image_view() const { return options_.image_view; }
  [[nodiscard]] const PreviewOptions& options() const { return options_; }
  [[nodiscard]] const WordSelection& word_selection() const { return selection_; }
  [[nodiscard]] const LineIndex& text_lines() const { return lines_; }
  [[nodiscard]] QString title() const;
  [[nodiscard]] QString meta() const;

  // The rectangle of a painted piece ("preview-word-3", "preview-image",
  // "preview-file-0", a snippet chip), in panel coordinates; none while it
  // is not shown.
  [[nodiscard]] std::optional<QRectF> element_rect(std::string_view id) const;
  // The scroll offsets of the plain lines and of the current other body.
  [[nodiscard]] int lines_scroll() const;
  [[nodiscard]] int body_scroll() const;
  void set_lines_scroll(int offset);
  void set_body_scroll(int offset);

 Q_SIGNALS:
  void preview_event(const sv::app::viewers::PreviewEvent& event);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  friend class preview_detail::PreviewHeader;
  friend class preview_detail::WordsView;
  friend class preview_detail::WordsFooter;

  void refresh();
  void choose_text_view(clipboard::TextView view);
  void choose_image_view(clipboard::ImageView view);
  void words_changed();

  std::shared_ptr<SvImageCache> images_;
  std::shared_ptr<SvImageCache> icons_;
  std::optional<clipboard::PreviewContent> content_;
  bool content_missing_ = false;
  PreviewOptions options_;
  WordSelection selection_;
  LineIndex lines_;
  float lines_width_ = 0;
  struct MoveStamp {
    const void* event = nullptr;
    quint64 timestamp = 0;
    QPointF global;
    friend bool operator==(const MoveStamp&, const MoveStamp&) = default;
  };
  MoveStamp last_move_;

  preview_detail::PreviewHeader* header_ = nullptr;
  QStackedWidget* body_ = nullptr;
  preview_detail::EmptyBody* empty_ = nullptr;
  preview_detail::FilesView* files_ = nullptr;
  preview_detail::ImageBody* image_ = nullptr;
  QWidget* text_page_ = nullptr;
  QStackedWidget* text_stack_ = nullptr;
  preview_detail::PlainTextView* plain_ = nullptr;
  preview_detail::DocumentView* document_ = nullptr;
  preview_detail::SnippetsBar* snippets_ = nullptr;
  QWidget* words_page_ = nullptr;
  preview_detail::WordsView* words_ = nullptr;
  preview_detail::WordsFooter* words_footer_ = nullptr;
};

// The native handle of a top-level window: its X window id on X11, its
// HWND on Windows. "not an X11 window" (on Windows "not a Win32 window")
// when the window belongs to another platform.
[[nodiscard]] Result<std::uintptr_t> native_window_handle(QWidget& window);

}  // namespace sv::app::viewers
