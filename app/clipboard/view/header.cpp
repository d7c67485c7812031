/*
 * Builds the row above the clipboard lists: a search field with filter chips inside it, a filter
 * button, an update badge and a pin button. Typed text goes through a delay and leaves as
 * searchChanged, while chips, the popup menu and Backspace all edit the one filter state, which
 * redraws the chips and leaves as filtersChanged. Pin clicks are only reported; the pinned look is
 * set from outside. The event filter on the field ties these together, as it sees keys, resizes
 * and presses before the field does.
 */
#include "app/clipboard/view/header.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "app/clipboard/view/panel_view.h"
#include "app/i18n/i18n.h"
#include "app/platform/update_state.h"
#include "core/log/log.h"
#include "ui/button.h"
#include "ui/icon.h"
#include "ui/keymap.h"
#include "ui/popup_menu.h"
#include "ui/text_input.h"
#include "ui/theme.h"
#include "ui/themed_widget.h"
#include "ui/tooltip.h"

namespace sv::app::clipboard {
namespace {

QString tr_text(std::string_view key) { return QString::fromStdString(i18n::i18n_text(key)); }

// The chips and the overflow element share one small rounded look.
struct ChipStyle {
  QFont font;       // 0.75 rem
  float height;     // 1.25 rem
  float padding_x;  // 0.375 rem
  float max_label;  // 6 rem at most: a long application name is elided
  float remove;     // 0.875 rem, the remove button's square
  float radius;     // 0.3125 rem
  QColor fill;
  QColor text;
  QColor remove_icon;
  QColor remove_hover;
};

// Read afresh at each paint and measurement, so a changed palette or text size shows up the next
// time a chip is drawn.
ChipStyle chip_style() {
  const ui::Palette& p = ui::theme_palette();
  return {ui::text_size_font(ui::TextSize::XSmall),
          ui::rems(1.25F),
          ui::rems(0.375F),
          ui::rems(6.0F),
          ui::rems(0.875F),
          ui::rems(0.3125F),
          p.primary_bg,
          p.primary_text,
          p.secondary,
          p.fill};
}

// The small cross of a chip.
class ChipRemove final : public QAbstractButton {
 public:
  explicit ChipRemove(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("clipboard-search-filter-remove"));
    const QString tip = tr_text("clipboard:filter.remove");
    setAccessibleName(tip);
    ui::with_tooltip(this, tip);
    setCursor(Qt::PointingHandCursor);
    // A click on the cross must not take the keyboard focus away from the search field.
    setFocusPolicy(Qt::NoFocus);
    const int side = static_cast<int>(std::lround(chip_style().remove));
    setFixedSize(side, side);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ChipStyle style = chip_style();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(style.remove_hover);
      painter.drawEllipse(rect());
    }
    // The cross fills 70 % of the square: a 14 px button gives 9.8, rounded to 10, drawn 2 px in
    // from each side. The lower bound of 1 avoids asking for an empty pixmap.
    const int icon = std::max(1, static_cast<int>(std::lround(width() * 0.7)));
    const QPixmap pixmap = ui::icon_pixmap(ui::icon_asset_path(ui::IconName::Close), icon,
                                           style.remove_icon, devicePixelRatioF());
    painter.drawPixmap((width() - icon) / 2, (height() - icon) / 2, pixmap);
  }
  // The hover disc depends on underMouse() at paint time, so entering and leaving must each ask
  // for a repaint.
  void enterEvent(QEnterEvent* event) override {
    update();
    QAbstractButton::enterEvent(event);
  }
  void leaveEvent(QEvent* event) override {
    update();
    QAbstractButton::leaveEvent(event);
  }
};

// A filter chip (with its remove button) or the overflow element "+N".
class FilterChipView final : public ui::ThemedWidget {
 public:
  // An empty remove callback makes the plain overflow element: no cross and no tooltip. The
  // accessible name keeps the full label even when the painted one is elided.
  FilterChipView(const QString& id, QString label, float max_label, std::function<void()> remove,
                 QWidget* parent)
      : ui::ThemedWidget(parent), label_(std::move(label)), max_label_(max_label) {
    setObjectName(id);
    setAccessibleName(label_);
    // The layout may not stretch or squeeze the chip, so its width is the one sizeHint() works
    // out.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (remove) {
      // The whole label, which the chip may elide.
      ui::with_tooltip(this, label_);
      remove_ = new ChipRemove(this);
      QObject::connect(remove_, &QAbstractButton::clicked, this, std::move(remove));
    }
  }

  [[nodiscard]] const QString& label() const { return label_; }

  // With a rem of 16 px and a 40 px label, the two paddings give 40 + 12 = 52, and the cross adds
  // 14 - 3 = 11, so the chip is 63 px wide and 20 px high. Rounding the width up keeps the label
  // from being cut.
  QSize sizeHint() const override {
    const ChipStyle style = chip_style();
    float width = static_cast<float>(QFontMetricsF(style.font).horizontalAdvance(shown_label()));
    width += 2 * style.padding_x;
    if (remove_) width += style.remove - style.padding_x / 2;
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::lround(style.height))};
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ChipStyle style = chip_style();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style.fill);
    painter.drawRoundedRect(QRectF(rect()), style.radius, style.radius);
    painter.setPen(style.text);
    painter.setFont(style.font);
    QRectF label_rect(style.padding_x, 0, width() - 2 * style.padding_x, height());
    // The label may run up to the cross, whose position comes from resizeEvent(). In a 63 px chip
    // with a 14 px cross that is x = 63 - 14 - 2 = 47, which leaves 41 px for a 40 px label.
    if (remove_) label_rect.setRight(remove_->x());
    painter.drawText(label_rect, Qt::AlignLeft | Qt::AlignVCenter, shown_label());
  }
  void resizeEvent(QResizeEvent*) override {
    if (!remove_) return;
    const ChipStyle style = chip_style();
    const int x = width() - remove_->width() - static_cast<int>(std::lround(style.padding_x / 4));
    remove_->move(x, (height() - remove_->height()) / 2);
  }

 private:
  // Both sizeHint() and paintEvent() go through here, so the measured text is the painted text.
  [[nodiscard]] QString shown_label() const {
    const ChipStyle style = chip_style();
    return QFontMetricsF(style.font).elidedText(label_, Qt::ElideRight, max_label_);
  }

  QString label_;
  // In pixels and fixed for the life of the chip; a new limit needs a new chip, which is why
  // rebuild_chips() creates them all again.
  float max_label_;
  ChipRemove* remove_ = nullptr;
};

// The button has no text, so the caller must follow up with set_tip() to give it an accessible
// name.
ui::Button* icon_button(const QString& id, ui::IconName icon, QWidget* parent) {
  auto* button = new ui::Button(id, {}, parent);
  button->set_icon(icon);
  button->set_icon_only(true);
  button->set_variant(ui::ButtonVariant::Ghost);
  button->set_size(ui::ButtonSize::Small);
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

// True while a popup menu is open in the application.
bool popup_menu_is_open() { return QApplication::activePopupWidget() != nullptr; }

void set_tip(QWidget* widget, const QString& tip) {
  widget->setAccessibleName(tip);
  ui::with_tooltip(widget, tip);
}

}  // namespace

Header::Header(QWidget* parent) : QWidget(parent), icon_cache_(128) {
  setObjectName(QStringLiteral("clipboard-header"));
  // Its margins around the search field move the panel.
  setProperty(PanelRoot::kCaptionProperty, true);
  ui::Keymap::set_key_context(this, QStringLiteral("ClipboardSearch"));
  auto* row = new QHBoxLayout(this);
  // The field lines up with the row cards below it.
  const float scale = ui::theme_text_scale();
  row->setContentsMargins(static_cast<int>(4 * scale), static_cast<int>(8 * scale),
                          static_cast<int>(4 * scale), static_cast<int>(4 * scale));
  row->setSpacing(static_cast<int>(2 * scale));

  search_input_ = ui::TextInput::search(QStringLiteral("clipboard-search"), this);
  ui::Keymap::set_key_context(search_input_, QStringLiteral("Input"));
  // The filter gets the field's events first and can swallow them by returning true; see
  // eventFilter().
  search_input_->installEventFilter(this);
  // The only item with a stretch factor, so the field takes all the width the buttons leave.
  row->addWidget(search_input_, 1);
  // textEdited fires for the user's edits but not for setText() or clear(), so code that sets the
  // text must start the search itself.
  connect(search_input_, &QLineEdit::textEdited, this, &Header::header_on_search_input);

  filter_button_ =
      icon_button(QStringLiteral("clipboard-search-filter-button"), ui::IconName::ListFilter, this);
  set_tip(filter_button_, tr_text("clipboard:filter.title"));
  filter_button_->set_on_click([this] { open_filter_popup(); });
  row->addWidget(filter_button_);

  update_badge_ = new ui::Button(QStringLiteral("clipboard-header-update"),
                                 tr_text("clipboard:header.updateBadge"), this);
  update_badge_->set_variant(ui::ButtonVariant::Primary);
  update_badge_->set_size(ui::ButtonSize::XSmall);
  update_badge_->setFocusPolicy(Qt::NoFocus);
  update_badge_->set_on_click([] { header_update_click(header_update_click_services()); });
  update_badge_->hide();
  row->addWidget(update_badge_);
  // Without an update state there is nothing to listen to, and the badge stays hidden.
  if (platform::UpdateState* state = platform::update_state_host()) {
    connect(state, &platform::UpdateState::changed, this, &Header::refresh_update_badge);
  }
  // An update may already be known before the signal is connected, so the state is read once here.
  refresh_update_badge();

  pin_button_ =
      icon_button(QStringLiteral("clipboard-header-pin"), ui::IconName::PushPinBold, this);
  // The button does not switch itself; its look and tip change when set_pinned() is called.
  pin_button_->set_on_click([this] { Q_EMIT pinToggled(); });
  row->addWidget(pin_button_);
  set_pinned(false);

  refresh_language();
}

Header::~Header() {
  // The delayed callback uses this object, so it must not run after the destructor.
  if (pending_search_ != 0) ui::DelayScheduler::instance().cancel(pending_search_);
}

bool Header::search_pending() const {
  return pending_search_ != 0 && ui::DelayScheduler::instance().pending(pending_search_);
}

// Each edit cancels the one still waiting: "a" and then "ab" within the delay give a single
// searchChanged with "ab". The log gets the number of code points, not the text, so an emoji
// outside the basic plane counts as one.
void Header::header_on_search_input(const QString& typed) {
  QString trimmed = typed.trimmed();
  core::log::debug(kHeaderTarget, "search input changed ({} chars)", trimmed.toUcs4().size());
  // Only the last edit within the delay reaches the lists.
  ui::DelayScheduler& delays = ui::DelayScheduler::instance();
  if (pending_search_ != 0) delays.cancel(pending_search_);
  pending_search_ = delays.schedule(this, kSearchDelay, [this, trimmed = std::move(trimmed)] {
    // Cleared before the signal, so a slot that calls search_pending() or header_reset() does not
    // meet the id of a search that has already run.
    pending_search_ = 0;
    Q_EMIT searchChanged(trimmed);
  });
}

// setText() does not emit textEdited, so the handler is called by hand. The search still waits for
// the usual delay.
void Header::header_set_search_text(const QString& value) {
  search_input_->setText(value);
  header_on_search_input(value);
}

// Cancelling comes first, or the old text would still be sent after the field is emptied. Neither
// searchChanged nor filtersChanged is emitted, so the caller has to bring the lists in step.
void Header::header_reset() {
  if (pending_search_ != 0) {
    ui::DelayScheduler::instance().cancel(pending_search_);
    pending_search_ = 0;
  }
  filters_ = {};
  search_input_->clear();
  rebuild_chips();
}

void Header::header_focus_search() {
  // Focus set in an inactive window takes effect only once the window is active, so activation is
  // requested along with it.
  search_input_->activateWindow();
  search_input_->setFocus(Qt::OtherFocusReason);
}

void Header::header_remove_chip(const FilterChip& chip) {
  filter_remove_chip(filters_, chip);
  filters_changed();
}

void Header::header_choose_filter(const FilterChoice& choice) {
  filter_choose(filters_, choice);
  filters_changed();
}

// The shared end of every single filter edit. The chips are rebuilt before the signal, so
// listeners find the header already showing the new filters.
void Header::filters_changed() {
  rebuild_chips();
  Q_EMIT filtersChanged(filters_);
}

std::vector<ui::MenuEntry> Header::filter_popup() {
  const qreal ratio = window() ? window()->devicePixelRatioF() : devicePixelRatioF();
  // Icons are requested in device pixels, one rem square: 16 px at a ratio of 1.5 gives 24. The
  // minimum of 1 rules out a zero size.
  const auto side = static_cast<std::uint32_t>(std::max(1L, std::lround(ui::rem_px() * ratio)));
  QPointer<Header> self(this);
  return filter_popup_entries(
      filters_, filter_apps_,
      [this, side](const SourceApp& app) -> std::optional<QImage> {
        const ImageAnswer answer = icon_cache_.get(
            {.path = std::string(app.icon_path->view()), .width = side, .height = side});
        if (answer.state != ImageState::Ready) return std::nullopt;
        return answer.image;
      },
      [self](const FilterChoice& choice) {
        // A choice made after the header is gone does nothing.
        if (self) self->header_choose_filter(choice);
      });
}

void Header::open_filter_popup() {
  // The menu is made anew for each opening, so it reflects the current filters and applications.
  // popup() returns at once, hence the heap object; deleteLater() waits for the event loop, so the
  // chosen action is still delivered after the menu starts to hide.
  auto* menu = new QMenu(filter_button_);
  menu->setObjectName(QStringLiteral("clipboard-search-filter"));
  connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
  ui::popup_menu_build_items(*menu, filter_popup(), std::nullopt, window());
  menu->popup(ui::screen_point(*filter_button_, QPoint(0, filter_button_->height() + 4)));
}

// Read when the popup is next built; a menu already open keeps its entries.
void Header::set_filter_apps(std::vector<SourceApp> apps) { filter_apps_ = std::move(apps); }

void Header::set_pinned(bool pinned) {
  pinned_ = pinned;
  pin_button_->set_selected(pinned);
  // The tip names what a click will do, not the present state: a pinned panel offers to unpin.
  set_tip(pin_button_, tr_text(pinned ? "clipboard:header.unpin" : "clipboard:header.pin"));
}

HeaderUpdateClickServices header_update_click_services() {
  return {.send_panel_command = panel::send_panel_command,
          .show_update_window = platform::update_window_opener()};
}

// The status is checked again at the click, since the update may have gone since the badge was
// drawn; then nothing happens. It is copied before the panel is told to hide, and the window gets
// that copy. An empty show_update_window is allowed and leaves only the hiding, but
// send_panel_command must be set.
void header_update_click(const HeaderUpdateClickServices& services) {
  const platform::UpdateState* state = platform::update_state_host();
  if (state == nullptr) return;
  sv::updater::UpdateStatus status = state->status();
  if (!platform::update_badge_version(status)) return;
  services.send_panel_command(panel::command::Hide{
      panel::PanelTrigger::with_instant_now(panel::TriggerSource::OutsideClick)});
  if (services.show_update_window) services.show_update_window(std::move(status));
}

// Yields the version to announce, not a flag; an empty result means the badge is hidden.
std::optional<std::string> Header::header_update_badge_visible() const {
  const platform::UpdateState* state = platform::update_state_host();
  return state != nullptr ? platform::update_badge_version(state->status()) : std::nullopt;
}

void Header::refresh_update_badge() {
  const std::optional<std::string> version = header_update_badge_visible();
  update_badge_->setVisible(version.has_value());
  if (version) {
    const i18n::TranslationArg args[] = {{"version", *version}};
    set_tip(update_badge_,
            QString::fromStdString(i18n::i18n_text_args("clipboard:header.updateAvailable", args)));
  }
}

// Runs at every paint, so the early return matters: without it each paint would set the
// placeholder again and could cause another paint.
void Header::refresh_language() {
  const core::InterfaceLanguage language = i18n::current_language();
  if (placeholder_language_ == language) return;
  placeholder_language_ = language;
  search_input_->set_placeholder(tr_text("clipboard:header.searchPlaceholder"));
  search_input_->setAccessibleName(search_input_->placeholderText());
}

void Header::paintEvent(QPaintEvent* event) {
  refresh_language();
  QWidget::paintEvent(event);
}

void Header::rebuild_chips() {
  const std::vector<FilterChip> chips = header_filter_chips(filters_);
  const std::size_t shown = std::min(chips.size(), kShownChips);
  const ChipStyle style = chip_style();
  // The chips take at most half of the field, so that typing keeps room;
  // their labels are elided to fit.
  float budget = static_cast<float>(search_input_->width()) / 2;
  if (chips.size() > kShownChips) budget -= ui::rems(2.0F);
  float max_label = style.max_label;
  // Guards the division when no chip is left. With a 16 px rem, a 300 px field and two chips
  // without overflow, the budget is 150, so each label gets 75 - 12 - 14 = 49 px. Labels stay
  // between 40 and 96 px, the lower bound holding even where the share is smaller.
  if (shown > 0) {
    const float per_chip = budget / static_cast<float>(shown) - 2 * style.padding_x - style.remove;
    max_label = std::clamp(per_chip, ui::rems(2.5F), style.max_label);
  }
  std::vector<QWidget*> views;
  QPointer<Header> self(this);
  for (std::size_t i = 0; i < shown; ++i) {
    // Copied, because the click callback outlives the local list of chips.
    const FilterChip chip = chips[i];
    views.push_back(new FilterChipView(
        QStringLiteral("clipboard-search-filter-chip"), filter_chip_label(filters_, chip),
        max_label,
        [self, chip] {
          // Deferred: the chip goes with the rebuild.
          QMetaObject::invokeMethod(
              self.data(),
              [self, chip] {
                if (self) self->header_remove_chip(chip);
              },
              Qt::QueuedConnection);
        },
        nullptr));
  }
  if (chips.size() > kShownChips) {
    views.push_back(new FilterChipView(QStringLiteral("clipboard-search-filter-more"),
                                       QStringLiteral("+%1").arg(chips.size() - kShownChips),
                                       style.max_label, {}, nullptr));
  }
  // Remembered so that eventFilter() rebuilds only when the width differs from the one used here,
  // not when just the height changes.
  chips_width_ = search_input_->width();
  search_input_->set_leading(std::move(views));
}

// Returning true swallows an event; what falls through to the end still reaches the field. A
// changed width queues the rebuild instead of running it, so the chips are not replaced in the
// middle of the field's resize.
bool Header::eventFilter(QObject* watched, QEvent* event) {
  if (watched != search_input_) return QWidget::eventFilter(watched, event);
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Backspace in the empty field takes back the last filter instead.
    if (key->key() == Qt::Key_Backspace && key->modifiers() == Qt::NoModifier &&
        search_input_->text().isEmpty()) {
      const std::vector<FilterChip> chips = header_filter_chips(filters_);
      if (!chips.empty()) {
        // The last filter of the full list goes first, even if it is hidden behind the "+N"
        // element.
        header_remove_chip(chips.back());
        return true;
      }
    }
  } else if (event->type() == QEvent::Resize && search_input_->width() != chips_width_ &&
             !header_filter_chips(filters_).empty()) {
    // The chips' share of the field follows its width.
    QMetaObject::invokeMethod(this, &Header::rebuild_chips, Qt::QueuedConnection);
  } else if (event->type() == QEvent::MouseButtonPress) {
    // A press while a menu is open neither places the cursor nor begins editing.
    if (popup_menu_is_open()) return true;
    if (!search_focused_) {
      // The panel refuses activation until the editing begins.
      Q_EMIT editingRequested(panel::EditingMode::Mouse);
    } else {
      header_focus_search();
    }
  }
  // The press goes on to the field, so the click that begins editing also places the cursor.
  return QWidget::eventFilter(watched, event);
}

}  // namespace sv::app::clipboard
