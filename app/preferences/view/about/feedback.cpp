/*
 * Lets a person describe a problem, look through the collected report and send it, or save it to a
 * file when sending fails. open_report_problem copies the settings and hook states, starts the
 * collection on the core's runtime and opens the dialog at once; the result arrives through a
 * OneShot and moves the dialog from loading to ready or failed. Accepting copies the report and
 * texts into a shared FeedbackSubmission, which then passes from the send task to the result and
 * on to the save task. Windows and dialogs are held by QPointer across these steps, because they
 * may close in between.
 */
#include "app/preferences/view/about/feedback.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <utility>

#include "app/bridge/ui_task.h"
#include "app/clipboard/model/display_helpers.h"
#include "app/clipboard/view/panel_pin.h"
#include "app/i18n/i18n.h"
#include "app/preferences/view/data/export_parts.h"
#include "app/preferences/view/controls/dialog_bodies.h"
#include "app/preferences/view/preferences_view.h"
#include "app/preferences/view/controls/rows.h"
#include "app/preferences/view/view_text.h"
#include "core/clipboard/app_id.h"
#include "core/json/record.h"
#include "core/root/core_root.h"
#include "core/text/utf8.h"
#include "os/keyboard.h"
#include "ui/dialog.h"
#include "ui/hash_mix.h"
#include "ui/icon.h"
#include "ui/overlay.h"
#include "ui/scrollbar.h"
#include "ui/text_area.h"
#include "ui/text_input.h"
#include "ui/theme.h"
#include "updater/config.h"
#include "updater/feedback/errors.h"

namespace sv::app::preferences::view::feedback {
namespace {

using Json = nlohmann::ordered_json;
using SendOutcome = tl::expected<std::string, FeedbackErrorKind>;
using SaveOutcome = tl::expected<void, FeedbackErrorKind>;

// The preview's most rows before it scrolls.
constexpr int kPreviewMostRows = 10;
// Stands on both sides of a preview line, so content_width_ counts it twice.
constexpr float kSmallPadding = 0.5F;

// Adds the common prefix: "title" becomes "preferences:feedback.title".
QString feedback_text(std::string_view name) {
  return tr_key(std::string("preferences:feedback.") + std::string(name));
}

// `registered` has three values. It is null when there is no report or the shortcut is blank, and
// otherwise the opposite of `failed`. An accelerator of two spaces gives null even with a report,
// because nothing was there to register.
Json hotkey_entry(const std::string& accelerator, bool has_report, bool failed) {
  Json registered = nullptr;
  if (has_report && !core::text::trim_unicode_whitespace(accelerator).empty()) {
    registered = !failed;
  }
  return {{"accelerator", accelerator}, {"registered", std::move(registered)}};
}

// Keyed toasts share one id, so "sent" or "sendFailed" takes the place of "sending"; toasts
// without a key stand on their own. A null window is accepted and shows nothing, which lets
// callers pass a QPointer whose window has closed.
void show_feedback_toast(const QWidget* window, ui::ToastKind kind, const QString& text,
                         std::optional<std::chrono::seconds> duration = std::nullopt,
                         bool keyed = false) {
  if (window == nullptr) return;
  ui::Toast toast(kind, text);
  if (duration) toast.duration = *duration;
  if (keyed) toast.key = qs(kFeedbackToastId);
  ui::overlays(std::move(toast), window);
}

// The copies an accepted Send hands on.
FeedbackSubmission submission_of(const FeedbackDialog& dialog, const PreparedFeedback& prepared) {
  // Spaces around the email are dropped, while the description is kept exactly as typed.
  const std::string email = dialog.email()->text().toStdString();
  return {.report = prepared.report,
          .description = dialog.description()->toPlainText().toStdString(),
          .email = std::string(core::text::trim_unicode_whitespace(email))};
}

// The inset box the preview sits in, under its row: a rounded border in
// the card, the preview inside it.
class PreviewFrame final : public QWidget {
 public:
  explicit PreviewFrame(FeedbackPreview* preview, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("feedback-preview-frame"));
    auto* inset = new QVBoxLayout(this);
    inset->setContentsMargins(px(0.75F), 0, px(0.75F), px(0.5F));
    inner_ = new QWidget(this);
    auto* border = new QVBoxLayout(inner_);
    // Leaves one pixel free around the preview, so that the line drawn by paintEvent is not
    // covered by it.
    border->setContentsMargins(1, 1, 1, 1);
    // Adding it to this layout makes the preview a child of inner_, so it is deleted together with
    // the frame.
    border->addWidget(preview);
    inset->addWidget(inner_);
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ui::Palette& palette = ui::theme_palette();
    painter.setPen(QPen(palette.border_secondary, 1));
    painter.setBrush(palette.bg_container);
    const qreal radius = ui::corner_radius();
    // A pen one pixel wide is centred on its path. Moving the path in by half a pixel puts the
    // line on whole pixels: a box starting at 12 is drawn along 12.5 and fills the pixel from 12
    // to 13.
    painter.drawRoundedRect(QRectF(inner_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), radius,
                            radius);
  }

 private:
  QWidget* inner_;
};

}  // namespace

// ---- the status objects

Json feedback_hotkeys_object(const core::settings::Shortcuts& shortcuts,
                             const std::optional<os::HotkeyFailures>& report) {
  // Keeps "not known" apart from "nothing failed". Without a report the registered fields and
  // quickPasteFailed are null; with a report free of failures the list is an empty array.
  const bool has = report.has_value();
  const os::HotkeyFailures failures = report.value_or(os::HotkeyFailures{});
  Json quick_paste_failed = nullptr;
  if (has) {
    quick_paste_failed = Json::array();
    for (const auto& chord : failures.quick_paste_failed) {
      quick_paste_failed.push_back(os::hotkey_display(chord));
    }
  }
  return {
      {"openClipboard", hotkey_entry(shortcuts.open_clipboard, has, failures.panel_failed)},
      {"openPreference", hotkey_entry(shortcuts.open_preference, has, failures.preference_failed)},
      {"pastePlain", hotkey_entry(shortcuts.paste_plain, has, failures.plain_paste_failed)},
      {"quickPasteFailed", std::move(quick_paste_failed)},
  };
}

// Only the number of paused applications goes into the object, not their ids. `paused` is false
// both when the hooks say so and when their state is unknown.
Json feedback_triggers_object(const core::settings::Shortcuts& shortcuts,
                              const std::optional<TriggerHookStates>& states) {
  std::set<std::string> apps;
  for (const std::string& id : shortcuts.pause_app_ids) {
    // The set holds normalized ids, so two spellings that normalize to the same id count as one
    // application.
    apps.insert(core::clipboard::normalize_app_id(id));
  }
  return {
      {"pauseInFullscreen", shortcuts.pause_in_fullscreen},
      {"pauseAppCount", apps.size()},
      {"paused", states && states->paused},
      {"winV", shortcuts.win_v},
      {"doubleTap", std::string(core::json::enum_name(shortcuts.double_tap.key))},
  };
}

// Pairs what the settings and the panel call for with what is really running, so that a hook that
// should run but does not stands out. With the mouse trigger disabled, the mouse hook is still
// expected while the panel is shown.
Json feedback_hooks_object(const core::settings::Shortcuts& shortcuts,
                           const std::optional<TriggerHookStates>& states) {
  // Unknown states fall back to a default-constructed value here, unlike in the hotkeys object,
  // where a missing report is written as null.
  const TriggerHookStates now = states.value_or(TriggerHookStates{});
  const bool mouse_trigger = shortcuts.mouse_trigger != core::settings::MouseTrigger::Disabled;
  const auto hook = [](bool expected, bool running) {
    return Json{{"expected", expected}, {"running", running}};
  };
  return {
      {"keyboardTrigger", hook(os::trigger_hook_wanted(shortcuts), now.keyboard_trigger_running)},
      {"panelKeyboard", hook(now.panel_shown, now.panel_keyboard_installed)},
      {"mouse", hook(now.panel_shown || mouse_trigger, now.mouse_running)},
  };
}

// ---- the preview

PreviewLines split_preview_lines(std::string_view text) {
  // Stores offsets into `text` instead of copies, so the result is useful only together with the
  // same text. "ab\r\n\nxyz" gives {0,2}, {4,4} and {5,8}, with widest 2. An empty text gives one
  // empty line, and a final newline adds an empty last line.
  PreviewLines split;
  // One line more than there are newlines, so the vector does not grow inside the loop.
  split.lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::size_t begin = 0;
  std::size_t longest = 0;
  while (true) {
    const std::size_t found = text.find('\n', begin);
    const std::size_t stop = found == std::string_view::npos ? text.size() : found;
    std::size_t end = stop;
    while (end > begin && text[end - 1] == '\r') --end;
    // Length is counted in bytes. With >= the later of two equally long lines wins, and the first
    // line sets widest even when it is empty, since 0 >= 0.
    if (end - begin >= longest) {
      longest = end - begin;
      split.widest = split.lines.size();
    }
    split.lines.push_back({begin, end});
    // Checked after the line is stored, so that text behind the last newline is not lost.
    if (found == std::string_view::npos) break;
    begin = found + 1;
  }
  return split;
}

FeedbackPreview::FeedbackPreview(QWidget* parent)
    : ui::VariableList(QStringLiteral("feedback-preview"), parent) {
  setHorizontalScrollBar(
      new ui::ListScrollbar(QStringLiteral("feedback-preview-hscroll"), this, Qt::Horizontal));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Where the two bars meet shows the frame's background.
  setCornerWidget(new QWidget(this));
  // The fixed vertical policy makes the height follow sizeHint exactly. This is why changes to the
  // text or the font have to call updateGeometry.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The frame around it fills the background, rounded corners and all.
  viewport()->setAutoFillBackground(false);
  apply_look();
  // A new theme can change the font as well as the colours, so sizes are measured again before the
  // rows painted in the old look are dropped.
  connect(&ui::ThemeNotifier::instance(), &ui::ThemeNotifier::applied, this, [this] {
    apply_look();
    forget_painted_rows();
    viewport()->update();
  });
}

// Works out everything that depends on the font. The row height has to come first, because the
// list's estimate and its remeasuring use it. The content width is that of the widest line plus
// the padding on both sides, and it later sets the horizontal scroll range.
void FeedbackPreview::apply_look() {
  font_ = ui::text_size_font(ui::TextSize::XSmall, true);
  row_height_ = static_cast<int>(std::lround(ui::rems(ui::line_height_rems(ui::TextSize::XSmall))));
  padding_ = px(kSmallPadding);
  list_state().set_estimate(static_cast<float>(row_height_));
  list_state().remeasure(0, line_count());
  // The constructor calls this before any text is set; lines_.widest has no line to point to then.
  if (!lines_.lines.empty()) {
    const PreviewLine& widest = lines_.lines[lines_.widest];
    content_width_ = QFontMetrics(font_).horizontalAdvance(
                         qs(text_.substr(widest.begin, widest.end - widest.begin))) +
                     2 * padding_;
  }
  updateGeometry();
}

// `lines` must have been split from this same `text`, since its offsets are applied to it. Both
// are stored before apply_look, which measures the widest line, and the list is reset first so
// that it has the new number of rows when it is remeasured.
void FeedbackPreview::set_text(std::string_view text, PreviewLines lines) {
  text_ = text;
  lines_ = std::move(lines);
  list_state().reset(lines_.lines.size());
  // A newly opened attachment starts at its left edge, wherever the last one was scrolled to.
  horizontalScrollBar()->setValue(0);
  apply_look();
  forget_painted_rows();
  viewport()->update();
}

// A row past the end gives an empty string, while an empty line inside the text gives a single
// space.
QString FeedbackPreview::line_text(std::size_t row) const {
  if (row >= lines_.lines.size()) return {};
  const PreviewLine& line = lines_.lines[row];
  if (line.begin == line.end) return QStringLiteral(" ");
  return qs(text_.substr(line.begin, line.end - line.begin));
}

// Shows between one row and kPreviewMostRows: no lines give 1 row, 3 lines give 3, and 25 lines
// give 10 with the rest reached by scrolling. Room for the horizontal bar is added whether or not
// it is showing, so its appearance does not cover the last row.
QSize FeedbackPreview::sizeHint() const {
  const int rows = static_cast<int>(std::min<std::size_t>(line_count(), kPreviewMostRows));
  const int bar = horizontalScrollBar()->sizeHint().height();
  return {px(12.0F), std::max(1, rows) * row_height_ + 2 * px(0.25F) + bar};
}

// Sets the horizontal range from the width left after layout. Content of 900 pixels in a viewport
// of 600 can scroll from 0 to 300. Content that fits gives the range 0 to 0, and the bar then
// hides under its as-needed policy.
void FeedbackPreview::after_layout() {
  QScrollBar* bar = horizontalScrollBar();
  bar->setPageStep(viewport()->width());
  bar->setSingleStep(QFontMetrics(font_).averageCharWidth() * 4);
  bar->setRange(0, std::max(0, content_width_ - viewport()->width()));
}

// Lines are not wrapped, so the height depends neither on the row nor on the width.
float FeedbackPreview::measure_row(std::size_t /*row*/, float /*width*/) {
  return static_cast<float>(row_height_);
}

void FeedbackPreview::paint_row(QPainter& painter, std::size_t row, const QRectF& bounds) {
  painter.setFont(font_);
  painter.setPen(ui::theme_palette().text);
  // Scrolling right moves the text left: with a padding of 8 and a scroll value of 100 the line
  // starts at -92. The rectangle below is at least content_width_ wide, so that the end of the
  // widest line fits in it.
  const qreal left = padding_ - horizontalScrollBar()->value();
  painter.drawText(
      QRectF(left, bounds.top(), std::max<qreal>(content_width_, bounds.width()), bounds.height()),
      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line_text(row));
}

// Mixes in the two things paint_row depends on besides the row itself: the horizontal offset and
// the text colour. A change in either gives another fingerprint.
std::uint64_t FeedbackPreview::frame_fingerprint() {
  std::uint64_t seed = 0;
  ui::hash_mix(seed, static_cast<std::uint64_t>(horizontalScrollBar()->value()));
  ui::hash_mix(seed, ui::theme_palette().text.rgba());
  return seed;
}

// paint_row applies the horizontal offset itself, so a sideways move needs the whole viewport
// painted again. The base class still receives both distances.
void FeedbackPreview::scrollContentsBy(int dx, int dy) {
  if (dx != 0) viewport()->update();
  ui::VariableList::scrollContentsBy(dx, dy);
}

// ---- the rows and the dialog

FeedbackAttachmentRow::FeedbackAttachmentRow(std::size_t index, const PreviewEntry& entry,
                                             FeedbackDialog& dialog)
    : index_(index),
      dialog_(dialog),
      icon_(new ui::Icon(ui::IconSource::named(ui::IconName::ChevronDown), this)),
      name_(new QLabel(qs(entry.name), this)),
      size_(new QLabel(
          qs(clipboard::format_byte_size(static_cast<std::int64_t>(entry.content.size()))), this)) {
  setObjectName(QStringLiteral("feedback-attachment-%1").arg(index));
  setAccessibleName(qs(entry.name));
  // Reachable with Tab but not focused by a click, so clicking a row does not take the focus out
  // of the text fields.
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(px(0.75F), px(0.5F), px(0.75F), px(0.5F));
  line->setSpacing(px(0.5F));
  icon_->set_size_rems(0.875F);
  // Plain text keeps a name with angle brackets from being read as markup.
  name_->setTextFormat(Qt::PlainText);
  size_->setTextFormat(Qt::PlainText);
  name_->setFont(ui::text_size_font(ui::TextSize::Small));
  size_->setFont(ui::text_size_font(ui::TextSize::Small));
  line->addWidget(icon_);
  // The stretch gives the name all the free width and pushes the size to the right edge.
  line->addWidget(name_, 1);
  line->addWidget(size_);
  // Also sets the arrow and the colours for the first time.
  set_expanded(false);
}

// Changes only how the row looks. Which row is open is decided by
// FeedbackDialog::feedback_attachment_toggle, which calls this and keeps the preview in step.
void FeedbackAttachmentRow::set_expanded(bool expanded) {
  expanded_ = expanded;
  // Upright when open, pointing right when closed.
  icon_->set_rotation(expanded ? std::nullopt
                               : std::optional<float>(-std::numbers::pi_v<float> / 2));
  const ui::Palette& palette = ui::theme_palette();
  icon_->set_color(palette.secondary);
  set_color(name_, QPalette::WindowText, palette.text);
  set_color(size_, QPalette::WindowText, palette.secondary);
  update();
}

QString FeedbackAttachmentRow::size_text() const { return size_->text(); }
QString FeedbackAttachmentRow::name_text() const { return name_->text(); }

// Acts on release and only inside the row, so a press can be taken back by dragging off the row
// before letting go.
void FeedbackAttachmentRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    dialog_.feedback_attachment_toggle(index_);
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

// Gives the keyboard the same toggle as the mouse. Returning without the base class leaves the key
// accepted, so Return opens the row and does not travel on to the parent widgets.
void FeedbackAttachmentRow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
      event->key() == Qt::Key_Enter) {
    dialog_.feedback_attachment_toggle(index_);
    return;
  }
  QWidget::keyPressEvent(event);
}

void FeedbackAttachmentRow::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const ui::Palette& palette = ui::theme_palette();
  // The dividing line belongs to the lower of two rows, so the first row has none.
  if (index_ > 0) painter.fillRect(QRect(0, 0, width(), 1), palette.border_secondary);
  if (hasFocus()) {
    painter.setPen(QPen(palette.primary, 1));
    // drawRect covers one pixel more than the rectangle's size, hence -2 on the far sides. A row
    // 100 pixels wide gets its focus ring from column 1 to column 98, one pixel in from either
    // edge.
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
  }
}

FeedbackDialog::FeedbackDialog(QWidget* parent)
    : QWidget(parent),
      description_(new ui::TextArea(QStringLiteral("feedback-description"), this)),
      email_(new ui::TextInput(QStringLiteral("feedback-email"), this)),
      card_host_(new QWidget(this)) {
  setObjectName(QStringLiteral("feedback-dialog"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(px(0.75F));

  description_->setPlaceholderText(feedback_text("descriptionPlaceholder"));
  description_->setAccessibleName(feedback_text("description"));
  description_->set_line_range(4, 8);
  email_->set_placeholder(feedback_text("emailPlaceholder"));
  email_->setAccessibleName(feedback_text("email"));
  card_host_->setObjectName(QStringLiteral("feedback-attachments"));
  auto* host_column = new QVBoxLayout(card_host_);
  host_column->setContentsMargins(0, 0, 0, 0);

  // Builds one labelled block and keeps its label in labels_, so that apply_look can colour it
  // again after a theme change. The buddy ties the label to its control, and `after` is an
  // optional widget below that control.
  const auto field = [&](std::string_view label_key, QWidget* control, QWidget* after = nullptr) {
    auto* block = new QVBoxLayout;
    block->setSpacing(px(0.375F));
    auto* label = new QLabel(feedback_text(label_key), this);
    label->setFont(ui::text_size_font(ui::TextSize::Small));
    label->setBuddy(control);
    labels_.push_back(label);
    block->addWidget(label);
    block->addWidget(control);
    if (after != nullptr) block->addWidget(after);
    column->addLayout(block);
  };
  note_ = new QLabel(feedback_text("noClipboard"), this);
  note_->setObjectName(QStringLiteral("feedback-no-clipboard"));
  note_->setFont(ui::text_size_font(ui::TextSize::Small));
  note_->setWordWrap(true);
  field("description", description_);
  field("email", email_);
  field("attachments", card_host_, note_);

  // Comes after the fields because the card goes into the layout of card_host_, and apply_look
  // colours labels_ and note_, which have to exist by then.
  render_card();
  apply_look();
  // The card takes its colours when it is made, so a new theme means building it again.
  // render_card opens the attachment that was open before.
  connect(&ui::ThemeNotifier::instance(), &ui::ThemeNotifier::applied, this, [this] {
    apply_look();
    render_card();
  });
}

void FeedbackDialog::apply_look() {
  const ui::Palette& palette = ui::theme_palette();
  for (QLabel* label : labels_) set_color(label, QPalette::WindowText, palette.secondary);
  set_color(note_, QPalette::WindowText, palette.secondary);
}

// Takes one result. Once the state has left loading, a later call changes nothing, so a finished
// report cannot be replaced under an open preview. The error is stored as a FeedbackErrorKind,
// which selects the failed state.
void FeedbackDialog::set_preparation(PreparationResult result) {
  if (!std::holds_alternative<FeedbackLoading>(state_)) return;
  if (result) {
    state_ = std::move(*result);
  } else {
    state_ = result.error();
  }
  render_card();
}

// The card follows the state; the rows are made once the report is ready.
void FeedbackDialog::render_card() {
  QLayout* host = card_host_->layout();
  // Deleting the card deletes the status text, the rows, the preview and its frame, which are its
  // children. The pointers to them are cleared together with it, so that none is left dangling.
  if (card_ != nullptr) {
    host->removeWidget(card_);
    delete card_;
    card_ = nullptr;
    status_text_ = nullptr;
    rows_.clear();
    preview_ = nullptr;
    preview_frame_ = nullptr;
  }
  const ui::Palette& palette = ui::theme_palette();
  if (std::holds_alternative<FeedbackLoading>(state_)) {
    // The loading and failed states share the same kind of card and differ in text and colour.
    card_ = feedback_status_card(feedback_text("loading"), palette.secondary, &status_text_);
  } else if (const auto* kind = std::get_if<FeedbackErrorKind>(&state_)) {
    card_ = feedback_status_card(qs(feedback_error_text(*kind)), palette.error, &status_text_);
  } else {
    const auto& prepared = std::get<PreparedFeedback>(state_);
    InfoCard* card = info_card();
    card->column()->setContentsMargins(0, px(0.25F), 0, px(0.25F));
    card->column()->setSpacing(0);
    // Rows are added in preview order, so rows_[i], prepared.preview[i] and the row's place in the
    // column stay the same number. The toggle relies on that.
    for (std::size_t i = 0; i < prepared.preview.size(); ++i) {
      auto* row = new FeedbackAttachmentRow(i, prepared.preview[i], *this);
      rows_.push_back(row);
      card->column()->addWidget(row);
    }
    preview_ = new FeedbackPreview;
    preview_frame_ = new PreviewFrame(preview_, card);
    preview_frame_->hide();
    card->column()->addWidget(preview_frame_);
    card_ = card;
    // The remembered index has to be cleared before the toggle, which would otherwise take the
    // call as a request to close. With attachment 2 open during a theme change, the exchange
    // yields 2, empties preview_index_, and toggling 2 opens it on the new rows.
    const std::optional<std::size_t> open = std::exchange(preview_index_, std::nullopt);
    if (open) feedback_attachment_toggle(*open);
  }
  card_->setParent(card_host_);
  host->addWidget(card_);
  // A child added to a parent that is already visible stays hidden until it is shown.
  card_->show();
  updateGeometry();
}

// At most one attachment is open. Toggling the open one closes it, and toggling another closes the
// first and moves the single preview under the new row. Without a prepared report, or with an
// index out of range, nothing changes.
void FeedbackDialog::feedback_attachment_toggle(std::size_t index) {
  // An empty optional is not equal to any index, so with nothing open this falls through to
  // opening.
  if (preview_index_ == index) {
    preview_index_.reset();
    rows_[index]->set_expanded(false);
    preview_frame_->hide();
    updateGeometry();
    return;
  }
  const auto* prepared = std::get_if<PreparedFeedback>(&state_);
  if (prepared == nullptr || index >= prepared->preview.size()) return;
  if (preview_index_) rows_[*preview_index_]->set_expanded(false);
  preview_index_ = index;
  rows_[index]->set_expanded(true);
  const std::string& text = prepared->preview[index].content;
  preview_->setAccessibleName(qs(prepared->preview[index].name));
  preview_->set_text(text, split_preview_lines(text));
  // Directly under its row.
  auto* column = static_cast<QVBoxLayout*>(preview_frame_->parentWidget()->layout());
  // Taking the frame out first leaves only the rows in the column, so index + 1 is the place right
  // after the row. For row 1 of three the frame lands at position 2, ahead of the last row.
  column->removeWidget(preview_frame_);
  column->insertWidget(static_cast<int>(index) + 1, preview_frame_);
  preview_frame_->show();
  updateGeometry();
}

// ---- texts, checks and flow

std::string feedback_error_text(FeedbackErrorKind kind) {
  // The error's name is the last part of the key, so a new error kind also needs a text under
  // "preferences:feedback.errors.".
  return i18n::i18n_text(std::string("preferences:feedback.errors.") +
                         std::string(sv::updater::feedback::feedback_error_name(kind)));
}

// Returns a card that has yet to be placed in a layout. `label` may be null; otherwise it receives
// the text line, which belongs to the card and goes away with it.
InfoCard* feedback_status_card(const QString& text, const QColor& color, QLabel** label) {
  InfoCard* card = info_card();
  card->setObjectName(QStringLiteral("feedback-status"));
  card->column()->setContentsMargins(px(0.75F), px(0.5F), px(0.75F), px(0.5F));
  auto* line = new QLabel(text, card);
  line->setObjectName(QStringLiteral("feedback-status-text"));
  line->setTextFormat(Qt::PlainText);
  line->setWordWrap(true);
  line->setFont(ui::text_size_font(ui::TextSize::Small));
  set_color(line, QPalette::WindowText, color);
  card->column()->addWidget(line);
  if (label != nullptr) *label = line;
  return card;
}

// Decides whether Send may close the dialog. The typed texts are checked first, then a failed
// collection, then one still running, so the person hears first about what they can correct.
// `submission` is filled only when this returns true and is left alone on a refusal.
bool feedback_send_check(FeedbackDialog& dialog, QWidget& window,
                         std::optional<FeedbackSubmission>& submission) {
  const std::string description = dialog.description()->toPlainText().toStdString();
  const std::string email = dialog.email()->text().toStdString();
  QString refusal;
  if (const auto invalid = sv::updater::feedback::feedback_description_valid(description, email)) {
    refusal = qs(feedback_error_text(*invalid));
  } else if (const auto* failed = std::get_if<FeedbackErrorKind>(&dialog.state())) {
    refusal = qs(feedback_error_text(*failed));
  } else if (std::holds_alternative<FeedbackLoading>(dialog.state())) {
    refusal = feedback_text("notReady");
  } else {
    // The failed and loading states were ruled out above, so the prepared report is the one left
    // and std::get finds it.
    submission = submission_of(dialog, std::get<PreparedFeedback>(dialog.state()));
    return true;
  }
  // No id: every refused press shows its own toast.
  show_feedback_toast(&window, ui::ToastKind::Error, refusal);
  return false;
}

// Joins the pending preparation to the dialog. An empty result is turned into a Collect failure,
// so that the dialog leaves its loading state even when no report arrives.
void feedback_result_task(FeedbackDialog& dialog, PendingPreparation pending) {
  const QPointer<FeedbackDialog> guarded(&dialog);
  pending.then(&dialog, [guarded](std::optional<PreparationResult> result) {
    if (!guarded) return;
    guarded->set_preparation(result
                                 ? std::move(*result)
                                 : PreparationResult(tl::unexpected(FeedbackErrorKind::Collect)));
  });
}

void open_feedback_dialog(Preferences& view, PendingPreparation pending) {
  QWidget* window = view.window();
  // Made without a parent; it is handed over below as the content of the scrolling body.
  auto* dialog = new FeedbackDialog;
  const QPointer<FeedbackDialog> guarded(dialog);
  feedback_result_task(*dialog, std::move(pending));

  // The slot shared by two callbacks: on_ok fills it while the dialog exists, and
  // feedback_send_task empties it once the answer arrives.
  auto submission = std::make_shared<std::optional<FeedbackSubmission>>();
  ui::DialogRequest request;
  request.title = feedback_text("title");
  request.ok_label = feedback_text("send");
  request.cancel_label = tr_key("common:actions.cancel");
  request.body = std::make_unique<data::ScrollingDialogBody>(dialog);
  const QPointer<QWidget> host(window);
  // The copies are taken here, while the dialog still exists: the frame
  // closes and takes the dialog with it as soon as this accepts.
  request.on_ok = [guarded, host, submission] {
    // Returning false keeps the request from being accepted, as a refused check does.
    if (!guarded || !host) return false;
    return feedback_send_check(*guarded, *host, *submission);
  };
  feedback_send_task(ui::open_dialog(window, std::move(request)), window, submission, view.core());
  // Has to follow open_dialog, since the field is not on screen before that. The person can begin
  // typing while the report is still being collected.
  dialog->description()->setFocus(Qt::OtherFocusReason);
}

// The dialog opens right away in both branches, and the report follows when it is ready.
void open_report_problem(Preferences& view) {
  auto [sender, pending] = ui::OneShot<PreparationResult>::make();
  const std::shared_ptr<core::root::CoreRoot>& core = view.core();
  if (!core) {
    // Without a core nothing can be collected. The failure is sent before the dialog exists, and
    // the dialog picks it up when it attaches to `pending`.
    sender.send(tl::unexpected(FeedbackErrorKind::Collect));
    open_feedback_dialog(view, std::move(pending));
    return;
  }
  core::settings::Settings settings = core::root::settings_snapshot(*core);
  // Read once and used for both the triggers and the hooks, so that the two parts of the report
  // describe the same moment.
  const std::optional<TriggerHookStates> states = preferences_hooks_trigger_states();
  Json hotkeys = feedback_hotkeys_object(settings.shortcuts, preferences_hooks_hotkey_report());
  Json triggers = feedback_triggers_object(settings.shortcuts, states);
  Json hooks = feedback_hooks_object(settings.shortcuts, states);
  app::feedback::FeedbackEnvironment environment;
  // Gathered here, before the work moves to the runtime.
  environment.display_scales = app::feedback::ui_display_scales();

  // Everything is a parameter and nothing is captured. A coroutine keeps its parameters in its own
  // frame, whereas captures live in the lambda object, which is gone while the coroutine may still
  // be suspended.
  auto preparation =
      [](core::settings::Settings s, Json hk, Json tr, Json ho,
         std::shared_ptr<core::root::CoreRoot> root,
         app::feedback::FeedbackEnvironment env) -> asio::awaitable<Result<PreparationResult>> {
    co_return co_await app::feedback::prepare_feedback(
        std::move(s), std::move(hk), std::move(tr), std::move(ho), std::move(root), std::move(env));
  };
  // Shared ownership lets the callback be copied, while the sender itself is only moved.
  auto reply = std::make_shared<ui::OneShot<PreparationResult>::Sender>(std::move(sender));
  // The application receives the result, so that a preparation that ends
  // after the dialog closed is simply dropped by the dialog's receiver.
  bridge::UiTask::start(
      core->runtime, QCoreApplication::instance(),
      preparation(std::move(settings), std::move(hotkeys), std::move(triggers), std::move(hooks),
                  core, std::move(environment)),
      [reply](Result<PreparationResult> prepared) {
        // Two layers of result: the outer one says whether the task ran, the inner one whether the
        // collection worked. A failed task is reported as a Collect error; an inner error passes
        // through with its own kind.
        reply->send(prepared ? std::move(*prepared)
                             : PreparationResult(tl::unexpected(FeedbackErrorKind::Collect)));
      });
  open_feedback_dialog(view, std::move(pending));
}

// Waits for the dialog's answer and then starts the sending. It goes on only if the answer was OK,
// the check filled the submission and the window is still there; cancelling ends here without a
// message.
void feedback_send_task(ui::OneShot<bool>::Receiver answer, QWidget* window,
                        std::shared_ptr<std::optional<FeedbackSubmission>> submission,
                        std::shared_ptr<core::root::CoreRoot> core) {
  const QPointer<QWidget> host(window);
  answer.then(window, [host, submission = std::move(submission),
                       core = std::move(core)](std::optional<bool> ok) {
    if (ok != true || !*submission || !host) return;
    // Moved to an owner of its own, because the report is needed again after the sending, when a
    // failed one is offered as a file.
    auto sent = std::make_shared<FeedbackSubmission>(std::move(**submission));
    // An optional that was moved from still counts as filled, so it has to be emptied explicitly.
    submission->reset();
    // Given 40 seconds so that it stays up during the sending; the toast with the outcome uses the
    // same key.
    show_feedback_toast(host, ui::ToastKind::Info, feedback_text("sending"),
                        std::chrono::seconds(40), true);
    // Goes through the normal failure path, so the person gets the same message and dialog as
    // after a failed sending.
    if (!core) {
      feedback_send_result(host, tl::unexpected(FeedbackErrorKind::Collect), sent, core);
      return;
    }
    // Parameters instead of captures, for the same reason as in open_report_problem.
    auto send = [](core::runtime::RuntimeHandle runtime, sv::updater::UpdaterConfig config,
                   sv::updater::feedback::FeedbackReport report, std::string description,
                   std::string email) -> asio::awaitable<Result<SendOutcome>> {
      co_return co_await app::feedback::send_feedback(std::move(runtime), std::move(config),
                                                      std::move(report), std::move(description),
                                                      std::move(email));
    };
    sv::updater::UpdaterConfig config = sv::updater::load_updater_config();
    // The report and the texts are passed as copies, which leaves `sent` whole for a later save.
    // If the task itself fails, the outcome becomes Unavailable.
    bridge::UiTask::start(
        core->runtime, host.data(),
        send(core->runtime, std::move(config), sent->report, sent->description, sent->email),
        [host, sent, core](Result<SendOutcome> outcome) {
          feedback_send_result(
              host,
              outcome ? *outcome : SendOutcome(tl::unexpected(FeedbackErrorKind::Unavailable)),
              sent, core);
        });
  });
}

// Ends the sending with a toast and a dialog. A success shows the returned code; a failure shows
// the reason and passes the submission on to feedback_save_task. If the window has closed, nothing
// is shown.
void feedback_send_result(QWidget* window, const SendOutcome& sent,
                          std::shared_ptr<FeedbackSubmission> submission,
                          std::shared_ptr<core::root::CoreRoot> core) {
  if (window == nullptr) return;
  if (sent) {
    show_feedback_toast(window, ui::ToastKind::Success, feedback_text("sent"), std::nullopt, true);
    ui::DialogRequest request;
    request.title = feedback_text("sentTitle");
    const std::vector<i18n::TranslationArg> args{{"code", *sent}};
    request.body =
        message_detail_body(qs(i18n::i18n_text_args("preferences:feedback.sentContent", args)));
    // There is nothing to decide here, so the dialog has a single button and its answer is
    // dropped.
    request.show_cancel = false;
    (void)ui::open_dialog(window, std::move(request));
    return;
  }
  show_feedback_toast(window, ui::ToastKind::Error, feedback_text("sendFailed"), std::nullopt,
                      true);
  ui::DialogRequest request;
  request.title = feedback_text("failedTitle");
  const std::vector<i18n::TranslationArg> args{{"reason", feedback_error_text(sent.error())}};
  request.body =
      message_detail_body(qs(i18n::i18n_text_args("preferences:feedback.failedContent", args)));
  // OK is relabelled as saving and Cancel as closing, so a true answer in feedback_save_task means
  // "save".
  request.ok_label = feedback_text("saveAsFile");
  request.cancel_label = feedback_text("close");
  feedback_save_task(ui::open_dialog(window, std::move(request)), window, std::move(submission),
                     std::move(core));
}

QString feedback_save_folder() {
  // Qt returns an empty string when it can't determine the location; the working directory is used
  // then.
  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  return downloads.isEmpty() ? QDir::currentPath() : downloads;
}

// On a true answer it asks for a path and then writes the file on the core's runtime. The shared
// submission is held by the callbacks, so it lasts until the file dialog has been answered,
// however long that takes.
void feedback_save_task(ui::OneShot<bool>::Receiver answer, QWidget* window,
                        std::shared_ptr<FeedbackSubmission> submission,
                        std::shared_ptr<core::root::CoreRoot> core) {
  const QPointer<QWidget> host(window);
  answer.then(window, [host, submission = std::move(submission),
                       core = std::move(core)](std::optional<bool> save) {
    if (save != true || !host) return;
    clipboard::pin_save_file_dialog(
        feedback_save_folder(), qs(kFeedbackFileName), host.data(),
        [host, submission, core](std::optional<std::filesystem::path> path) {
          // No path means the file dialog was cancelled, which is not an error and gets no
          // message.
          if (!path || !host) return;
          // The writing needs the core's runtime. After a sending that failed for want of a core,
          // choosing to save therefore ends in the Save error.
          if (!core) {
            show_feedback_toast(host, ui::ToastKind::Error,
                                qs(feedback_error_text(FeedbackErrorKind::Save)));
            return;
          }
          // Takes its own copies as parameters, so the writing does not depend on the submission
          // or on these callbacks staying alive.
          auto write = [](core::runtime::RuntimeHandle runtime,
                          sv::updater::feedback::FeedbackReport report, std::string description,
                          std::string email,
                          std::filesystem::path target) -> asio::awaitable<Result<SaveOutcome>> {
            co_return co_await app::feedback::save_feedback_file(
                std::move(runtime), std::move(report), std::move(description), std::move(email),
                std::move(target));
          };
          bridge::UiTask::start(
              core->runtime, host.data(),
              write(core->runtime, submission->report, submission->description, submission->email,
                    std::move(*path)),
              [host](Result<SaveOutcome> saved) {
                // Both layers must succeed: the task ran, and the file was written. A failed task
                // has no kind of its own and is shown as Save, while a failed write shows the kind
                // it returned.
                if (saved && *saved) {
                  show_feedback_toast(host, ui::ToastKind::Success, feedback_text("saved"));
                  return;
                }
                const FeedbackErrorKind kind = saved ? saved->error() : FeedbackErrorKind::Save;
                show_feedback_toast(host, ui::ToastKind::Error, qs(feedback_error_text(kind)));
              });
        });
  });
}

}  // namespace sv::app::preferences::view::feedback
