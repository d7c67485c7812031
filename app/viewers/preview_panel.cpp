/*
 * Shows one clipboard item as a header above a stack of pages: a message, a file list, an image,
 * text or words. The panel owns the content; header and views read it through the panel or through
 * borrowed pointers. Changes of content, theme or language end in PreviewPanel::refresh(), which
 * picks the page, hands the content to the view that shows it and none to the others. Views built
 * on PaintedBody lay out pieces in content coordinates and paint them shifted by the scroll
 * offset. Clicks and hover go back to the owner as preview events.
 */
#include "app/viewers/preview_panel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/clipboard/model/display_helpers.h"
#include "app/clipboard/model/qt_text.h"
#include "app/clipboard/list/row_card.h"
#include "app/clipboard/model/row_parts.h"
#include "app/i18n/i18n.h"
#include "app/viewers/preview_views.h"
#include "core/text/utf8.h"
#include "ui/icon.h"
#include "ui/icon_name.h"
#include "ui/scrollbar.h"
#include "ui/theme.h"

namespace sv::app::viewers {

using clipboard::qs;
using clipboard::tr_key;

namespace preview_detail {
namespace {

// The count is capped before the cast to a signed type: anything above 9223372036854775807 would
// otherwise come out negative.
QString tr_count(std::string_view key, std::uint64_t count) {
  const auto clamped = static_cast<std::int64_t>(
      std::min<std::uint64_t>(count, std::numeric_limits<std::int64_t>::max()));
  return qs(i18n::i18n_text_count(key, clamped));
}

// A sub kind wins over the kind, so a text item marked Url gets the url badge and not the text
// one. Without a sub kind the kind decides, and Text breaks out to the last return. A new sub kind
// without a case here would fall through to the badge of its kind.
std::string_view badge_key(const clipboard::PreviewContent& content) {
  if (content.sub_kind) {
    switch (*content.sub_kind) {
      case clipboard::ClipboardSubKind::Rtf:
        return "clipboard:types.rtf";
      case clipboard::ClipboardSubKind::Html:
        return "clipboard:types.html";
      case clipboard::ClipboardSubKind::Url:
        return "clipboard:types.url";
      case clipboard::ClipboardSubKind::Email:
        return "clipboard:types.email";
      case clipboard::ClipboardSubKind::Color:
        return "clipboard:types.color";
      case clipboard::ClipboardSubKind::Path:
        return "clipboard:types.path";
    }
  }
  switch (content.kind) {
    case clipboard::ClipboardKind::Image:
      return "clipboard:types.image";
    case clipboard::ClipboardKind::Files:
      return "clipboard:types.files";
    case clipboard::ClipboardKind::Text:
      break;
  }
  return "clipboard:types.text";
}

// Absent text counts as 0, so the header can pass the optional on without testing it first.
std::uint64_t character_count(const std::optional<std::string>& text) {
  return text ? core::text::count_scalars(*text) : 0;
}

// Capped like tr_count, because the formatter is given a signed number.
QString byte_size(std::uint64_t bytes) {
  return qs(clipboard::format_byte_size(static_cast<std::int64_t>(
      std::min<std::uint64_t>(bytes, std::numeric_limits<std::int64_t>::max()))));
}

// One option of a toggle group: "preview-view-" and its translation key.
class ToggleOption final : public QAbstractButton {
 public:
  ToggleOption(std::string_view key, QWidget* parent) : QAbstractButton(parent), key_(key) {
    setObjectName(QStringLiteral("preview-view-") + qs(key));
    setCursor(Qt::PointingHandCursor);
    // A click does not flip the option by itself. The mark lives in current_ and changes only
    // through set_current, so the header can set both options of a group from the panel's state.
    setCheckable(false);
    // Makes Qt repaint the option when the pointer enters or leaves; paintEvent picks the text
    // colour by underMouse() and would otherwise show a stale one.
    setAttribute(Qt::WA_Hover);
    refresh_label();
  }
  // Looks the text up again by its key, which is why the key is kept: after a change of language
  // the same option shows the new wording. The size hint depends on text and font, so the layout
  // is told as well.
  void refresh_label() {
    setText(tr_key(key_));
    setAccessibleName(text());
    updateGeometry();
    update();
  }
  void set_current(bool current) {
    current_ = current;
    setAccessibleDescription(current ? QStringLiteral("selected") : QString());
    update();
  }
  [[nodiscard]] bool current() const { return current_; }

  [[nodiscard]] QSize sizeHint() const override {
    const QFont font = ui::text_size_font(ui::TextSize::XSmall);
    // Half a rem is left free on either side of the text, and the sum is rounded up so the last
    // glyph is not cut. With 16 px to the rem, a text 30.2 px wide gives 46.2 and so a hint of 47.
    const qreal width = QFontMetricsF(font).horizontalAdvance(text()) + 2 * ui::rems(0.5F);
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::lround(ui::rems(1.25F)))};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const PreviewColors c = preview_colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const float radius = ui::rems(0.125F);
    if (current_) {
      const ui::Palette& p = ui::theme_palette();
      painter.setPen(Qt::NoPen);
      // The shadow has the same shape moved down by one pixel and must be drawn first: the fill
      // then covers all of it but the lower edge.
      painter.setBrush(p.shadow[0].color);
      painter.drawRoundedRect(QRectF(rect()).translated(0, 1), radius, radius);
      painter.setBrush(ui::theme_is_dark() ? c.muted_bg : c.surface);
      painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
    painter.setFont(ui::text_size_font(ui::TextSize::XSmall));
    painter.setPen(current_ || underMouse() ? c.foreground : c.muted);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
  }

 private:
  std::string key_;
  bool current_ = false;
};

// A row of options on the choice track.
class ToggleGroup final : public QWidget {
 public:
  // The options become children of the group, so Qt deletes them with it and the plain pointers in
  // options_ stay valid as long as the group lives. The order of the keys fixes the index that
  // option() takes.
  ToggleGroup(const QString& id, std::initializer_list<std::string_view> keys, QWidget* parent)
      : QWidget(parent) {
    setObjectName(id);
    auto* row = new QHBoxLayout(this);
    for (std::string_view key : keys) {
      auto* option = new ToggleOption(key, this);
      row->addWidget(option);
      options_.push_back(option);
    }
    refresh_metrics();
  }
  // Margins and spacing are stored in the layout as whole pixels, so they do not follow a change
  // of the rem size by themselves; the header calls this on each refresh.
  void refresh_metrics() {
    const int pad = static_cast<int>(std::lround(ui::rems(0.125F)));
    layout()->setContentsMargins(pad, pad, pad, pad);
    layout()->setSpacing(pad);
    for (ToggleOption* option : options_) option->refresh_label();
  }
  // An index past the last option throws std::out_of_range instead of reading beyond the vector.
  [[nodiscard]] ToggleOption& option(std::size_t index) { return *options_.at(index); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(preview_colors().track);
    const float radius = ui::rems(0.25F);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
  }

 private:
  std::vector<ToggleOption*> options_;
};

// A rounded label that paints its own text. The header gives it a fixed size policy, so its width
// follows sizeHint(), and set_text() has to announce a new geometry whenever the text changes.
class TypeBadge final : public QWidget {
 public:
  explicit TypeBadge(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("preview-badge"));
  }
  void set_text(QString text) {
    text_ = std::move(text);
    setAccessibleName(text_);
    updateGeometry();
    update();
  }
  [[nodiscard]] QSize sizeHint() const override {
    const QFont font = ui::text_size_font(ui::TextSize::XSmall);
    const qreal width = QFontMetricsF(font).horizontalAdvance(text_) + 2 * ui::rems(0.5F);
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::lround(ui::rems(1.5F)))};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const PreviewColors c = preview_colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(c.track);
    const float radius = ui::rems(0.25F);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    painter.setFont(ui::text_size_font(ui::TextSize::XSmall));
    painter.setPen(c.muted);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text_);
  }

 private:
  QString text_;
};

}  // namespace

// Read from the current theme on every call and returned by value. Painting code asks for the
// colours anew each time, so a repaint is enough to show a changed theme.
PreviewColors preview_colors() {
  const ui::ThemeColors& colors = ui::theme_colors();
  const ui::Palette& p = colors.palette;
  return {.foreground = p.text,
          .muted = p.secondary,
          .faint = p.tertiary,
          .disabled = p.quaternary,
          .divider = p.border,
          .track = p.fill_secondary,
          .muted_bg = p.fill,
          .surface = p.bg_container,
          .raised = p.bg_elevated,
          .link = p.link,
          .accent = p.primary,
          .accent_fg = p.white};
}

// ---- PaintedBody

PaintedBody::PaintedBody(const QString& id, QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName(id);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll area takes ownership of the bar and deletes the one it had. The bar has to be in
  // place before the connect below, which would otherwise listen to the replaced one.
  setVerticalScrollBar(new ui::ListScrollbar(id + QStringLiteral("-scrollbar")));
  viewport()->setAutoFillBackground(false);
  // Moves then arrive without a pressed button, which hover effects in the derived views need.
  viewport()->setMouseTracking(true);
  setMinimumHeight(0);
  // The content is painted at an offset and not moved as child widgets, so scrolling shows nothing
  // new until the viewport is repainted.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(),
          qOverload<>(&QWidget::update));
}

// Rebuilds the pieces for the present viewport width and then the scroll range. The list is
// emptied first because lay_out() appends to it. Views call this after taking new content, and
// resizeEvent after a new size. Pointers obtained from piece_at() do not survive it.
void PaintedBody::relayout() {
  pieces_.clear();
  content_height_ = lay_out(static_cast<float>(viewport()->width()));
  // The range is what does not fit into the viewport: a content height of 812.3 px in a viewport
  // of 500 px gives 813 - 500 = 313. Content shorter than the viewport gives 0, hence no
  // scrolling. If the old offset lies beyond the new range, setRange pulls it back.
  const int range =
      std::max(0, static_cast<int>(std::ceil(content_height_)) - viewport()->height());
  verticalScrollBar()->setRange(0, range);
  verticalScrollBar()->setPageStep(std::max(1, viewport()->height()));
  verticalScrollBar()->setSingleStep(static_cast<int>(std::lround(ui::rems(1.375F))));
  viewport()->update();
}

// Pieces are stored in content coordinates and returned here in viewport coordinates: a piece at y
// 240 with an offset of 200 is reported at y 40. The result can lie outside the visible part, as
// only the id is checked.
std::optional<QRectF> PaintedBody::element_rect(std::string_view id) const {
  for (const PaintedPiece& piece : pieces_) {
    if (piece.id == id) return piece.rect.translated(0, -offset());
  }
  return std::nullopt;
}

// Takes a viewport point and adds the offset before comparing. The pointer leads into pieces_ and
// holds only until the next relayout; null means the point hits a gap or the footer, which is not
// a piece.
const PaintedPiece* PaintedBody::piece_at(QPointF viewport_point) const {
  const QPointF at = to_content(viewport_point);
  for (const PaintedPiece& piece : pieces_) {
    if (piece.rect.contains(at)) return &piece;
  }
  return nullptr;
}

int PaintedBody::offset() const { return verticalScrollBar()->value(); }
void PaintedBody::set_offset(int offset) { verticalScrollBar()->setValue(offset); }

QPointF PaintedBody::to_content(QPointF viewport_point) const {
  return viewport_point + QPointF(0, offset());
}

void PaintedBody::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.setRenderHint(QPainter::Antialiasing);
  const auto top = static_cast<qreal>(offset());
  // Shifts the painter so that paint_content() can use the stored rectangles unchanged. With an
  // offset of 100 and a viewport 300 px high, the visible area handed on runs from y 100 to y 400.
  painter.translate(0, -top);
  paint_content(painter, QRectF(0, top, viewport()->width(), viewport()->height()));
}

// Piece widths depend on the viewport width and the scroll range on its height, so either change
// needs a new layout.
void PaintedBody::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  relayout();
}

// ---- EmptyBody

EmptyBody::EmptyBody(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("preview-empty"));
}

// Without a message the page paints nothing and asks for no height, which makes it a blank page
// while there is nothing to say. With one it claims at least 6 rem.
void EmptyBody::set_message(std::optional<QString> message) {
  message_ = std::move(message);
  setAccessibleName(message_.value_or(QString()));
  setMinimumHeight(message_ ? static_cast<int>(std::lround(ui::rems(6.0F))) : 0);
  update();
}

void EmptyBody::paintEvent(QPaintEvent*) {
  if (!message_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  clipboard::paint_empty_state(painter, rect(), *message_, false);
}

// ---- PreviewHeader

PreviewHeader::PreviewHeader(PreviewPanel& panel) : QWidget(&panel), panel_(panel) {
  setObjectName(QStringLiteral("preview-header"));
  auto* row = new QHBoxLayout(this);
  // The stretch pushes toggles and badge to the right edge. Title and meta line are not widgets;
  // paintEvent draws them into the space this leaves on the left.
  row->addStretch(1);
  auto* image = new ToggleGroup(QStringLiteral("preview-image-view"),
                                {"preview:view.image", "preview:view.text"}, this);
  auto* text = new ToggleGroup(QStringLiteral("preview-text-view"),
                               {"preview:view.plain", "preview:view.words"}, this);
  // A click only tells the panel. The marks on the options move later, when the panel refreshes
  // the header, so they follow the panel's state and not the click.
  image->option(0).connect(&image->option(0), &QAbstractButton::clicked, this,
                           [this] { panel_.choose_image_view(clipboard::ImageView::Image); });
  image->option(1).connect(&image->option(1), &QAbstractButton::clicked, this,
                           [this] { panel_.choose_image_view(clipboard::ImageView::Text); });
  text->option(0).connect(&text->option(0), &QAbstractButton::clicked, this,
                          [this] { panel_.choose_text_view(clipboard::TextView::Plain); });
  text->option(1).connect(&text->option(1), &QAbstractButton::clicked, this,
                          [this] { panel_.choose_text_view(clipboard::TextView::Words); });
  auto* badge = new TypeBadge(this);
  for (QWidget* side :
       {static_cast<QWidget*>(image), static_cast<QWidget*>(text), static_cast<QWidget*>(badge)}) {
    side->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(side, 0, Qt::AlignVCenter);
  }
  // Kept as plain QWidget pointers. The static casts in refresh() rely on exactly these concrete
  // types, so a change of type here has to be made there too.
  image_toggle_ = image;
  text_toggle_ = text;
  badge_ = badge;
}

// Pulls everything from the panel, so the panel has to store new content and options before it
// calls this. Sets the painted texts, the pixel sizes that depend on the rem, and which controls
// show. It can be called any number of times.
void PreviewHeader::refresh() {
  const std::optional<clipboard::PreviewContent>& content = panel_.content();
  const clipboard::ImageView image_view = panel_.image_view();
  if (!content) {
    title_ = tr_key("preview:title.loading");
    meta_ = tr_key("preview:meta.contentViewer");
  } else if (content->kind == clipboard::ClipboardKind::Text) {
    const bool image_text = image_view == clipboard::ImageView::Text;
    title_ = tr_key(image_text ? "preview:title.imageText" : "preview:title.text");
    // A stored size is taken as the count unless the text view of an image is on; in that case, or
    // without a size, the characters of the text are counted.
    const std::uint64_t count =
        !image_text && content->size ? *content->size : character_count(content->text);
    meta_ = tr_count("preview:meta.characters", count);
  } else if (content->kind == clipboard::ClipboardKind::Image) {
    title_ = tr_key("preview:title.image");
    // Both sides must be known: 640 and 480 give "640 x 480", while one alone counts as unknown.
    // The byte size is appended in either case if there is one.
    meta_ = content->width && content->height
                ? QString::number(*content->width) + QStringLiteral(" x ") +
                      QString::number(*content->height)
                : tr_key("preview:meta.unknownSize");
    if (content->size) meta_ += QStringLiteral(" · ") + byte_size(*content->size);
  } else {
    // The title names the total and the meta line the entries at hand, which can be fewer; the
    // file list then adds its footer.
    title_ = tr_count("preview:title.files", content->total_files);
    meta_ = tr_count("preview:meta.filesLoaded", content->files.size());
  }
  setAccessibleName(title_ + QStringLiteral(" · ") + meta_);

  const int pad = static_cast<int>(std::lround(ui::rems(1.0F)));
  auto* row = static_cast<QHBoxLayout*>(layout());
  // The bottom pixel is kept free for the divider that paintEvent draws there.
  row->setContentsMargins(pad, 0, pad, 1);
  row->setSpacing(static_cast<int>(std::lround(ui::rems(0.5F))));
  setFixedHeight(static_cast<int>(std::lround(ui::rems(3.0F))));

  auto* image = static_cast<ToggleGroup*>(image_toggle_);
  auto* text = static_cast<ToggleGroup*>(text_toggle_);
  auto* badge = static_cast<TypeBadge*>(badge_);
  image->refresh_metrics();
  text->refresh_metrics();
  // The image toggle needs an image view other than None and the badge needs None, so the two do
  // not show together. The text toggle depends on recognised words alone and can stand beside
  // either.
  image->setVisible(content && image_view != clipboard::ImageView::None);
  image->option(0).set_current(image_view == clipboard::ImageView::Image);
  image->option(1).set_current(image_view == clipboard::ImageView::Text);
  text->setVisible(content && content->kind == clipboard::ClipboardKind::Text &&
                   !content->words.empty());
  text->option(0).set_current(panel_.text_view() == clipboard::TextView::Plain);
  text->option(1).set_current(panel_.text_view() == clipboard::TextView::Words);
  badge->setVisible(content && image_view == clipboard::ImageView::None);
  if (content) badge->set_text(tr_key(badge_key(*content)));
  update();
}

void PreviewHeader::paintEvent(QPaintEvent*) {
  const PreviewColors c = preview_colors();
  QPainter painter(this);
  painter.fillRect(QRectF(0, height() - 1, width(), 1), c.divider);
  // The texts take what the right side leaves, less the 0.75 rem gap.
  qreal right = width() - ui::rems(1.0F);
  // Hidden widgets are passed over because their geometry may be left from an earlier layout. The
  // leftmost visible one limits the texts; with none visible they run up to the right padding.
  for (QWidget* side : {image_toggle_, text_toggle_, badge_}) {
    if (side->isVisible()) right = std::min<qreal>(right, side->geometry().left());
  }
  const qreal left = ui::rems(1.0F);
  // With 16 px to the rem and the leftmost control at x 300, the texts get 300 - 16 - 12 = 272 px.
  // In a very narrow header the result would be negative and is held at 0.
  const qreal width = std::max<qreal>(0, right - left - ui::rems(0.75F));
  const QFont title_font = [] {
    QFont font = ui::text_size_font(ui::TextSize::Small);
    font.setWeight(QFont::Medium);
    return font;
  }();
  const QFont meta_font = ui::text_size_font(ui::TextSize::XSmall);
  const qreal title_h = ui::rems(1.25F);
  const qreal meta_h = ui::rems(1.0F);
  // Centres the two lines above the divider pixel: a header of 48 px with lines of 20 and 16 px
  // leaves 11 px, so the title starts at 5.5.
  const qreal top = (height() - 1 - title_h - meta_h) / 2;
  painter.setFont(title_font);
  painter.setPen(c.foreground);
  painter.drawText(QRectF(left, top, width, title_h), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(title_font).elidedText(title_, Qt::ElideRight, width));
  painter.setFont(meta_font);
  painter.setPen(c.muted);
  painter.drawText(QRectF(left, top + title_h, width, meta_h), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(meta_font).elidedText(meta_, Qt::ElideRight, width));
}

// ---- ImageBody

ImageBody::ImageBody(PreviewPanel& panel, std::shared_ptr<clipboard::SvImageCache> images)
    : QWidget(&panel), panel_(panel), images_(std::move(images)) {
  setObjectName(QStringLiteral("preview-image-body"));
  setMouseTracking(true);
  // While an image is loading the page stays empty; this signal brings the repaint that asks the
  // cache again. The cache pointer may be null, in which case paintEvent shows the missing-image
  // message.
  if (images_)
    connect(images_.get(), &clipboard::SvImageCache::changed, this, [this] { update(); });
}

// Borrows the content, which belongs to the panel; the pointer has to be replaced whenever the
// panel's content changes. The drawn area is dropped too, so a click before the next paint cannot
// hit the previous image.
void ImageBody::set_content(const clipboard::PreviewContent* content,
                            std::optional<QSizeF> display_size) {
  content_ = content;
  display_size_ = display_size;
  drawn_.reset();
  setAccessibleName(tr_key("preview:title.image"));
  update();
}

// The size to request in device pixels, or none if the path, the file or the display size is
// lacking. At a scale of 2, a logical side of 300.4 becomes 601, and 0.2 is rounded to 0 and
// raised to 1. Each side is limited on its own.
std::optional<QSize> ImageBody::target_pixels() const {
  if (!content_ || !content_->image_path || !content_->image_exists || !display_size_) {
    return std::nullopt;
  }
  const qreal scale = devicePixelRatioF();
  auto side = [scale](qreal logical) {
    const double px = std::round(logical * scale);
    return static_cast<int>(std::clamp(px, 1.0, static_cast<double>(clipboard::kMaxImageSide)));
  };
  return QSize(side(display_size_->width()), side(display_size_->height()));
}

std::optional<QRectF> ImageBody::image_rect() const { return drawn_; }

void ImageBody::paintEvent(QPaintEvent*) {
  // Reset before anything else, so that every early return below leaves no area for the pointer to
  // hit.
  drawn_.reset();
  const std::optional<QSize> target = target_pixels();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QString missing = tr_key("preview:empty.imageMissing");
  if (!target || !images_) {
    clipboard::paint_empty_state(painter, rect(), missing, false);
    return;
  }
  const clipboard::ImageAnswer answer =
      images_->get({.path = *content_->image_path,
                    .discriminator = std::nullopt,
                    .width = static_cast<std::uint32_t>(target->width()),
                    .height = static_cast<std::uint32_t>(target->height()),
                    .fit = false});
  if (answer.state == clipboard::ImageState::Failed) {
    clipboard::paint_empty_state(painter, rect(), missing, false);
    return;
  }
  if (answer.state == clipboard::ImageState::Loading) return;  // the box stays empty
  const qreal pad = ui::rems(1.0F);
  const QRectF area = QRectF(rect()).adjusted(pad, pad, -pad, -pad);
  // The display size is used as given and only centred within the padding. Fitting it to the panel
  // is up to whoever supplies the size.
  QRectF box(QPointF(0, 0), *display_size_);
  box.moveCenter(area.center());
  const float radius = ui::rems(0.25F);
  QPainterPath clip;
  clip.addRoundedRect(box, radius, radius);
  // The clip rounds the corners of the image only. It has to be lifted before the outline is
  // drawn, or it would cut into the line.
  painter.save();
  painter.setClipPath(clip);
  painter.drawImage(box, answer.image);
  painter.restore();
  painter.setPen(QPen(preview_colors().divider, 1));
  painter.setBrush(Qt::NoBrush);
  // Half a pixel inwards on each side puts the one-pixel pen wholly inside the box instead of
  // across its edge.
  painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  drawn_ = box;
}

void ImageBody::mouseMoveEvent(QMouseEvent* event) {
  setCursor(drawn_ && drawn_->contains(event->position()) ? Qt::PointingHandCursor
                                                          : Qt::ArrowCursor);
}

// Depends on what the last paint really drew: while the image is loading, missing or failed,
// drawn_ is empty and a click emits nothing.
void ImageBody::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && drawn_ && drawn_->contains(event->position())) {
    panel_.emit(preview_event::OpenImage{});
  }
}

// ---- FilesView

FilesView::FilesView(PreviewPanel& panel, std::shared_ptr<clipboard::SvImageCache> icons)
    : PaintedBody(QStringLiteral("preview-files"), &panel),
      panel_(panel),
      icons_(std::move(icons)) {
  if (icons_) {
    // The repaint goes to the viewport, since that is the widget the rows are painted on.
    connect(icons_.get(), &clipboard::SvImageCache::changed, viewport(),
            qOverload<>(&QWidget::update));
  }
}

// Borrows the panel's content. The hovered row is an index into the old file list and must not
// outlive it. The relayout comes last because lay_out() reads the new pointer.
void FilesView::set_content(const clipboard::PreviewContent* content) {
  content_ = content;
  hovered_.reset();
  setAccessibleName(content ? tr_count("preview:title.files", content->total_files) : QString());
  relayout();
}

int FilesView::icon_pixels() const {
  // Device pixels, rounded up so the icon is not requested smaller than it is shown: 24 px at a
  // ratio of 1.25 gives 30.
  return std::max(1, static_cast<int>(std::ceil(ui::rems(1.5F) * devicePixelRatioF())));
}

// Gives each file one row whose index is its place in content_->files; painting, hover and clicks
// use it to find the entry. With 16 px to the rem, rows are 40 px high and start at 8, so three
// files make 8 + 120 + 8 = 136 px. The footer adds 32 px when not all files are loaded.
float FilesView::lay_out(float width) {
  footer_.reset();
  if (!content_) return 0;
  const float row_h = ui::rems(2.5F);
  const float outer = ui::rems(0.5F);
  float y = ui::rems(0.5F);
  for (std::size_t i = 0; i < content_->files.size(); ++i) {
    pieces_.push_back({"preview-file-" + std::to_string(i),
                       QRectF(outer, y, std::max(0.0F, width - 2 * outer), row_h), i});
    y += row_h;
  }
  if (content_->files.size() < content_->total_files) {
    const float h = ui::rems(1.0F) + 2 * ui::rems(0.5F);
    footer_ = QRectF(0, y, width, h);
    y += h;
  }
  return y + ui::rems(0.5F);
}

void FilesView::paint_content(QPainter& painter, const QRectF& visible) {
  if (!content_) return;
  const PreviewColors c = preview_colors();
  const float opacity = ui::theme_colors().dimmed_opacity;
  const QFont font = ui::text_size_font(ui::TextSize::XSmall);
  const float pad_x = ui::rems(0.5F);
  const float gap = ui::rems(0.5F);
  const float icon_box = ui::rems(1.5F);
  const int icon_px = icon_pixels();
  if (icons_) icons_->begin_frame();
  for (const PaintedPiece& piece : pieces_) {
    // Only rows in view are painted, and thus only their icons are requested from the cache.
    if (!piece.rect.intersects(visible)) continue;
    const clipboard::PreviewFileEntry& entry = content_->files[piece.index];
    painter.save();
    // Dims the whole row of a file that no longer exists. The save and restore around each row
    // keep the opacity from reaching the next one.
    if (!entry.exists) painter.setOpacity(opacity);
    const float radius = ui::rems(0.3125F);
    // An empty hovered_ equals no index, so no separate test is needed.
    if (entry.exists && hovered_ == piece.index) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(c.track);
      painter.drawRoundedRect(piece.rect, radius, radius);
    }
    const QRectF row = piece.rect.adjusted(pad_x, 0, -pad_x, 0);
    const QRectF icon(row.left(), row.center().y() - icon_box / 2, icon_box, icon_box);
    if (!entry.icon_path) {
      const int folder = static_cast<int>(std::lround(ui::rems(1.25F)));
      const QPixmap pixmap = ui::icon_pixmap(ui::icon_asset_path(ui::IconName::Folder), folder,
                                             c.muted, painter.device()->devicePixelRatioF());
      painter.drawPixmap(
          QPointF(icon.center().x() - folder / 2.0, icon.center().y() - folder / 2.0), pixmap);
    } else if (icons_) {
      // An icon that is not ready leaves its slot empty, with the texts already in their final
      // place; the cache's signal repaints the row later.
      const clipboard::ImageAnswer answer =
          icons_->get({.path = *entry.icon_path,
                       .discriminator = std::nullopt,
                       .width = static_cast<std::uint32_t>(icon_px),
                       .height = static_cast<std::uint32_t>(icon_px),
                       .fit = true});
      if (answer.state == clipboard::ImageState::Ready) {
        // Turns device pixels into logical ones and then fits them to the slot, enlarging if
        // needed: 20 x 10 px at a ratio of 1 becomes 24 x 12 in a slot of 24.
        QSizeF size = answer.image.size().toSizeF() / painter.device()->devicePixelRatioF();
        size.scale(icon.size(), Qt::KeepAspectRatio);
        QRectF drawn(QPointF(0, 0), size);
        drawn.moveCenter(icon.center());
        painter.drawImage(drawn, answer.image);
      }
    }
    QString meta = tr_key(entry.is_dir ? "preview:file.folder" : "preview:file.item");
    if (entry.size) meta += QStringLiteral(" · ") + byte_size(*entry.size);
    painter.setFont(font);
    // The meta text is measured first and keeps its full width; name and path share what remains.
    // In a row of 400 px with an icon of 24, gaps of 8 and a meta text of 90, that is 400 - 90 - 8
    // - 32 = 270 px.
    const qreal meta_w = lines_.advance(meta, font);
    const qreal text_left = icon.right() + gap;
    const qreal text_w = std::max<qreal>(0, row.right() - meta_w - gap - text_left);
    const qreal line_h = ui::rems(1.0F);
    // Name and path are one rem high each and meet at the middle of the row.
    const qreal top = row.center().y() - line_h;
    const QRectF name_box(text_left, top, text_w, line_h);
    painter.setPen(c.foreground);
    lines_.draw_elided(painter, name_box, qs(entry.name), font);
    if (!entry.exists) {
      // The line through a missing file's name is as long as the name, but ends with the box when
      // the name is elided.
      const qreal struck = std::min<qreal>(lines_.advance(qs(entry.name), font), text_w);
      painter.fillRect(QRectF(text_left, name_box.center().y(), struck, 1), c.foreground);
    }
    painter.setPen(c.muted);
    lines_.draw_elided(painter, QRectF(text_left, top + line_h, text_w, line_h),
                       entry.exists ? qs(entry.path) : tr_key("preview:file.missingPath"), font);
    painter.setPen(c.faint);
    lines_.draw_elided(painter, QRectF(row.right() - meta_w, row.top(), meta_w + 1, row.height()),
                       meta, font);
    painter.restore();
  }
  // There is a text only while footer_ is set, which makes the access to footer_ below valid.
  if (const std::optional<QString> text = footer_text()) {
    painter.setPen(c.muted);
    const float pad = ui::rems(1.0F);
    lines_.draw_elided(painter, footer_->adjusted(pad, 0, -pad, 0), *text, font);
  }
}

std::optional<QString> FilesView::footer_text() const {
  if (!footer_ || !content_) return std::nullopt;
  return qs(i18n::i18n_text_args(
      "preview:file.shownCount",
      std::array{i18n::TranslationArg{"shown", std::to_string(content_->files.size())},
                 i18n::TranslationArg{"total", std::to_string(content_->total_files)}}));
}

void FilesView::mouseMoveEvent(QMouseEvent* event) {
  const PaintedPiece* piece = piece_at(event->position());
  std::optional<std::size_t> over;
  // Rows of missing files count as not hovered, so they get neither the hand cursor nor a
  // background, matching mouseReleaseEvent, which ignores them.
  if (piece && content_ && content_->files[piece->index].exists) over = piece->index;
  viewport()->setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // Repaints only when another row is entered, not on every move within the same one.
  if (over != hovered_) {
    hovered_ = over;
    viewport()->update();
  }
}

void FilesView::leaveEvent(QEvent* event) {
  PaintedBody::leaveEvent(event);
  hovered_.reset();
  viewport()->update();
}

void FilesView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !content_) return;
  const PaintedPiece* piece = piece_at(event->position());
  if (!piece) return;
  const clipboard::PreviewFileEntry& entry = content_->files[piece->index];
  if (entry.exists) panel_.emit(preview_event::OpenFile{entry.path});
}

}  // namespace preview_detail

using namespace preview_detail;

// ---- PreviewPanel

PreviewPanel::PreviewPanel(std::shared_ptr<SvImageCache> images,
                           std::shared_ptr<SvImageCache> icons, LineIndex lines, QWidget* parent)
    : QWidget(parent),
      images_(std::move(images)),
      icons_(std::move(icons)),
      lines_(lines ? std::move(lines) : empty_line_index()) {
  setObjectName(QStringLiteral("preview-panel"));
  setAccessibleName(tr_key("preview:title.loading"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  header_ = new PreviewHeader(*this);
  column->addWidget(header_);
  body_ = new QStackedWidget(this);
  body_->setObjectName(QStringLiteral("preview-body"));
  column->addWidget(body_, 1);

  empty_ = new EmptyBody(body_);
  files_ = new FilesView(*this, icons_);
  image_ = new ImageBody(*this, images_);

  text_page_ = new QWidget(body_);
  text_page_->setObjectName(QStringLiteral("preview-text-body"));
  auto* text_column = new QVBoxLayout(text_page_);
  text_column->setContentsMargins(0, 0, 0, 0);
  text_column->setSpacing(0);
  text_stack_ = new QStackedWidget(text_page_);
  plain_ = new PlainTextView(*this);
  document_ = new DocumentView(*this);
  text_stack_->addWidget(plain_);
  text_stack_->addWidget(document_);
  snippets_ = new SnippetsBar(*this);
  text_column->addWidget(text_stack_, 1);
  text_column->addWidget(snippets_);

  words_page_ = new QWidget(body_);
  words_page_->setObjectName(QStringLiteral("preview-words-page"));
  auto* words_column = new QVBoxLayout(words_page_);
  words_column->setContentsMargins(0, 0, 0, 0);
  words_column->setSpacing(0);
  words_ = new WordsView(*this);
  words_footer_ = new WordsFooter(*this);
  words_column->addWidget(words_, 1);
  words_column->addWidget(words_footer_);

  // Adding a page to the stack also makes the stack its parent, including the views that were
  // created without body_ as parent.
  for (QWidget* page : {static_cast<QWidget*>(empty_), static_cast<QWidget*>(files_),
                        static_cast<QWidget*>(image_), text_page_, words_page_}) {
    body_->addWidget(page);
  }
  // Moves are delivered to the child under the pointer, so the panel watches the whole application
  // and picks out the events of its own window in eventFilter.
  qApp->installEventFilter(this);
  connect(&ui::ThemeNotifier::instance(), &ui::ThemeNotifier::applied, this,
          &PreviewPanel::refresh);
  // Comes last because refresh() touches the header and every view, all of which must exist by
  // now.
  refresh();
}

// Taken off before the members and child views go, so that no event is filtered by a
// half-destroyed panel.
PreviewPanel::~PreviewPanel() { qApp->removeEventFilter(this); }

void PreviewPanel::set_content(std::optional<clipboard::PreviewContent> content,
                               const PreviewOptions& options, LineIndex lines, float lines_width) {
  options_.snippet_colors = options.snippet_colors;
  options_.open_snippet_links = options.open_snippet_links;
  // Compared before the options and the content are overwritten below. The same id under another
  // image view counts as a different item: it loses the word selection and starts at the top.
  const bool same_item = options.image_view == options_.image_view && content && content_ &&
                         content->id == content_->id;
  if (!same_item) selection_.clear();
  lines_ = lines ? std::move(lines) : empty_line_index();
  lines_width_ = lines_width;
  content_missing_ = !content.has_value();
  // The views still point to the previous content here. refresh() below hands them the new
  // pointers, so nothing in between may make them read their content.
  content_ = std::move(content);
  options_.text_view = options.text_view;
  options_.image_display_size = options.image_display_size;
  options_.image_view = options.image_view;
  // The views keep their offsets across a relayout of the same item.
  const int lines_offset = plain_->offset();
  const int words_offset = words_->offset();
  const int document_offset = document_->offset();
  const int files_offset = files_->offset();
  refresh();
  // Offsets are set after refresh(), when the scroll ranges fit the new content. An offset that
  // has become too large ends at the last position, as the scrollbar limits it.
  if (same_item) {
    plain_->set_offset(lines_offset);
    words_->set_offset(words_offset);
    document_->set_offset(document_offset);
    files_->set_offset(files_offset);
  } else {
    for (PaintedBody* view :
         {static_cast<PaintedBody*>(plain_), static_cast<PaintedBody*>(words_),
          static_cast<PaintedBody*>(document_), static_cast<PaintedBody*>(files_)}) {
      view->set_offset(0);
    }
  }
}

// With no content the header shows its loading texts and each view is handed none. The next
// set_content() finds no item to compare with, so it clears the selection and scrolls to the top.
void PreviewPanel::set_loading() {
  content_.reset();
  lines_ = empty_line_index();
  lines_width_ = 0;
  refresh();
}

// Gives up the selection and the cached images but keeps the content and the icon cache. An image
// still on show is requested again at its next paint.
void PreviewPanel::release() {
  selection_.clear();
  if (images_) images_->clear();
  words_changed();
}

void PreviewPanel::set_open_snippet_links(bool open) {
  if (options_.open_snippet_links == open) return;
  options_.open_snippet_links = open;
  refresh();
}

// A method of this name needs Qt's own emit macro switched off, as QT_NO_KEYWORDS does; with it
// defined the name would vanish. The signal is raised with Q_EMIT for the same reason.
void PreviewPanel::emit(const PreviewEvent& event) { Q_EMIT preview_event(event); }

QString PreviewPanel::title() const { return header_->title(); }
QString PreviewPanel::meta() const { return header_->meta(); }

// Takes effect at once: the option is stored and the panel refreshed, and the event merely informs
// the owner. Choosing the current view again does nothing, so no event repeats.
void PreviewPanel::choose_text_view(clipboard::TextView view) {
  if (view == options_.text_view) return;
  options_.text_view = view;
  selection_.clear();
  emit(preview_event::TextViewChanged{view});
  refresh();
}

// Unlike the text view, this leaves the option as it is and only asks by event. The view changes
// once set_content() is called with the new image view; until then only the selection is gone.
void PreviewPanel::choose_image_view(clipboard::ImageView view) {
  if (view == options_.image_view) return;
  selection_.clear();
  words_changed();
  emit(preview_event::ImageViewChanged{view});
}

// Enough when just the selection changes: the words need repainting and the footer an update, but
// no layout or page is affected.
void PreviewPanel::words_changed() {
  words_->viewport()->update();
  words_footer_->refresh();
}

// Brings every part in line with content_ and options_. The kind of content decides first, then
// whether there is anything to show: a text item with the Words option but no words falls back to
// the text page, where a document takes precedence over plain text.
void PreviewPanel::refresh() {
  header_->refresh();
  setAccessibleName(header_->title());
  const clipboard::PreviewContent* content = content_ ? &*content_ : nullptr;
  // Which view shows the content; every other view is handed none.
  QWidget* page = empty_;
  std::optional<QString> empty_message;
  const clipboard::PreviewContent* files = nullptr;
  const clipboard::PreviewContent* image = nullptr;
  const clipboard::PreviewContent* words = nullptr;
  const clipboard::PreviewContent* document = nullptr;
  const clipboard::PreviewContent* plain = nullptr;
  if (!content) {
    // Content known to be missing gets a message; otherwise the empty page stays blank.
    if (content_missing_) empty_message = tr_key("preview:empty.content");
  } else if (content->kind == clipboard::ClipboardKind::Files) {
    if (content->files.empty()) {
      empty_message = tr_key("preview:empty.files");
    } else {
      page = files_;
      files = content;
    }
  } else if (content->kind == clipboard::ClipboardKind::Image) {
    page = image_;
    image = content;
  } else if (!content->text || content->text->empty()) {
    empty_message = tr_key("preview:empty.text");
  } else if (options_.text_view == clipboard::TextView::Words && !content->words.empty()) {
    page = words_page_;
    words = content;
  } else {
    page = text_page_;
    (content->document ? document : plain) = content;
  }
  // Each view is called on every refresh, also with null, so none keeps a pointer to content that
  // has been replaced.
  files_->set_content(files);
  image_->set_content(image, options_.image_display_size);
  words_->set_content(words);
  document_->set_content(document);
  plain_->set_content(plain, plain ? lines_ : empty_line_index(), lines_width_,
                      options_.snippet_colors, options_.image_view == clipboard::ImageView::None);
  // The snippets bar goes with whichever text view is shown and gets null on every other page.
  const clipboard::PreviewContent* text = document ? document : plain;
  snippets_->set_content(text, options_.snippet_colors, options_.open_snippet_links);
  text_stack_->setCurrentWidget(document ? static_cast<QWidget*>(document_) : plain_);
  empty_->set_message(empty_message);
  body_->setCurrentWidget(page);
  words_footer_->refresh();
  update();
}

std::optional<QRectF> PreviewPanel::element_rect(std::string_view id) const {
  // Moves a rectangle from a view's coordinates into the panel's. A hidden view may still hold its
  // pieces, so it answers with none.
  auto in_panel = [this](const QWidget* widget, QRectF rect) -> std::optional<QRectF> {
    if (!widget->isVisible()) return std::nullopt;
    return rect.translated(widget->mapTo(this, QPoint(0, 0)));
  };
  // The image is not a piece of a PaintedBody; its area is known only after it has been painted.
  if (id == "preview-image") {
    const std::optional<QRectF> rect = image_->image_rect();
    return rect ? in_panel(image_, *rect) : std::nullopt;
  }
  for (const PaintedBody* view :
       {static_cast<const PaintedBody*>(files_), static_cast<const PaintedBody*>(words_),
        static_cast<const PaintedBody*>(snippets_)}) {
    if (const std::optional<QRectF> rect = view->element_rect(id)) {
      return in_panel(view->viewport(), *rect);
    }
  }
  return std::nullopt;
}

int PreviewPanel::lines_scroll() const { return plain_->offset(); }

// The plain view is left out and reports 0 here, as do the image and the message; lines_scroll()
// answers for it.
int PreviewPanel::body_scroll() const {
  const QWidget* page = body_->currentWidget();
  if (page == files_) return files_->offset();
  if (page == words_page_) return words_->offset();
  if (page == text_page_ && text_stack_->currentWidget() == document_) return document_->offset();
  return 0;
}

void PreviewPanel::set_lines_scroll(int offset) { plain_->set_offset(offset); }

// Goes to all three views whatever page is shown; each scrollbar limits the value to its own
// range.
void PreviewPanel::set_body_scroll(int offset) {
  files_->set_offset(offset);
  words_->set_offset(offset);
  document_->set_offset(offset);
}

// Only watches: every path returns false, so the events reach their receivers as usual. The type
// is tested first because the filter sees each event of the application.
bool PreviewPanel::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseMove && type != QEvent::Leave && type != QEvent::MouseButtonRelease) {
    return false;
  }
  auto* widget = qobject_cast<QWidget*>(watched);
  // Drops receivers that are no widgets and widgets of other windows.
  if (!widget || !window() || widget->window() != window()) return false;
  QWidget* top = window();
  if (type == QEvent::Leave) {
    // Leaving a child often means entering its neighbour, so only the top-level window's own leave
    // event ends the hover.
    if (widget == top) emit(preview_event::Hover{false});
    return false;
  }
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (type == QEvent::MouseMove) {
    // A move that no child takes travels up to the parents, and the filter
    // sees it at every step; it counts once.
    const MoveStamp stamp{mouse, mouse->timestamp(), mouse->globalPosition()};
    if (stamp == last_move_) return false;
    last_move_ = stamp;
    // From the event's own position: where the window manager put the
    // window, Qt may not know yet.
    const QPointF at = widget->mapTo(top, mouse->position());
    // With a button held, moves can arrive from outside the window: in a window 400 px wide, a
    // position at x 410 reports false.
    emit(preview_event::Hover{QRectF(top->rect()).contains(at)});
  } else if (mouse->button() == Qt::LeftButton && (widget == this || isAncestorOf(widget))) {
    selection_.end_drag();
  }
  return false;
}

void PreviewPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), preview_colors().raised);
}

void PreviewPanel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The texts are stored as translated strings, so a new language shows only after they have been
  // looked up again.
  if (event->type() == QEvent::LanguageChange) refresh();
}

// ---- native window

Result<std::uintptr_t> native_window_handle(QWidget& window) {
#ifdef _WIN32
  constexpr const char* kPlatform = "windows";
  constexpr const char* kWrongKind = "not a Win32 window";
#else
  constexpr const char* kPlatform = "xcb";
  constexpr const char* kWrongKind = "not an X11 window";
#endif
  // The handle has the expected meaning only on this platform plugin, so any other, such as
  // Wayland, is answered with an error.
  if (QGuiApplication::platformName() != QLatin1String(kPlatform)) {
    return sv::fail(kWrongKind);
  }
  // Asks the top-level window, whichever widget was passed. winId() creates the native window if
  // there is none yet.
  const WId id = window.window()->winId();
  if (id == 0) return sv::fail("window handle: unavailable");
  return static_cast<std::uintptr_t>(id);
}

}  // namespace sv::app::viewers
