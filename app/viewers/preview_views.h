#pragma once

// The child views of the PreviewPanel. Each paints its pieces from the
// panel's state and keeps, per layout, where every piece went, so a piece
// is found by its element id and a pointer event by its position.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QAbstractScrollArea>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTextDocument>
#include <QWidget>

#include "app/clipboard/model/preview_content.h"
#include "app/viewers/preview_lines.h"
#include "ui/palette.h"
#include "ui/text_line_cache.h"

namespace sv::ui {
class Button;
}

namespace sv::app::viewers {

class PreviewPanel;

namespace preview_detail {

// The palette roles of the panel.
struct PreviewColors {
  QColor foreground;
  QColor muted;     // muted foreground
  QColor faint;     // faint foreground
  QColor disabled;  // disabled foreground
  QColor divider;
  QColor track;     // the choice track
  QColor muted_bg;  // muted background
  QColor surface;
  QColor raised;
  QColor link;
  QColor accent;
  QColor accent_fg;
};
[[nodiscard]] PreviewColors preview_colors();

// A painted piece: its element id and place in content coordinates.
struct PaintedPiece {
  std::string id;
  QRectF rect;
  std::size_t index = 0;
};

// A scrolling view that paints its content: lay_out() places the pieces
// for a width and answers the content height; paint_content() paints what
// falls into the visible band.
class PaintedBody : public QAbstractScrollArea {
  Q_OBJECT

 public:
  PaintedBody(const QString& id, QWidget* parent);

  // Lays the content out again (the content or the text scale changed).
  void relayout();
  [[nodiscard]] std::optional<QRectF> element_rect(std::string_view id) const;  // viewport
  [[nodiscard]] const PaintedPiece* piece_at(QPointF viewport_point) const;
  [[nodiscard]] int offset() const;
  void set_offset(int offset);
  [[nodiscard]] float content_height() const { return content_height_; }

 protected:
  virtual float lay_out(float width) = 0;
  virtual void paint_content(QPainter& painter, const QRectF& visible) = 0;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  [[nodiscard]] QPointF to_content(QPointF viewport_point) const;

  std::vector<PaintedPiece> pieces_;
  ui::TextLineCache lines_;

 private:
  float content_height_ = 0;
};

// A message under the inbox icon, or nothing.
class EmptyBody final : public QWidget {
 public:
  explicit EmptyBody(QWidget* parent);
  void set_message(std::optional<QString> message);
  [[nodiscard]] const std::optional<QString>& message() const { return message_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<QString> message_;
};

// The title, the meta line, the toggle groups and the type badge.
class PreviewHeader final : public QWidget {
 public:
  explicit PreviewHeader(PreviewPanel& panel);
  void refresh();
  [[nodiscard]] const QString& title() const { return title_; }
  [[nodiscard]] const QString& meta() const { return meta_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PreviewPanel& panel_;
  QString title_;
  QString meta_;
  QWidget* image_toggle_ = nullptr;
  QWidget* text_toggle_ = nullptr;
  QWidget* badge_ = nullptr;
};

class ImageBody final : public QWidget {
 public:
  ImageBody(PreviewPanel& panel, std::shared_ptr<clipboard::SvImageCache> images);
  void set_content(const clipboard::PreviewContent* content, std::optional<QSizeF> display_size);
  // The device pixels asked of the cache; none without an image to draw.
  [[nodiscard]] std::optional<QSize> target_pixels() const;
  [[nodiscard]] std::optional<QRectF> image_rect() const;  // while drawn

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  PreviewPanel& panel_;
  std::shared_ptr<clipboard::SvImageCache> images_;
  const clipboard::PreviewContent* content_ = nullptr;
  std::optional<QSizeF> display_size_;
  std::optional<QRectF> drawn_;
};

class FilesView final : public PaintedBody {
 public:
  FilesView(PreviewPanel& panel, std::shared_ptr<clipboard::SvImageCache> icons);
  void set_content(const clipboard::PreviewContent* content);
  // The line under the rows while fewer entries are loaded than listed.
  [[nodiscard]] std::optional<QString> footer_text() const;

 protected:
  float lay_out(float width) override;
  void paint_content(QPainter& painter, const QRectF& visible) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  [[nodiscard]] int icon_pixels() const;

  PreviewPanel& panel_;
  std::shared_ptr<clipboard::SvImageCache> icons_;
  const clipboard::PreviewContent* content_ = nullptr;
  std::optional<QRectF> footer_;
  std::optional<std::size_t> hovered_;
};

// The plain text: one painted row per entry of the line index, only the
// visible ones. Every row fits its width whole: an index wrapped wider than
// the rows are drawn is made again at their width. The index of a very long
// text covers its beginning; a row "…" under it says that more follows.
class PlainTextView final : public PaintedBody {
 public:
  explicit PlainTextView(PreviewPanel& panel);
  // `lines` wrapped at `lines_width` px (0: not known).
  void set_content(const clipboard::PreviewContent* content, LineIndex lines, float lines_width,
                   bool snippet_colors, bool clickable);
  [[nodiscard]] const LineIndex& lines() const { return index_; }
  [[nodiscard]] float row_height() const;
  // The text goes on past the index.
  [[nodiscard]] bool cut() const;
  // Rows painted by the last paint.
  [[nodiscard]] std::size_t rows_painted() const { return rows_painted_; }

 protected:
  float lay_out(float width) override;
  void paint_content(QPainter& painter, const QRectF& visible) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  PreviewPanel& panel_;
  const clipboard::PreviewContent* content_ = nullptr;
  LineIndex index_;
  float index_width_ = 0;
  bool snippet_colors_ = true;
  bool clickable_ = true;
  std::size_t rows_painted_ = 0;
};

class WordsView final : public PaintedBody {
 public:
  explicit WordsView(PreviewPanel& panel);
  void set_content(const clipboard::PreviewContent* content);
  [[nodiscard]] const std::vector<QString>& texts() const { return texts_; }
  // The number of rows the chips were laid out in.
  [[nodiscard]] std::size_t rows() const { return rows_; }

 protected:
  float lay_out(float width) override;
  void paint_content(QPainter& painter, const QRectF& visible) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  PreviewPanel& panel_;
  const clipboard::PreviewContent* content_ = nullptr;
  std::vector<QString> texts_;                              // by word
  std::vector<std::pair<std::size_t, std::size_t>> bytes_;  // each word's bytes in the text
  std::optional<QRectF> note_;
  std::size_t rows_ = 0;
  std::optional<std::size_t> hovered_;
};

class WordsFooter final : public QWidget {
 public:
  explicit WordsFooter(PreviewPanel& panel);
  void refresh();
  [[nodiscard]] const QString& label() const { return label_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PreviewPanel& panel_;
  QString label_;
  ui::Button* clear_ = nullptr;
  ui::Button* copy_ = nullptr;
  ui::Button* paste_ = nullptr;
};

// The rich-text document: the blocks laid out by Qt's text engine.
class DocumentView final : public PaintedBody {
 public:
  explicit DocumentView(PreviewPanel& panel);
  void set_content(const clipboard::PreviewContent* content);
  [[nodiscard]] const QTextDocument& document() const { return document_; }

 protected:
  float lay_out(float width) override;
  void paint_content(QPainter& painter, const QRectF& visible) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  PreviewPanel& panel_;
  QTextDocument document_;
};

// Builds the document of the blocks in the current theme.
void build_preview_document(QTextDocument& document,
                            const std::vector<clipboard::PreviewBlock>& blocks);

class SnippetsBar final : public PaintedBody {
 public:
  explicit SnippetsBar(PreviewPanel& panel);
  void set_content(const clipboard::PreviewContent* content, bool colors, bool open_links);

 protected:
  float lay_out(float width) override;
  void paint_content(QPainter& painter, const QRectF& visible) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  [[nodiscard]] bool openable(const clipboard::PreviewSnippet& snippet) const;

  PreviewPanel& panel_;
  const clipboard::PreviewContent* content_ = nullptr;
  bool colors_ = true;
  bool open_links_ = false;
  std::optional<std::size_t> pressed_;
  std::optional<std::size_t> hovered_;
  std::optional<std::size_t> menu_chip_;
};

}  // namespace preview_detail
}  // namespace sv::app::viewers
