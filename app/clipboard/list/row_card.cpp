/*
 * Lays out and paints one clipboard card, together with its skeleton, the list's empty state and
 * the fallback app icon. RowCards::render runs the same code with or without a painter: geometry
 * and hit rectangles come out either way, and the drawing helpers return early when there is no
 * painter, so measured and painted rows agree. Lengths are written as pixels at a rem of 16 and
 * scaled by Pass::s. Wrapped text comes from a cache owned by RowCards. The hits that render
 * appends from bottom to top layer are searched backwards by card_hit_at.
 */
#include "app/clipboard/list/row_card.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "app/clipboard/model/color_preview.h"
#include "app/clipboard/model/qt_text.h"
#include "core/presenter/list_row.h"
#include "ui/hash_mix.h"
#include "ui/icon.h"
#include "ui/integration.h"
#include "ui/key_hint.h"
#include "ui/theme.h"

namespace sv::app::clipboard {

namespace {

QString tr(std::string_view key) { return ui::integration().text(key); }

// Which text of an item a cached layout holds.
enum Body : std::uint8_t { kBodyNote = 0, kBodyText = 1 };

// The switch has no default, so a compiler can warn about a tone added later; Secondary leaves it
// by break and shares the final return.
QColor tone_color(const ui::Palette& p, ActionTone tone) {
  switch (tone) {
    case ActionTone::Success:
      return p.success;
    case ActionTone::Warning:
      return p.warning;
    case ActionTone::Primary:
      return p.primary;
    case ActionTone::Error:
      return p.error;
    case ActionTone::Secondary:
      break;
  }
  return p.secondary;
}

// The chip colours of the url, email, color and path type labels.
ui::ForegroundBackground type_chip_colors(const ui::Palette& p, TypeLabel label) {
  // Path takes the default branch. The header line calls this just for labels from Url to Path, so
  // plain labels do not get these colours.
  switch (label) {
    case TypeLabel::Url:
      return {p.blue_1, p.blue_6};
    case TypeLabel::Email:
      return {p.cyan_1, p.cyan_6};
    case TypeLabel::Color:
      return {p.magenta_1, p.magenta_6};
    default:
      return {p.green_1, p.green_7};
  }
}

// One pass over a card: positions in row coordinates, painting when a
// painter is given.
class Pass {
 public:
  // Holds references and owns nothing, so the context and its colours must outlive the pass. The
  // clip is read once, here; render later narrows the painter's clip to the card, and the wider
  // rectangle kept here remains a valid bound for skipping text.
  Pass(const RowCardContext& context, QPainter* painter, ui::TextLineCache& lines)
      : c_(context), p_(context.colors->palette), painter_(painter), lines_(lines) {
    // A row painted only in part (a strip of it scrolled into view) skips
    // the texts outside the strip: they would leave no pixel.
    if (painter_ && painter_->hasClipping()) clip_ = painter_->clipBoundingRect();
  }

  // Scales a length given for a rem of 16: at a rem of 20, 14 becomes 17.5.
  [[nodiscard]] float s(float px) const { return px * c_.rem / 16.0F; }
  [[nodiscard]] bool painting() const { return painter_ != nullptr; }
  QPainter& painter() { return *painter_; }

  // Leaves the painter with no pen and with this brush, so code that outlines a shape afterwards
  // has to set both itself.
  void fill_round(const QRectF& rect, float radius, const QColor& color) {
    if (!painter_ || rect.isEmpty()) return;
    painter_->setPen(Qt::NoPen);
    painter_->setBrush(color);
    painter_->drawRoundedRect(rect, radius, radius);
  }

  // The icon is centred in `box` at its own size, not stretched to fill it. `rotation` is in
  // radians and turns the icon about the centre of the box.
  void icon(std::string_view path, const QRectF& box, float size_px, const QColor& color,
            float rotation = 0) {
    if (!painter_) return;
    // Pixmaps are made in whole pixels, and a very small rem must still ask for at least one.
    const int size = std::max(1, static_cast<int>(std::lround(size_px)));
    const QPixmap pixmap = ui::icon_pixmap(qs(path), size, color, c_.device_pixel_ratio);
    const QPointF at(box.center().x() - size / 2.0, box.center().y() - size / 2.0);
    if (rotation == 0) {
      painter_->drawPixmap(at, pixmap);
      return;
    }
    painter_->save();
    painter_->translate(box.center());
    // QPainter turns by degrees: 1.5708 becomes 90.
    painter_->rotate(rotation * 180.0 / 3.14159265358979);
    painter_->drawPixmap(QPointF(-size / 2.0, -size / 2.0), pixmap);
    painter_->restore();
  }

  // One line of text, elided into `rect`, vertically centred.
  void text(const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
            bool underline = false, bool strike = false) {
    if (!painter_ || rect.width() <= 0) return;
    // Glyphs may reach a little past their box.
    constexpr qreal kInk = 4;
    if (clip_ && !rect.adjusted(-kInk, -kInk, kInk, kInk).intersects(*clip_)) return;
    QFont f = font;
    f.setUnderline(underline);
    f.setStrikeOut(strike);
    painter_->setPen(color);
    lines_.draw_elided(*painter_, rect, text, f);
  }

  // Needs no painter, so a measuring pass gets the same widths, and from them the same chip and
  // hit rectangles, as a painting one.
  [[nodiscard]] float text_width(const QFont& font, const QString& text) {
    return static_cast<float>(lines_.advance(text, font));
  }

  const RowCardContext& c_;
  const ui::Palette& p_;
  QPainter* painter_;
  ui::TextLineCache& lines_;
  std::optional<QRectF> clip_;  // in row coordinates
};

// The lines of a text wrapped into `width`, at most `max_lines`, the last
// one elided when text remains.
std::vector<QString> wrapped_lines(const QString& text, const QFont& font, float width,
                                   int max_lines) {
  std::vector<QString> lines;
  QString prepared = text;
  // QTextLayout breaks at the Unicode line separator and not at a line feed. The swap is one
  // character for one, so the offsets the layout reports fit `prepared`.
  prepared.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(prepared, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  const QFontMetricsF metrics(font);
  // Stops at the line limit or when the layout has no text left, whichever comes first.
  while (static_cast<int>(lines.size()) < max_lines) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    QString piece = prepared.mid(line.textStart(), line.textLength());
    const bool last = static_cast<int>(lines.size()) + 1 == max_lines;
    // True while characters remain behind this line; together with `last` it means that text would
    // be lost without a sign.
    const bool more = line.textStart() + line.textLength() < prepared.size();
    // The layout counts the separator and trailing spaces as part of the line; left in, they would
    // stand between the text and the ellipsis.
    while (!piece.isEmpty() && (piece.back() == QChar::LineSeparator || piece.back() == u' ')) {
      piece.chop(1);
    }
    if (last && more) {
      // The ellipsis is appended before eliding because a line that fits the width would come back
      // from elidedText without one. If the longer text is too wide, it is cut to fit and still
      // ends in an ellipsis.
      piece = metrics.elidedText(piece + QStringLiteral("…"), Qt::ElideRight, width);
    }
    lines.push_back(piece);
  }
  layout.endLayout();
  // An empty text still gives one empty line, so a card body built from it is one line high and
  // not flat.
  if (lines.empty()) lines.emplace_back();
  return lines;
}

}  // namespace

// The divider is one pixel high, halfway down the gap above a card. Rounding down puts it on a
// whole coordinate: a gap of 5 at a rem of 16 gives 2, not 2.5.
std::pair<float, float> row_card_divider_band(const RowCardContext& context) {
  const float y0 = context.metrics.item_gap * context.rem / 16.0F;
  return {std::floor(y0 / 2), 1};
}

// Returns null where no piece lies under the point. The result points into `layout.hits`, so it is
// good as long as that vector is neither changed nor destroyed.
const CardHit* card_hit_at(const RowCardLayout& layout, QPointF point) {
  // Later pieces lie over earlier ones (the floating strip over the body).
  for (auto it = layout.hits.rbegin(); it != layout.hits.rend(); ++it) {
    if (it->rect.contains(point)) return &*it;
  }
  return nullptr;
}

QImage default_app_icon(int size, qreal device_pixel_ratio) {
  static std::mutex mutex;
  static std::map<std::pair<int, int>, QImage> icons;
  // The ratio is kept in hundredths, so 1.25 becomes 125 and tiny floating-point differences do
  // not produce a second icon.
  const std::pair key(size, static_cast<int>(std::lround(device_pixel_ratio * 100)));
  // The lock also covers the rendering, so two threads asking for the same icon cannot both create
  // it. Entries stay for the life of the process.
  std::lock_guard lock(mutex);
  auto it = icons.find(key);
  if (it == icons.end()) {
    it = icons
             .emplace(key, ui::render_icon(QStringLiteral("sv-icons/lucide-app-window.svg"), size,
                                           QColor(0x8b, 0x8b, 0x95), device_pixel_ratio))
             .first;
  }
  // QImage shares its pixels between copies, so returning by value under the lock is cheap.
  return it->second;
}

// Joins the translated type, the label text and the creation time in local form; `now_local` is
// passed in so the time is worded relative to the caller's clock.
QString row_card_accessible_label(const ListItem& item, const std::tm& now_local) {
  const QString type = tr(type_label_key(list_item_type_label(item)));
  const std::string time =
      core::presenter::format_list_time(core::presenter::local_time(item.created_at), now_local);
  return qs(row_accessible_label(type.toStdString(), row_label_text(item), time));
}

void paint_empty_state(QPainter& painter, const QRect& area, const QString& text, bool searching) {
  const ui::Palette& p = ui::theme_palette();
  const float icon = ui::rems(2.0F);
  const QFont font = ui::text_size_font(ui::TextSize::Small);
  // The text keeps a margin of one rem on either side and never grows wider than 20 rems.
  const float width = std::min(static_cast<float>(area.width()) - ui::rems(2.0F), ui::rems(20.0F));
  // The tall rectangle lets the wrapped text take whatever height it needs. The width is at least
  // 1 for measuring, since a very narrow area would otherwise make it negative.
  const QRectF measured = QFontMetricsF(font).boundingRect(
      QRectF(0, 0, std::max(width, 1.0F), 10000), Qt::AlignHCenter | Qt::TextWordWrap, text);
  // Icon, gap and text are centred as one block: its height is summed first and half of it is
  // taken from the middle of the area.
  const float total = icon + ui::rems(0.75F) + static_cast<float>(measured.height());
  const float top = static_cast<float>(area.center().y()) - total / 2;
  const int px = static_cast<int>(std::lround(icon));
  const QPixmap pixmap = ui::icon_pixmap(
      searching ? QStringLiteral("icons/search.svg") : QStringLiteral("icons/inbox.svg"), px,
      p.quaternary, painter.device()->devicePixelRatioF());
  painter.drawPixmap(QPointF(area.center().x() - icon / 2, top), pixmap);
  painter.setFont(font);
  painter.setPen(p.tertiary);
  painter.drawText(QRectF(area.center().x() - width / 2, top + icon + ui::rems(0.75F), width,
                          measured.height() + 2),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
}

// The item counts by its address and not its content, so a replaced item object gets its own entry
// even when its text is the same.
std::size_t RowCards::TextKeyHash::operator()(const TextKey& key) const noexcept {
  std::uint64_t seed = std::hash<const void*>{}(key.item);
  ui::hash_mix(seed, std::hash<int>{}(key.width));
  ui::hash_mix(seed, std::hash<float>{}(key.rem));
  ui::hash_mix(seed, key.body);
  return static_cast<std::size_t>(seed);
}

// Returns the wrapped lines from the cache, wrapping on a miss. The text, the font and `max_lines`
// are not part of the key, so for the life of an entry they have to follow from the item, the body
// and the rem. The reference points into the cache and should not be held beyond the pass.
const std::vector<QString>& RowCards::text_lines(const ListItemPtr& item, std::uint8_t body,
                                                 const QString& text, const QFont& font,
                                                 float width, float rem, int max_lines) {
  // The width is rounded to whole pixels: 239.6 and 240.2 share the entry for 240, which spares a
  // new wrap for fractions of a pixel.
  const TextKey key{item.get(), static_cast<int>(std::lround(width)), rem, body};
  return texts_
      .get_or_make(key,
                   [&] {
                     ++built_;
                     // The block receives the item pointer along with the lines, because the key
                     // holds a bare address, which another item could take over once the first is
                     // freed.
                     return TextBlock{item, wrapped_lines(text, font, width, max_lines)};
                   })
      .lines;
}

// Draws placeholder bars and returns the row's height. With the same metrics this is the height
// render gives a bordered card with two text lines and no chips, so the list need not jump when
// such an item arrives.
float RowCards::render_skeleton(const RowCardContext& context, float width, QPainter* painter) {
  Pass pass(context, painter, lines_);
  const RowMetrics& m = context.metrics;
  const float x0 = pass.s(m.outer_padding);
  const float y0 = pass.s(m.item_gap);
  // The extra 1 stands for the card's border, which the skeleton reserves but does not draw; the
  // final sum adds the lower one.
  const float inner_x = x0 + pass.s(m.padding_x) + 1;
  const float inner_w = std::max(0.0F, width - 2 * x0 - 2 * pass.s(m.padding_x) - 2);
  float y = y0 + 1 + pass.s(m.padding_y);
  const QColor bar = pass.p_.fill_secondary;
  if (m.header_row) {
    const float h = pass.s(m.header_height);
    pass.fill_round(QRectF(inner_x, y + (h - pass.s(12)) / 2, pass.s(64), pass.s(12)), pass.s(4),
                    bar);
    y += h + pass.s(m.header_gap);
  }
  // Two text lines of 20 each, with a bar of 12 set 4 below the top of its line; the second bar is
  // shorter, like the end of a paragraph.
  for (const float fraction : {0.75F, 0.5F}) {
    pass.fill_round(QRectF(inner_x, y + pass.s(4), inner_w * fraction, pass.s(12)), pass.s(4), bar);
    y += pass.s(20);
  }
  return y + pass.s(m.padding_y) + 1;
}

// Measures first and draws second: the pieces on the right fix the content column, the column
// fixes the wrapping, the wrapping fixes the card's height, and the background needs that height
// before anything is painted on it. `item_ptr` must not be null. A painter is optional; height,
// body, thumbnail and hits are filled in without one.
RowCardLayout RowCards::render(const RowCardContext& context, const ListItemPtr& item_ptr,
                               const RowCardOptions& o, float width, QPainter* painter) {
  const ListItem& item = *item_ptr;
  Pass pass(context, painter, lines_);
  const ui::Palette& p = pass.p_;
  const RowMetrics& m = context.metrics;
  RowCardLayout out;
  auto s = [&](float px) { return pass.s(px); };

  const QFont small = ui::text_size_font(ui::TextSize::XSmall);
  const QFont body_font = ui::text_size_font(ui::TextSize::Small);
  const float line = s(20);  // step 1: 14 px text on 20 px lines
  // A seamless row has no frame, just a line of one pixel at its bottom edge.
  const float border = m.seamless ? 0 : 1;
  const float x0 = s(m.outer_padding);
  const float y0 = s(m.item_gap);
  const float card_w = std::max(0.0F, width - 2 * x0);
  const float inner_x = x0 + border + s(m.padding_x);
  const float inner_w = std::max(0.0F, card_w - 2 * border - 2 * s(m.padding_x));
  const float inner_y = y0 + border + s(m.padding_y);

  // Applies to everything painted below. The last step sets the opacity to 1 and not to its former
  // value, so a dragged card expects a painter at full opacity.
  if (painter && o.dragged) painter->setOpacity(context.drag_opacity);

  // The pieces on the right: the marks or the strip, then the checkbox.
  const bool pinned_mark = item.is_pinned;
  const bool sensitive_mark = item.is_sensitive && item.kind == ClipboardKind::Text;
  // Two marks take 14 + 4 + 14 = 32, a single one 14. The `marks` lambda steps by the same numbers
  // and has to change with them.
  const float marks_w = (pinned_mark ? s(14) : 0) + (sensitive_mark ? s(14) : 0) +
                        (pinned_mark && sensitive_mark ? s(4) : 0);
  const float button = s(20);
  // Three buttons take 3 * 20 + 2 * 2 = 64. The test for an empty list also keeps size() - 1 from
  // wrapping around.
  const float strip_w = o.strip && !o.actions.empty()
                            ? static_cast<float>(o.actions.size()) * button +
                                  static_cast<float>(o.actions.size() - 1) * s(2)
                            : 0;
  const float checkbox_w = o.checkbox ? s(16) : 0;

  // Source block and content column.
  const float icon_size = m.header_row ? s(14) : s(16);
  float content_x = inner_x;
  float content_w = inner_w;
  float content_y = inner_y;
  float header_h = 0;
  if (m.header_row) {
    header_h = s(m.header_height);
    content_y = inner_y + header_h + s(m.header_gap);
  } else {
    // Without the header line the content sits between the icon and the pieces on the right. With
    // an inner width of 300, an icon of 16, gaps of 8, a checkbox and one mark, that leaves 300 -
    // 24 - 46 = 230. The strip takes no room here, because it floats over the card.
    content_x = inner_x + icon_size + s(m.header_gap);
    float right = (marks_w > 0 ? marks_w + s(m.header_gap) : 0) +
                  (checkbox_w > 0 ? checkbox_w + s(m.header_gap) : 0);
    content_w = std::max(0.0F, inner_w - icon_size - s(m.header_gap) - right);
  }

  // The body's height, then the chips below it.
  float body_h = line;
  // A note stands in for the content until `hover_content` asks for the content itself.
  const bool show_note = item.note && !o.hover_content;
  const auto link_kind = list_item_link_kind(item);
  const auto thumb_source = row_thumbnail_source(item, m.image_height);
  std::optional<Hsla> swatch;
  // A colour that cannot be parsed leaves the swatch empty, and the item then falls through to the
  // plain text or link branch.
  if (!show_note && item.kind == ClipboardKind::Text && item.sub_kind == ClipboardSubKind::Color &&
      item.color_preview) {
    swatch = parse_color_preview(item.color_preview->view());
  }
  // Set for notes, links and plain text and null for the other kinds. A pass asks the cache for
  // one text at most, so the pointer is not followed by another lookup.
  const std::vector<QString>* lines = nullptr;
  const float note_indent = s(14) + s(4);
  const auto entries = list_item_entries(item);
  const std::size_t file_lines = std::min(entries.size(), o.file_count);
  // The kind is decided once, together with the body's height, and the painting switch below
  // follows it. A new kind needs both its height here and its drawing there.
  enum class Kind { Note, Image, Files, FilePreview, Color, Link, Text } kind = Kind::Text;
  if (show_note) {
    kind = Kind::Note;
    // The wrap width leaves out the 18 taken by the note's icon and gap. The body number keeps
    // this layout apart from that of the item's own text.
    lines = &text_lines(item_ptr, kBodyNote, qs(note_display_text(item.note->view())), body_font,
                        content_w - note_indent, context.rem, m.text_lines);
    body_h = line * static_cast<float>(lines->size());
  } else if (item.kind == ClipboardKind::Image) {
    kind = Kind::Image;
    // An image without a thumbnail source takes no height; a text match adds a gap of 6 and a line
    // of 16.
    body_h = thumb_source ? s(thumb_source->height) : 0;
    if (item.image_text_match) body_h += s(6) + s(16);
  } else if (item.kind == ClipboardKind::Files) {
    if (item.files_preview_kind == FilesPreviewKind::ImagePreview) {
      kind = Kind::FilePreview;
      body_h = thumb_source ? s(thumb_source->height) : 0;
    } else {
      kind = Kind::Files;
      // Three files take 3 * 20 + 2 * 4 = 68. No files still take one line, and that branch keeps
      // file_lines - 1 from wrapping around.
      body_h = file_lines == 0 ? line
                               : line * static_cast<float>(file_lines) +
                                     s(4) * static_cast<float>(file_lines - 1);
    }
  } else if (swatch) {
    kind = Kind::Color;
  } else {
    // Without a handler a link is shown as ordinary text and gets no hit rectangle.
    kind = o.link_handler && link_kind ? Kind::Link : Kind::Text;
    const std::string text = item.summary ? expand_tabs(item.summary->view()) : std::string();
    lines =
        &text_lines(item_ptr, kBodyText, qs(text), body_font, content_w, context.rem, m.text_lines);
    body_h = line * static_cast<float>(lines->size());
  }
  const auto snippets = row_snippets(item);
  const float chips_gap = m.header_row ? s(m.header_gap) : s(2);
  const float chips_h = snippets.empty() ? 0 : s(24);
  float content_h = body_h + (chips_h > 0 ? chips_gap + chips_h : 0);
  // The side column's icon box is 20 high, so a shorter body must not shrink the card below it.
  if (!m.header_row) content_h = std::max(content_h, s(20));
  const float inner_h = (m.header_row ? header_h + s(m.header_gap) : 0) + content_h;
  // With a header of 20, a gap of 6, a body of 40, padding of 8 and a border, the card is 20 + 6 +
  // 40 + 16 + 2 = 84 high.
  const float card_h = inner_h + 2 * s(m.padding_y) + (m.seamless ? 1 : 2 * border);
  out.card = QRectF(x0, y0, card_w, card_h);
  // The row counts the gap above its card and none below; the next row brings its own.
  out.height = y0 + card_h;
  out.body = QRectF(content_x, content_y, content_w, body_h);

  // Divider, frame and background.
  const bool highlighted = o.focused || o.hovered || o.checked;
  if (painter) {
    // The divider lies in the gap shared with the card above, so a highlight on either of the two
    // suppresses it.
    if (!m.seamless && !highlighted && o.position > 1 && !o.previous_highlighted && !o.ghost) {
      // Without a header line the divider starts at the content column, past the icon of 16 and
      // its gap.
      const float left = x0 + s(m.padding_x) + (m.header_row ? 0 : s(m.header_gap) + s(16));
      const float right = width - x0 - s(m.padding_x);
      const auto [band_top, band_height] = row_card_divider_band(context);
      painter->fillRect(QRectF(left, band_top, std::max(0.0F, right - left), band_height), p.split);
    }
    // The first state that applies wins, in the order ghost, checked, focused, hovered. With none
    // of them the colour stays invalid and nothing is filled.
    QColor background;
    if (o.ghost) {
      background = p.bg_elevated;
    } else if (o.checked) {
      background = p.primary_bg;
    } else if (o.focused) {
      background = p.fill_secondary;
    } else if (o.hovered) {
      background = p.fill_tertiary;
    }
    if (m.seamless) {
      if (background.isValid()) painter->fillRect(out.card, background);
      painter->fillRect(QRectF(x0, out.height - 1, card_w, 1), p.split);
    } else {
      // The shadow is drawn first and 2 lower, so the card's fill covers all but its lower edge.
      if (o.ghost) {
        pass.fill_round(out.card.translated(0, s(2)), s(6), p.shadow[0].color);
      }
      if (background.isValid()) pass.fill_round(out.card, s(6), background);
    }
    // The keyboard's place: a ring in the accent colour inside the card's edge.
    if (o.focused && !o.checked && !o.ghost) {
      // A pen of 2 on a rectangle drawn in by 1 covers exactly the outer 2 pixels of the card and
      // spills nothing past its edge.
      painter->setPen(QPen(p.primary, 2));
      painter->setBrush(Qt::NoBrush);
      const float radius = m.seamless ? 0 : s(6);
      painter->drawRoundedRect(out.card.adjusted(1, 1, -1, -1), radius, radius);
    }
    // What overflows the card is cut at its edges. A rectangle clips as
    // the rounded outline would: the content keeps a padding from the side
    // edges that is wider than the corners' radius, so nothing reaches into
    // the corners; and text and images draw much faster inside a rectangle
    // than inside a path.
    painter->save();
    // Intersecting keeps a clip the caller may have set for a partly visible row. The state saved
    // just before comes back after the chips, ahead of the floating strip.
    painter->setClipRect(out.card, Qt::IntersectClip);
  }

  // The source block.
  auto source_block = [&](const QRectF& box) {
    if (!painter) return;
    const QRectF icon_box(box.center().x() - icon_size / 2, box.center().y() - icon_size / 2,
                          icon_size, icon_size);
    const int px = std::max(1, static_cast<int>(std::lround(icon_size)));
    // An icon that was not handed over counts as failed and gives the default icon. One still
    // loading paints nothing, so the default does not flash up before the real icon.
    if (item.source_app_id && item.source_app_icon_path) {
      const ImageState state = o.icon ? o.icon->state : ImageState::Failed;
      if (state == ImageState::Ready) {
        painter->drawImage(icon_box, o.icon->image);
      } else if (state == ImageState::Failed) {
        painter->drawImage(icon_box, default_app_icon(px, context.device_pixel_ratio));
      }
    } else if (item.origin_device_id) {
      const std::string_view path =
          is_wetype_origin(item.origin_device_id->view()) ? "sv-icons/lucide-smartphone.svg"
          : item.platform == Platform::Windows            ? "sv-icons/lucide-monitor.svg"
                                                          : "sv-icons/lucide-laptop.svg";
      pass.icon(path, icon_box, icon_size, p.secondary);
    } else {
      painter->drawImage(icon_box, default_app_icon(px, context.device_pixel_ratio));
    }
    // Drawn last because the hint covers the middle of the icon.
    if (o.key_hint) {
      const ui::KeyHintStyle style = ui::key_hint_style();
      const QRectF hint(box.center().x() - style.size / 2, box.center().y() - style.size / 2,
                        style.size, style.size);
      pass.fill_round(hint, style.radius, style.colors.background);
      painter->setFont(style.font);
      painter->setPen(style.colors.foreground);
      painter->drawText(hint, Qt::AlignCenter, o.key_hint->toUpper());
    }
  };

  // Places the marks so that they end at `right`, centred on `cy`; the pin comes first, and a
  // missing pin leaves no hole.
  auto marks = [&](float right, float cy) {
    float x = right - marks_w;
    if (pinned_mark) {
      pass.icon("sv-icons/ph-push-pin-bold.svg", QRectF(x, cy - s(7), s(14), s(14)), s(14),
                p.primary);
      x += s(14) + s(4);
    }
    if (sensitive_mark) {
      pass.icon("sv-icons/lucide-key-round.svg", QRectF(x, cy - s(7), s(14), s(14)), s(14),
                p.tertiary);
    }
  };

  // Lays the buttons out from `left` and records a hit for each, painter or not, so a measuring
  // pass also yields the clickable areas. The gaps of 2 between buttons belong to no button.
  auto strip = [&](float left, float cy) {
    float x = left;
    for (const ItemAction action : o.actions) {
      const QuickActionLook look = quick_action_look(item, action, o.copy_feedback);
      const QRectF box(x, cy - button / 2, button, button);
      // The pointer is compared with the box in the same row coordinates the layout uses.
      const bool hover = o.pointer && box.contains(*o.pointer);
      QColor color = tone_color(p, look.tone);
      if (hover) {
        // Just the neutral tone darkens under the pointer; a coloured button keeps its meaning and
        // gets the background alone.
        if (look.tone == ActionTone::Secondary) color = p.text;
        pass.fill_round(box, s(4), p.fill_tertiary);
      }
      pass.icon(look.icon, box, s(14), color, look.rotation);
      out.hits.push_back({CardHit::Kind::Action, box, action, 0, std::string(look.element_id),
                          tr(look.tooltip_key).toStdString()});
      x += button + s(2);
    }
  };

  auto checkbox = [&](const QRectF& box) {
    if (!painter || !o.checkbox) return;
    const QRectF square(box.center().x() - s(7), box.center().y() - s(7), s(14), s(14));
    painter->save();
    // Multiplied into the current opacity, so a dragged card stays faded as well: 0.8 becomes
    // 0.36.
    if (o.checkbox_protected) painter->setOpacity(painter->opacity() * 0.45);
    if (*o.checkbox) {
      pass.fill_round(square, s(3), p.primary);
      pass.icon("icons/check.svg", square, s(12), p.white);
    } else {
      painter->setPen(QPen(p.quaternary, 1));
      painter->setBrush(p.bg_container);
      painter->drawRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), s(3), s(3));
    }
    painter->restore();
  };

  // Header line or the side column.
  if (m.header_row) {
    const float cy = inner_y + header_h / 2;
    // `right` is the free edge: the checkbox, then the strip or the marks, each move it left, and
    // the texts fill what remains between `x` and it.
    float right = inner_x + inner_w;
    if (o.checkbox) {
      checkbox(QRectF(right - checkbox_w, inner_y, checkbox_w, header_h));
      right -= checkbox_w + s(6);
    }
    // On the header line the strip takes the place of the marks, so a card with its strip shown
    // has no pin or key sign.
    if (o.strip && !o.actions.empty()) {
      strip(right - strip_w, cy);
      right -= strip_w + s(6);
    } else if (marks_w > 0) {
      marks(right, cy);
      right -= marks_w + s(6);
    }
    float x = inner_x;
    source_block(QRectF(x, inner_y, icon_size, header_h));
    x += icon_size + s(6);
    const TypeLabel label = list_item_type_label(item);
    const QString type = tr(type_label_key(label));
    const std::string time_text = core::presenter::format_list_time(
        core::presenter::local_time(item.created_at), context.now_local);
    const QString time = QStringLiteral("· ") + qs(time_text);
    // Measured ahead of the label and the origin, which are both limited to what this width leaves
    // over, so the time is the last text to be cut.
    const float time_w = pass.text_width(small, time);
    // Compares positions in the enumeration, so the labels shown as chips must stay in one run
    // from Url to Path.
    if (label >= TypeLabel::Url && label <= TypeLabel::Path) {
      const float w = pass.text_width(small, type) + 2 * s(6);
      const ui::ForegroundBackground chip = type_chip_colors(p, label);
      pass.fill_round(QRectF(x, cy - s(8), w, s(16)), s(4), chip.background);
      pass.text(QRectF(x + s(6), cy - s(8), w - 2 * s(6), s(16)), type, small, chip.foreground);
      x += w + s(6);
    } else {
      // With 100 free and a time of 60, the label gets at most 40 and is elided beyond that; the
      // lower bound of 0 covers a header already full.
      const float w = std::min(pass.text_width(small, type), std::max(0.0F, right - x - time_w));
      pass.text(QRectF(x, inner_y, w, header_h), type, small, p.secondary);
      x += w + s(6);
    }
    if (item.origin_device_name) {
      // The device id may be missing although a name is present; an empty id is then tested
      // instead.
      QString origin = tr(is_wetype_origin(item.origin_device_id ? item.origin_device_id->view()
                                                                 : std::string_view())
                              ? "clipboard:origin.fromWeType"
                              : "clipboard:origin.fromDevice");
      origin.replace(QStringLiteral("{{name}}"), qs(item.origin_device_name->view()));
      origin = QStringLiteral("· ") + origin;
      const float w = std::min(pass.text_width(small, origin), std::max(0.0F, right - x - time_w));
      pass.text(QRectF(x, inner_y, w, header_h), origin, small, p.tertiary);
      x += w + s(6);
    }
    // The spare pixel leaves room for rounding, so a time that fits is not elided over a fraction.
    pass.text(QRectF(x, inner_y, std::min(time_w + 1, std::max(0.0F, right - x)), header_h), time,
              small, p.tertiary);
  } else {
    // The icon is centred on the first 20 of the content, level with the first text line however
    // tall the body grows.
    source_block(QRectF(inner_x, inner_y, icon_size, s(20)));
    float right = inner_x + inner_w;
    if (o.checkbox) {
      checkbox(QRectF(right - checkbox_w, inner_y, checkbox_w, s(20)));
      right -= checkbox_w + s(m.header_gap);
    }
    if (marks_w > 0) marks(right, inner_y + s(10));
  }

  // The body.
  const float by = content_y;
  // Reads `lines`, so it may be called just for the kinds that set it: note, link and text.
  auto draw_lines = [&](float x, float w, const QColor& color, bool underline) {
    for (std::size_t i = 0; i < lines->size(); ++i) {
      pass.text(QRectF(x, by + line * static_cast<float>(i), w, line), (*lines)[i], body_font,
                color, underline);
    }
  };
  auto thumbnail = [&](float y) {
    if (!thumb_source) return;
    const QRectF box(content_x, y, std::min(s(thumb_source->width), content_w),
                     s(thumb_source->height));
    // Recorded before the painter is tested, so a measuring pass also reports where the thumbnail
    // will be.
    out.thumbnail = box;
    if (!painter) return;
    // A thumbnail that was not handed over counts as loading, unlike the app icon, so its place is
    // held by the placeholder.
    const ImageState state = o.thumbnail ? o.thumbnail->state : ImageState::Loading;
    if (state == ImageState::Ready) {
      QPainterPath rounded;
      rounded.addRoundedRect(box, s(4), s(4));
      painter->save();
      // The rounded clip is limited to the image by its own save and restore; the outline that
      // follows would otherwise lose its outer edge to it.
      painter->setClipPath(rounded, Qt::IntersectClip);
      painter->drawImage(box, o.thumbnail->image);
      painter->restore();
      painter->setPen(QPen(p.split, 1));
      painter->setBrush(Qt::NoBrush);
      painter->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), s(4), s(4));
    } else if (state == ImageState::Failed) {
      pass.fill_round(box, s(4), p.fill_secondary);
      pass.icon("sv-icons/lucide-image-off.svg", box, std::min(box.height(), qreal(s(16))),
                p.tertiary);
    } else {
      QColor fill = p.fill_secondary;
      if (!context.reduce_motion) {
        // A slow breath between the fill and half of it.
        const float wave = 0.5F + 0.5F * std::cos(context.pulse * 2 * 3.14159265F);
        fill = ui::with_alpha_factor(fill, 0.5F + 0.5F * wave);
      }
      pass.fill_round(box, s(4), fill);
    }
  };
  switch (kind) {
    case Kind::Note:
      pass.icon("sv-icons/lucide-notebook-pen.svg", QRectF(content_x, by + s(3), s(14), s(14)),
                s(14), p.link);
      draw_lines(content_x + note_indent, content_w - note_indent, p.text, false);
      break;
    case Kind::Image:
      thumbnail(by);
      if (item.image_text_match) {
        // Repeats the sum used for the body's height: the thumbnail, if there is one, and a gap of
        // 6.
        const float y = by + s(thumb_source ? thumb_source->height : 0) + s(6);
        pass.icon("sv-icons/lucide-scan-text.svg", QRectF(content_x, y + s(2), s(12), s(12)), s(12),
                  p.secondary);
        const ImageTextMatch& match = *item.image_text_match;
        const QRectF text_box(content_x + s(18), y, content_w - s(18), s(16));
        // The offsets count bytes of the stored text and are checked before it is cut with them. A
        // match that fails the check is still shown, without the highlight.
        if (painter && image_text_match_valid(match)) {
          const QString before = qs(match.text.view().substr(0, match.start));
          const QString hit = qs(match.text.view().substr(match.start, match.end - match.start));
          const float hx = pass.text_width(small, before);
          const float hw = pass.text_width(small, hit);
          const float limit = static_cast<float>(text_box.width());
          if (hx < limit) {
            // Painted before the text, so it lies beneath the letters, and cut at the text's right
            // edge; a hit that begins beyond that edge gets no mark.
            painter->fillRect(QRectF(text_box.x() + hx, text_box.y(), std::min(hw, limit - hx),
                                     text_box.height()),
                              p.gold_3);
          }
        }
        pass.text(text_box, qs(match.text.view()), small, p.secondary);
      }
      break;
    case Kind::FilePreview:
      thumbnail(by);
      break;
    case Kind::Files: {
      float y = by;
      for (std::size_t i = 0; i < file_lines; ++i) {
        const FileLine shown = file_line(entries[i]);
        float x = content_x;
        if (shown.icon) {
          // There may be fewer icons than files, and an icon may still be null; the label keeps
          // its indent in both cases and does not shift when the icon arrives.
          if (painter && i < o.file_icons.size() && !o.file_icons[i].isNull()) {
            painter->drawImage(QRectF(x, y, s(20), s(20)), o.file_icons[i]);
          }
          x += s(20) + s(4);
        }
        pass.text(QRectF(x, y, content_x + content_w - x, line), qs(shown.label), body_font,
                  entries[i].exists ? p.text : p.tertiary, false, shown.struck);
        // The same step of 20 + 4 as in the body's height, which leaves out the gap after the last
        // file.
        y += line + s(4);
      }
      break;
    }
    case Kind::Color: {
      const QRectF sw(content_x, by + s(2), s(16), s(16));
      if (painter) {
        // This kind is chosen just when the swatch was parsed, so reading it here needs no further
        // test.
        QColor fill = QColor::fromHslF(swatch->h, swatch->s, swatch->l, swatch->a);
        painter->setPen(QPen(p.border, 1));
        painter->setBrush(fill);
        painter->drawRoundedRect(sw.adjusted(0.5, 0.5, -0.5, -0.5), s(4), s(4));
      }
      pass.text(QRectF(content_x + s(24), by, content_w - s(24), line),
                qs(expand_tabs(item.color_preview->view())),
                ui::text_size_font(ui::TextSize::Small, true), p.text);
      break;
    }
    case Kind::Link: {
      draw_lines(content_x, content_w, p.link, true);
      // The whole body is the target, not the letters alone, and it is recorded without a painter
      // too.
      out.hits.push_back({CardHit::Kind::Link, out.body, ItemAction::OpenLink, 0, "card-link", {}});
      break;
    }
    case Kind::Text:
      draw_lines(content_x, content_w, p.text, false);
      break;
  }

  // The snippet chips: one line, chips that do not fit are not seen.
  if (!snippets.empty()) {
    const float cy = content_y + body_h + chips_gap;
    float x = content_x;
    const float end = content_x + content_w;
    for (std::size_t i = 0; i < snippets.size(); ++i) {
      const SnippetChip chip =
          snippet_chip(i, snippets[i], context.snippet_colors, o.snippet_handler);
      const QString text = qs(chip.text);
      const float dot = chip.dot ? s(6) + s(6) : 0;
      const float natural = s(8) + dot + pass.text_width(small, text) + s(8);
      const float w = std::min(natural, end - content_x);
      if (x + w > end + 0.5F && x > content_x) break;
      const QRectF box(x, cy, w, s(24));
      // The text's own box leaves out the padding and the dot; it is also the area tested for
      // hovering and clicking, so the dot does not react.
      const QRectF text_box(x + s(8) + dot, cy, std::max(0.0F, w - s(16) - dot), s(24));
      const bool hover = chip.interactive && o.pointer && text_box.contains(*o.pointer);
      pass.fill_round(box, s(5), hover ? p.fill_secondary : p.fill_tertiary);
      if (chip.dot) {
        pass.fill_round(QRectF(x + s(8), cy + s(9), s(6), s(6)), s(3),
                        context.colors->snippet[static_cast<std::size_t>(snippets[i].kind)].second);
      }
      const QColor color = hover ? p.text : chip.actionable ? p.primary : p.secondary;
      pass.text(text_box, text, small, color, chip.actionable);
      if (chip.interactive) {
        // Carries the snippet's index `i`, by which the receiver can tell which one was hit.
        out.hits.push_back({CardHit::Kind::Snippet, text_box, ItemAction::Paste, i, chip.element_id,
                            chip.tooltip, chip.actionable});
      }
      x += w + s(4);
    }
  }

  if (painter) painter->restore();  // the card's clip
  // The strip of a card without the header row floats at its top right.
  if (!m.header_row && o.strip && !o.actions.empty()) {
    // The pill adds 2 of padding and 1 of border on each side, and ends 4 inside the card's right
    // edge: three buttons of 64 in all make it 70 wide and 26 high.
    const QRectF pill(x0 + card_w - s(4) - strip_w - 2 * s(2) - 2, y0 + s(4),
                      strip_w + 2 * s(2) + 2, button + 2 * s(2) + 2);
    if (painter) {
      pass.fill_round(pill.translated(0, s(1)), s(5), p.shadow[0].color);
      painter->setPen(QPen(p.border, 1));
      painter->setBrush(p.bg_elevated);
      painter->drawRoundedRect(pill.adjusted(0.5, 0.5, -0.5, -0.5), s(5), s(5));
    }
    // Starts 3 inside the pill, past border and padding. Its hits are appended after those of the
    // body and chips, which lets the backward search in card_hit_at find the buttons first.
    strip(static_cast<float>(pill.x()) + s(2) + 1, static_cast<float>(pill.center().y()));
  }
  if (painter && o.dragged) painter->setOpacity(1);
  return out;
}

}  // namespace sv::app::clipboard
