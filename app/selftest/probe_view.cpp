/*
 * Shows a small test panel that reports what reaches it, from keystrokes and text input to clicks,
 * file drops and frame latency, as events in the probe log. Key chords run through the keymap to
 * handlers that send panel commands or paste the newest record; the view's editing state follows
 * the panel's events and not the commands. A press on the drag source is remembered, and enough
 * movement turns it into a drag of the stored payload. Painting and child placement read the same
 * theme sizes, so both have to change together. Free functions translate keystrokes, payload JSON
 * and named widgets for the log and the driver.
 */
#include "app/selftest/probe_view.h"

#include <fmt/format.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <cmath>
#include <nlohmann/json.hpp>
#include <source_location>
#include <utility>

#include "app/probe/probe_log.h"
#include "core/log/log.h"
#include "core/ops/items.h"
#include "core/root/core_root.h"
#include "ui/fonts.h"
#include "ui/icon.h"
#include "ui/text_input.h"
#include "ui/theme.h"

namespace sv::app::selftest {
namespace {

// Everything the view paints with, from the current theme.
struct ProbeViewStyle {
  float padding;        // 1 rem around the content
  float gap;            // 0.75 rem between the blocks
  QFont title_font;     // 1 rem, semibold
  float title_height;   // 1.5 rem
  QFont status_font;    // 0.8125 rem
  float status_height;  // 1.25 rem
  QColor title;
  QColor status;
};

// Built anew for each paint, layout and size hint, so a changed theme or text scale needs no cache
// to be cleared. The values are matched to the fields by position.
ProbeViewStyle probe_view_style() {
  const ui::Palette& palette = ui::theme_palette();
  QFont title = ui::ui_font(ui::rems(1.0F));
  title.setWeight(QFont::DemiBold);
  return {ui::rems(1.0F),
          ui::rems(0.75F),
          title,
          ui::rems(1.5F),
          ui::ui_font(ui::rems(0.8125F)),
          ui::rems(1.25F),
          palette.text,
          palette.secondary};
}

// The drag source's box: a dashed frame with a grip, what it does and what
// it would carry.
struct DragSourceStyle {
  float height;       // 4.5 rem
  float radius;       // the theme's large radius
  float icon;         // 1.25 rem
  float icon_gap;     // 0.5 rem
  QFont label_font;   // 0.875 rem
  QFont detail_font;  // 0.75 rem
  QColor fill;
  QColor border;
  QColor icon_color;
  QColor label;
  QColor detail;
};

// Also an aggregate filled by position: several neighbours share a type, so a swapped pair would
// compile and merely look wrong.
DragSourceStyle drag_source_style() {
  const ui::Palette& palette = ui::theme_palette();
  return {ui::rems(4.5F),
          ui::corner_radius_large(),
          ui::rems(1.25F),
          ui::rems(0.5F),
          ui::ui_font(ui::rems(0.875F)),
          ui::ui_font(ui::rems(0.75F)),
          palette.fill_quaternary,
          palette.quaternary,
          palette.tertiary,
          palette.text,
          palette.tertiary};
}

ui::KeyAction action(const char* name) { return {QString::fromLatin1(name), std::nullopt}; }

// The default argument is evaluated where the function is called, so the logged file and line name
// the branch that failed and not this helper.
void log_failed_paste(const Error& error,
                      std::source_location where = std::source_location::current()) {
  core::log::error(kProbeViewTarget, "{}:{}: paste of the newest record failed: {}",
                   where.file_name(), where.line(), error.full());
}

}  // namespace

// The element "drag-source". The view takes its pointer events, so that a
// press there is also a press on the view.
class ProbeDragSource final : public ui::ThemedWidget {
 public:
  explicit ProbeDragSource(QWidget* parent) : ThemedWidget(parent) {
    setObjectName(QStringLiteral("drag-source"));
    setAccessibleName(QStringLiteral("drag-source"));
    // Qt passes the mouse events on to the parent view, which compares the position with this
    // widget's geometry itself.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  void set_payload_kind(std::string_view kind) {
    detail_ = QStringLiteral("payload: ") +
              QString::fromUtf8(kind.data(), static_cast<qsizetype>(kind.size()));
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const DragSourceStyle style = drag_source_style();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A one-pixel pen is centred on its path. The half-pixel inset keeps the stroke inside: a
    // widget 100 wide gets a path from 0.5 to 99.5 and a stroke from 0 to 100.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(style.border, 1.0, Qt::DashLine));
    painter.setBrush(style.fill);
    painter.drawRoundedRect(box, style.radius, style.radius);

    const QString label = QStringLiteral("Drag from here");
    const QFontMetricsF label_metrics(style.label_font);
    const QFontMetricsF detail_metrics(style.detail_font);
    const qreal text_width =
        std::max(label_metrics.horizontalAdvance(label), detail_metrics.horizontalAdvance(detail_));
    const qreal group = style.icon + style.icon_gap + text_width;
    // Centres icon and text as one group but keeps a gap at the left edge. With icon 20, gap 8 and
    // text 120 the group is 148: a width of 300 gives left 76, while a width of 120 would give -14
    // and is raised to 8.
    const qreal left = std::max<qreal>(style.icon_gap, (width() - group) / 2);
    const int icon_px = static_cast<int>(std::lround(style.icon));
    // Rendered for the screen's pixel ratio, so the icon stays sharp on a scaled display.
    const QPixmap grip =
        ui::icon_pixmap(ui::IconSource::named(ui::IconName::GripVertical).asset_path(), icon_px,
                        style.icon_color, devicePixelRatioF());
    painter.drawPixmap(QPointF(left, (height() - icon_px) / 2.0), grip);

    const qreal text_left = left + style.icon + style.icon_gap;
    const qreal lines = label_metrics.height() + detail_metrics.height();
    const qreal top = (height() - lines) / 2;
    // Leaves one gap free at the right edge too; the detail line is elided to this width.
    const QRectF text_box(text_left, top, width() - text_left - style.icon_gap, lines);
    painter.setFont(style.label_font);
    painter.setPen(style.label);
    painter.drawText(QRectF(text_box.left(), top, text_box.width(), label_metrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
    painter.setFont(style.detail_font);
    painter.setPen(style.detail);
    painter.drawText(QRectF(text_box.left(), top + label_metrics.height(), text_box.width(),
                            detail_metrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     detail_metrics.elidedText(detail_, Qt::ElideRight, text_box.width()));
  }

 private:
  QString detail_ = QStringLiteral("no payload stored");
};

// The chords apply in the probe context, which the view's constructor sets on itself. The action
// names must match those that install_handlers uses, or a chord would find no handler.
void register_probe_bindings(ui::Keymap& keymap) {
  const auto context = ui::parse_key_context(QString::fromLatin1(kProbeContext));
  const std::pair<const char*, const char*> bindings[] = {
      {"secondary-f", probe_action::kEnterEditing},
      {"down", probe_action::kNext},
      {"up", probe_action::kPrevious},
      {"enter", probe_action::kConfirm},
      {"secondary-enter", probe_action::kPastePlain},
      {"escape", probe_action::kDismiss},
  };
  for (const auto& [stroke, name] : bindings) {
    keymap.register_action(QString::fromLatin1(name), {});
    keymap.bind(QString::fromLatin1(stroke), action(name), context);
  }
}

// Prefers the parsed chord and falls back to the raw key event; with neither, or with a key that
// has no text, there is nothing to report. Modifiers come out in a fixed order whatever order they
// were pressed in, so control, shift and f give "ctrl-shift-F".
std::optional<std::string> probe_keystroke_text(const ui::Keystroke& keystroke) {
  bool control = false;
  bool alt = false;
  bool logo = false;
  bool shift = false;
  QString key;
  if (keystroke.chord) {
    control = keystroke.chord->control();
    alt = keystroke.chord->alt();
    logo = keystroke.chord->super();
    shift = keystroke.chord->shift();
    key = QString::fromLatin1(core::settings::key_stroke_name(keystroke.chord->key));
  } else if (keystroke.event != nullptr) {
    const Qt::KeyboardModifiers modifiers = keystroke.event->modifiers();
    control = modifiers.testFlag(Qt::ControlModifier);
    alt = modifiers.testFlag(Qt::AltModifier);
    logo = modifiers.testFlag(Qt::MetaModifier);
    shift = modifiers.testFlag(Qt::ShiftModifier);
    key = keystroke.event->text();
    // Control characters come with keys that carry no text of their own.
    if (!key.isEmpty() && key.front().unicode() < 0x20) key.clear();
  }
  if (key.isEmpty()) return std::nullopt;
  // Counts code points and not UTF-16 units, so a single character outside the basic plane is
  // upper-cased too. Longer key names keep their spelling.
  if (key.toUcs4().size() == 1) key = key.toUpper();
  std::string text;
  if (control) text += "ctrl-";
  if (alt) text += "alt-";
  if (logo) text += "⊞";
  if (shift) text += "shift-";
  return text + key.toStdString();
}

// Logs one event in any case: without a visible match both "rect" and "text" are null, which tells
// the driver that the element is not on screen.
void probe_log_element(std::string_view id) {
  const QString name = QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()));
  std::string rect = "null";
  std::string text = "null";
  for (const QWidget* window : QApplication::topLevelWidgets()) {
    // The break below leaves only the inner loop; the test of the rectangle is what skips the
    // remaining windows after a match.
    if (!window->isVisible() || rect != "null") continue;
    // Searches the descendants at every depth but not the window itself, so a name set on a
    // top-level widget is not found.
    for (const QWidget* widget : window->findChildren<QWidget*>(name)) {
      if (!widget->isVisible()) continue;
      const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
      // Left, top, right and bottom in global coordinates, not a width and height: a widget of 200
      // by 40 at (100, 50) gives [100,50,300,90].
      rect = fmt::format("[{},{},{},{}]", origin.x(), origin.y(), origin.x() + widget->width(),
                         origin.y() + widget->height());
      // What a reader hears: the accessible name, else a label's own text.
      QString words = widget->accessibleName();
      if (const auto* label = qobject_cast<const QLabel*>(widget); words.isEmpty() && label) {
        words = label->text();
      }
      text = probe::probe_json_string(words.toStdString());
      break;
    }
  }
  probe::probe_log_event("element", fmt::format(R"(,"id":{},"rect":{},"text":{})",
                                                probe::probe_json_string(id), rect, text));
}

// Accepts an object with either a list of files or a plain text that may come with HTML and RTF.
// Wrong types are refused with a message and not ignored, so a mistake in the driver's request
// shows up at once.
Result<os::DragOutPayload> drag_payload_from_json(std::string_view text) {
  // The last argument turns exceptions off; malformed text yields a discarded value, which the
  // next line tests.
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) return fail("drag payload is not JSON");
  if (!json.is_object()) return fail("drag payload is not JSON: it must be an object");
  // A missing key and an explicit null both count as absent; any other value that is not a string
  // is an error.
  const auto text_field = [&](const char* name) -> Result<std::optional<std::string>> {
    const auto found = json.find(name);
    if (found == json.end() || found->is_null()) return std::optional<std::string>();
    if (!found->is_string())
      return fail(fmt::format("drag payload is not JSON: `{}` is no text", name));
    return std::optional<std::string>(found->get<std::string>());
  };
  SV_TRY(auto plain, text_field("plain"));
  SV_TRY(auto html, text_field("html"));
  SV_TRY(auto rtf, text_field("rtf"));
  // Files win over text: with both "plain" and "files" given, the texts are checked for their type
  // and then dropped.
  if (const auto files = json.find("files"); files != json.end() && !files->is_null()) {
    if (!files->is_array()) return fail("drag payload is not JSON: `files` is no list of paths");
    os::DragOutFiles paths;
    for (const auto& path : *files) {
      if (!path.is_string()) return fail("drag payload is not JSON: `files` is no list of paths");
      paths.paths.emplace_back(path.get<std::string>());
    }
    return os::DragOutPayload(std::move(paths));
  }
  // HTML or RTF alone is not enough, because the text payload needs its plain form.
  if (!plain) return fail("drag payload needs `plain` or `files`");
  return os::DragOutPayload(os::DragOutText{std::move(*plain), std::move(html), std::move(rtf)});
}

// The input and the drag source have to be created before any signal or resize can reach the view,
// since the layout and the focus changes use both without a check. As the parent, the view deletes
// its drag source.
ProbeView::ProbeView(ProbeViewServices services, QWidget* parent)
    : ThemedWidget(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("probe-view"));
  ui::Keymap::set_key_context(this, QString::fromLatin1(kProbeContext));
  setFocusPolicy(Qt::ClickFocus);
  setAcceptDrops(true);

  input_ = ui::TextInput::search(QStringLiteral("probe-input"), this);
  input_->set_placeholder(QStringLiteral("搜索 / search"));
  // textChanged also fires for changes made by code, not just for typing, so the log shows each
  // new value of the field.
  connect(input_, &QLineEdit::textChanged, this, [](const QString& value) {
    probe::probe_log_event("input", R"(,"value":)" + probe::probe_json_string(value.toStdString()));
  });
  drag_source_ = new ProbeDragSource(this);

  install_handlers();
  // Events are optional. Without them the view still paints and logs, but the editing state no
  // longer follows the panel.
  if (services_.events != nullptr) {
    connect(services_.events, &panel::PanelEvents::panelEvent, this, &ProbeView::on_panel_event);
  }
  // The observer is also told of keystrokes meant for other widgets; on_keystroke sorts those out.
  ui::Keymap::instance().observe_keystrokes(
      this, [this](const ui::Keystroke& keystroke) { on_keystroke(keystroke); });
  // A new theme may change every size.
  connect(&ui::ThemeNotifier::instance(), &ui::ThemeNotifier::applied, this,
          [this] { place_children(); });
}

// Wraps bodies that need no argument, so the action object is dropped. The handlers that concern
// editing only send a command; editing_ changes later, when on_panel_event hears the answer.
void ProbeView::install_handlers() {
  const auto handle = [this](const char* name, std::function<void()> body) {
    ui::Keymap::set_handler(this, QString::fromLatin1(name),
                            [body = std::move(body)](const ui::KeyAction&) { body(); });
  };
  handle(probe_action::kEnterEditing, [] {
    panel::send_panel_command(panel::command::BeginEditing{panel::EditingMode::Keyboard});
  });
  handle(probe_action::kNext, [this] { move_selection(1); });
  handle(probe_action::kPrevious, [this] { move_selection(-1); });
  handle(probe_action::kConfirm, [this] { paste_newest(false); });
  handle(probe_action::kPastePlain, [this] { paste_newest(true); });
  // Works in two stages: while editing, the first press asks to end it, and a press after the
  // panel has confirmed that hides the panel.
  handle(probe_action::kDismiss, [this] {
    if (editing_) {
      panel::send_panel_command(panel::command::EndEditing{});
    } else {
      panel::send_panel_command(
          panel::command::Hide{panel::PanelTrigger::with_instant_now(panel::TriggerSource::Ui)});
    }
  });
}

void ProbeView::set_drag_payload(os::DragOutPayload payload) {
  // The kind has to be read before the payload is moved away in the next line.
  drag_source_->set_payload_kind(os::drag_payload_kind(payload));
  drag_payload_ = std::move(payload);
}

QWidget* ProbeView::drag_source() const { return drag_source_; }

// Keeps only the newest request: a second one before the next paint replaces the first, and a
// single latency is logged. The caller's ticks must come from the same clock as
// panel::ticks_now().
void ProbeView::request_async_frame(std::int64_t requested_ticks) {
  async_frame_requested_ = requested_ticks;
  update();
}

QString ProbeView::status_text() const {
  return QString::fromStdString(fmt::format("{} · selected {} · text scale {}",
                                            editing_ ? "editing" : "list", selected_,
                                            ui::theme_text_scale()));
}

// Adds up the same blocks that place_children stacks, plus the padding below. With a rem of 16
// pixels that is 32 + 24 + 20 + 24 + 72 = 172 plus the input's height, at a width of 360. The sum
// is rounded up so that the last block is not cut off.
QSize ProbeView::sizeHint() const {
  const ProbeViewStyle style = probe_view_style();
  const float height = style.padding * 2 + style.title_height + style.status_height +
                       style.gap * 2 + static_cast<float>(input_->sizeHint().height()) +
                       drag_source_style().height;
  return {static_cast<int>(ui::rems(22.5F)), static_cast<int>(std::ceil(height))};
}

// The one place here that sets editing_, so the status line and the Escape handler go by what the
// panel reported and not by what was asked for.
void ProbeView::on_panel_event(panel::PanelEvent event) {
  switch (event) {
    case panel::PanelEvent::Shown:
      setFocus();
      break;
    case panel::PanelEvent::EditingStarted:
      editing_ = true;
      input_->setFocus();
      break;
    case panel::PanelEvent::EditingEnded:
    // A refusal is handled like an end: the focus returns to the view, where the list chords
    // apply.
    case panel::PanelEvent::EditingRefused:
      editing_ = false;
      setFocus();
      break;
    case panel::PanelEvent::Hidden:
    case panel::PanelEvent::PopupsDismissed:
      break;
  }
  update();
}

// Logs keystrokes aimed at this view or a widget inside it. isAncestorOf is false for the widget
// itself, hence the separate comparison.
void ProbeView::on_keystroke(const ui::Keystroke& keystroke) {
  if (keystroke.receiver == nullptr ||
      (keystroke.receiver != this && !isAncestorOf(keystroke.receiver))) {
    return;
  }
  const auto text = probe_keystroke_text(keystroke);
  if (!text) return;
  // A keystroke that carries no action is logged with a null action, which tells plain typing from
  // a chord that took effect.
  const std::string action =
      keystroke.action ? probe::probe_json_string(keystroke.action->name.toStdString()) : "null";
  probe::probe_log_event("keystroke", fmt::format(R"(,"keystroke":{},"action":{})",
                                                  probe::probe_json_string(*text), action));
}

// A bare counter with no bounds: one step up from 0 gives -1. It shows in the status line and does
// not choose the record that is pasted.
void ProbeView::move_selection(int step) {
  selected_ += step;
  update();
}

// The newest record of the unfiltered history, pasted as the panel would.
void ProbeView::paste_newest(bool plain) {
  if (!services_.core) return;
  core::db::ItemQuery query;
  // One row is enough, as only the front of the page is used.
  query.limit = 1;
  // The paste starts inside the completion callback because the record's id is known only then.
  // Each failure on the way ends the chain with a log entry.
  list_task_ = bridge::UiTask::start(
      services_.core->runtime, this, core::ops::root_list_items_task(services_.core, query),
      [this, plain](Result<core::ops::ListPage> page) {
        if (!page) {
          log_failed_paste(page.error());
          return;
        }
        // An empty history is an ordinary state and is logged as information, not as an error.
        if (page->rows.empty()) {
          core::log::info(kProbeViewTarget, "nothing to paste: the history is empty");
          return;
        }
        if (!services_.host) {
          log_failed_paste(Error("this desktop has no paste road"));
          return;
        }
        const clipboard::SharedText id(page->rows.front().item.id);
        paste_task_ = services_.host->paste_item(id, plain, std::nullopt)
                          .start(this, [](Result<void> pasted) {
                            if (!pasted) log_failed_paste(pasted.error());
                          });
      });
}

void ProbeView::paintEvent(QPaintEvent*) {
  // Takes the stamp and clears it in one step, so ordinary repaints log nothing and a request is
  // measured once.
  if (const auto requested = std::exchange(async_frame_requested_, std::nullopt)) {
    // Computed in floating point, so fractions of a millisecond survive: 25000000 ticks at
    // 1000000000 per second give 25.0.
    const double latency_ms =
        static_cast<double>(panel::ticks_now() - *requested) * 1000.0 / panel::kTicksPerSecond;
    probe::probe_log_event("async_frame", fmt::format(R"(,"latency_ms":{:.1f})", latency_ms));
  }
  const ProbeViewStyle style = probe_view_style();
  QPainter painter(this);
  const qreal inner = width() - 2 * style.padding;
  painter.setFont(style.title_font);
  painter.setPen(style.title);
  painter.drawText(QRectF(style.padding, style.padding, inner, style.title_height),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QStringLiteral("Skelvoran platform probe"));
  painter.setFont(style.status_font);
  painter.setPen(style.status);
  // Shortened with an ellipsis, because the status grows with its numbers and the view may be
  // narrow.
  const QString status =
      QFontMetricsF(style.status_font).elidedText(status_text(), Qt::ElideRight, inner);
  painter.drawText(
      QRectF(style.padding, style.padding + style.title_height, inner, style.status_height),
      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, status);
}

void ProbeView::resizeEvent(QResizeEvent*) { place_children(); }

void ProbeView::place_children() {
  const ProbeViewStyle style = probe_view_style();
  const int left = static_cast<int>(std::lround(style.padding));
  // Cannot go below zero: a width of 20 with a padding of 16 on both sides would otherwise give
  // -12.
  const int inner = std::max(0, width() - 2 * left);
  // Starts below the two painted text lines. With a rem of 16 pixels this is 16 + 24 + 20 + 12 =
  // 72; an input 32 high then puts the drag source at 72 + 32 + 12 = 116.
  int top = static_cast<int>(
      std::lround(style.padding + style.title_height + style.status_height + style.gap));
  const int input_height = input_->sizeHint().height();
  input_->setGeometry(left, top, inner, input_height);
  top += input_height + static_cast<int>(std::lround(style.gap));
  drag_source_->setGeometry(left, top, inner,
                            static_cast<int>(std::lround(drag_source_style().height)));
}

// Records two things: the button, which a later release needs to count as a click, and the
// position, kept only for a left press on the drag source, which a later move needs to start a
// drag.
void ProbeView::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button();
  if (event->button() == Qt::LeftButton &&
      drag_source_->geometry().contains(event->position().toPoint())) {
    pending_press_ = event->position().toPoint();
    // A press on the drag source asks for the keyboard, as the list's
    // fields do.
    if (!editing_) {
      panel::send_panel_command(panel::command::BeginEditing{panel::EditingMode::Mouse});
    }
  }
  event->accept();
}

void ProbeView::mouseMoveEvent(QMouseEvent* event) {
  if (!pending_press_ || !event->buttons().testFlag(Qt::LeftButton)) return;
  // Small movements of the hand do not count. With a start distance of 10, a move by (6, 3) sums
  // to 9 and waits, while (6, 4) reaches 10 and starts the drag.
  if ((event->position().toPoint() - *pending_press_).manhattanLength() <
      QApplication::startDragDistance()) {
    return;
  }
  // Cleared before the drag begins, so further moves of the same press cannot start a second one.
  pending_press_.reset();
  start_drag();
}

void ProbeView::start_drag() {
  if (!drag_payload_) {
    core::log::debug(kProbeViewTarget, "no drag payload is stored; nothing to drag");
    return;
  }
  // A copy: a payload stored while the drag runs is for the next one.
  const clipboard::PreparedDrag drag{*drag_payload_, std::nullopt, std::nullopt};
  // A supplied drag function takes the place of the platform's drag-out and receives the same
  // prepared data.
  if (services_.drag) {
    services_.drag(drag, this);
    return;
  }
  // The drag-out logs its own failure.
  static_cast<void>(clipboard::drag_out_run(drag, this));
}

void ProbeView::mouseReleaseEvent(QMouseEvent* event) {
  const Qt::MouseButton button = event->button();
  const QPoint at = event->position().toPoint();
  // Only releases over the view count; the drag-out ends its own press far
  // outside.
  if (rect().contains(at)) {
    if (button == Qt::LeftButton || button == Qt::RightButton) {
      probe::probe_log_detail("mouse_up", button == Qt::LeftButton ? "left" : "right");
    }
    // A click needs its left press on this view as well; a release whose press went elsewhere is
    // logged as "mouse_up" alone.
    if (button == Qt::LeftButton && pressed_ == Qt::LeftButton) {
      probe::probe_log_detail("click", fmt::format("({}, {})", at.x(), at.y()));
    }
  }
  // Reset wherever the release happened, so an old press cannot count towards the next click or
  // drag.
  pressed_ = Qt::NoButton;
  pending_press_.reset();
  event->accept();
}

void ProbeView::dragEnterEvent(QDragEnterEvent* event) {
  // Content without URLs is not accepted, so Qt offers no drop for it.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void ProbeView::dragMoveEvent(QDragMoveEvent* event) {
  // Repeats the test made on entry, since Qt also asks for an answer while the pointer moves over
  // the view.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void ProbeView::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty()) return;
  std::string paths;
  for (const QUrl& url : urls) {
    if (!paths.empty()) paths += ", ";
    // Local files appear as plain paths and other URLs in full. Two files give a detail such as "2
    // files: /tmp/a, /tmp/b".
    paths += (url.isLocalFile() ? url.toLocalFile() : url.toString()).toStdString();
  }
  probe::probe_log_detail("file_drop", fmt::format("{} {}: {}", urls.size(),
                                                   urls.size() == 1 ? "file" : "files", paths));
  event->acceptProposedAction();
}

}  // namespace sv::app::selftest
