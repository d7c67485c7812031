/*
 * Builds a scrollable sample page of the ui components in the current theme, language and text
 * scale, and opens it in a window of its own. Widgets are throwaway: rebuild() reads the palette
 * and translations, makes a fresh page and discards the old one, while toggle states, typed text
 * and the last dialog answer live in Gallery members and fill the next page. Controls store their
 * value there or change a global setting. open_gallery_window() applies the environment before the
 * first build and queues the demo actions last, once the overlays for toasts are installed.
 */
#include "app/selftest/gallery.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <array>
#include <cmath>
#include <cstdlib>

#include "app/bridge/ui_integration.h"
#include "app/i18n/i18n.h"
#include "app/probe/switches.h"
#include "core/text/utf8.h"
#include "ui/button.h"
#include "ui/confirm.h"
#include "ui/kbd.h"
#include "ui/key_hint.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/tag.h"
#include "ui/text_input.h"
#include "ui/theme.h"
#include "ui/toggle.h"
#include "ui/tooltip.h"

namespace sv::app::selftest {
namespace {

// The text is looked up once and copied into the widget, so a language change reaches the page
// through a rebuild.
QString tr_key(std::string_view key) { return QString::fromStdString(i18n::i18n_text(key)); }

QString tr_args(std::string_view key, std::vector<i18n::TranslationArg> args) {
  return QString::fromStdString(i18n::i18n_text_args(key, args));
}

// Style sheets get the "#AARRGGBB" form because plain name() drops the alpha: black at alpha 128
// becomes "#80000000", not "#000000".
QString css(const QColor& color) { return color.name(QColor::HexArgb); }

// A label that gives way to its column's width, cut where it does not fit.
QLabel* shrinking(QLabel* label) {
  // The Ignored policy is what lets the layout squeeze the label: its size hint no longer counts,
  // so a long text cannot widen the column.
  label->setMinimumWidth(0);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return label;
}

// A label in a text size of the theme and a palette colour.
QLabel* text_label(const QString& text, ui::TextSize size, const QColor& color,
                   bool monospace = false, int weight = 400) {
  auto* label = new QLabel(text);
  QFont font = ui::text_size_font(size, monospace);
  // Weights are on the 100 to 900 scale of QFont::Weight, where 400 is normal and 600 is
  // semi-bold.
  font.setWeight(static_cast<QFont::Weight>(weight));
  label->setFont(font);
  // The colour is fixed in the label's own palette when the label is made. A later theme change
  // does not recolour it; the label has to be built again.
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  return label;
}

// Layouts take whole pixels, so the result is rounded to the nearest one, halves away from zero:
// 10.5 gives 11 where a plain cast would give 10.
int rem(float value) { return static_cast<int>(std::lround(ui::rems(value))); }

// Puts the children on one line; despite the name nothing wraps, so a row too long for its column
// has to be split by the caller. The row takes ownership of the children through its layout. The
// stretch at the end takes the spare width and keeps them at the left in their own size.
QWidget* wrap_row(std::vector<QWidget*> children, float gap = 0.5f) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(rem(gap));
  for (QWidget* child : children) layout->addWidget(child, 0, Qt::AlignVCenter);
  layout->addStretch(1);
  return row;
}

QWidget* subheading(std::string_view key) {
  return text_label(tr_key(key), ui::TextSize::XSmall, ui::theme_palette().secondary);
}

QWidget* labelled(std::string_view key, QWidget* content) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(rem(0.375f));
  layout->addWidget(subheading(key));
  layout->addWidget(content);
  return box;
}

// A card with its title, its description and its content.
QWidget* section(std::string_view title, std::optional<std::string_view> description,
                 std::vector<QWidget*> content) {
  const ui::Palette& p = ui::theme_palette();
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("gallery-section"));
  // The "#gallery-section" selector keeps the rule on the card itself; a bare rule would pass the
  // border and background on to the child widgets. The two-string arg() fills %1 and %2 in one
  // pass, which leaves %3 as the lowest marker for the radius.
  card->setStyleSheet(QStringLiteral("#gallery-section { background: %1; border: 1px solid %2; "
                                     "border-radius: %3px; }")
                          .arg(css(p.bg_container), css(p.border_secondary))
                          .arg(rem(0.375f)));
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(rem(1), rem(1), rem(1), rem(1));
  layout->setSpacing(rem(0.75f));
  layout->addWidget(text_label(tr_key(title), ui::TextSize::Medium, p.text, false, 600));
  if (description) {
    auto* text = text_label(tr_key(*description), ui::TextSize::XSmall, p.tertiary);
    text->setWordWrap(true);
    layout->addWidget(text);
  }
  for (QWidget* child : content) layout->addWidget(child);
  return card;
}

// The id names the widget independently of its translated label, so it stays the same in both
// languages.
ui::Button* button(const QString& id, const QString& label, ui::ButtonVariant variant,
                   ui::ButtonSize size) {
  auto* b = new ui::Button(id, label);
  b->set_variant(variant);
  b->set_size(size);
  return b;
}

// Name and token are display texts. The colour is named by a pointer to a Palette member and read
// with p.*field at build time, so the row itself holds no colour that a theme switch could make
// stale.
struct PaletteEntry {
  const char* name;
  const char* token;
  QColor ui::Palette::*field;
};

// The palette entries of the gallery; "description" shows the tertiary
// text colour and "disabled" is labelled with its border token.
const std::array<PaletteEntry, 38>& palette_entries() {
  using P = ui::Palette;
  // Built on the first call and shared by later ones. The array size must match the number of
  // rows: too many rows do not compile, but too few do, and the leftover entries would have a null
  // field that palette_section() dereferences. Change the 38 in both places when adding or
  // removing a row.
  static const std::array<PaletteEntry, 38> entries = {{
      {"text", "colorText", &P::text},
      {"secondary", "colorTextSecondary", &P::secondary},
      {"tertiary", "colorTextTertiary", &P::tertiary},
      {"quaternary", "colorTextQuaternary", &P::quaternary},
      {"disabled", "colorBorderDisabled", &P::disabled},
      {"description", "colorTextDescription", &P::tertiary},
      {"placeholder", "colorTextPlaceholder", &P::placeholder},
      {"light_solid", "colorTextLightSolid", &P::light_solid},
      {"primary", "colorPrimary", &P::primary},
      {"primary_hover", "colorPrimaryHover", &P::primary_hover},
      {"primary_active", "colorPrimaryActive", &P::primary_active},
      {"primary_bg", "colorPrimaryBg", &P::primary_bg},
      {"primary_border", "colorPrimaryBorder", &P::primary_border},
      {"success", "colorSuccess", &P::success},
      {"warning", "colorWarning", &P::warning},
      {"warning_hover", "colorWarningHover", &P::warning_hover},
      {"error", "colorError", &P::error},
      {"error_hover", "colorErrorHover", &P::error_hover},
      {"info", "colorInfo", &P::info},
      {"bg_container", "colorBgContainer", &P::bg_container},
      {"bg_elevated", "colorBgElevated", &P::bg_elevated},
      {"bg_layout", "colorBgLayout", &P::bg_layout},
      {"bg_spotlight", "colorBgSpotlight", &P::bg_spotlight},
      {"mask", "colorBgMask", &P::mask},
      {"text_hover", "colorBgTextHover", &P::text_hover},
      {"white", "colorWhite", &P::white},
      {"border", "colorBorder", &P::border},
      {"border_secondary", "colorBorderSecondary", &P::border_secondary},
      {"split", "colorSplit", &P::split},
      {"fill", "colorFill", &P::fill},
      {"fill_secondary", "colorFillSecondary", &P::fill_secondary},
      {"fill_tertiary", "colorFillTertiary", &P::fill_tertiary},
      {"fill_quaternary", "colorFillQuaternary", &P::fill_quaternary},
      {"blue_1", "blue-1", &P::blue_1},
      {"blue_6", "blue-6", &P::blue_6},
      {"cyan_6", "cyan-6", &P::cyan_6},
      {"orange_6", "orange-6", &P::orange_6},
      {"gold_3", "gold-3", &P::gold_3},
  }};
  return entries;
}

// A colour square with a border.
class Swatch final : public QWidget {
 public:
  // The fill colour is copied here, while the border colour is looked up on each paint.
  explicit Swatch(QColor color) : color_(std::move(color)) { setFixedSize(rem(1.75f), rem(1.75f)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ui::theme_palette().border_secondary, 1));
    painter.setBrush(color_);
    const qreal radius = ui::rems(0.3125f);
    // A pen one pixel wide is centred on the outline, so the rectangle moves in by half a pixel to
    // cover whole pixels: a 28 pixel square is drawn from 0.5 to 27.5. Without this the
    // antialiased border would blur and lose its outer half.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  }

 private:
  QColor color_;
};

// The one list behind the toast buttons, the still capsules and the "toasts" demo action, so its
// order is their order. The names also end up in the button ids, such as "toast-Info", and are not
// translated.
constexpr std::array<std::pair<ui::ToastKind, const char*>, 4> kToastKinds = {
    {{ui::ToastKind::Info, "Info"},
     {ui::ToastKind::Success, "Success"},
     {ui::ToastKind::Warning, "Warning"},
     {ui::ToastKind::Error, "Error"}}};

// Makes the request for the live dialog as well as for the still preview, so the danger dialog has
// the same title and message in both. The danger branch must set ok_text: feedback_section() reads
// it for the preview and would show an empty label without it.
ui::ConfirmRequest confirm_request(bool danger) {
  if (!danger) {
    return {.title = tr_key("gallery:feedback.confirm"),
            .message = tr_key("gallery:feedback.info"),
            .ok_text = std::nullopt,
            .cancel_text = std::nullopt,
            .danger = false};
  }
  return {.title = tr_key("commands:deleteConfirm.title"),
          .message = tr_key("commands:deleteConfirm.content"),
          .ok_text = tr_key("common:actions.delete"),
          .cancel_text = std::nullopt,
          .danger = true};
}

}  // namespace

// Takes the start settings from the environment. It has to run before a Gallery is built, because
// widgets copy their texts, colours and sizes when they are made. A variable that is unset or
// holds an unknown value leaves its setting as it is.
void gallery_apply_environment() {
  if (const char* theme = std::getenv("SV_GALLERY_THEME")) {
    const std::string_view value(theme);
    // Stays empty for a text other than the three known ones, so a misspelt theme does not fall
    // back to some default mode.
    std::optional<ui::ThemeMode> mode;
    if (value == "light") mode = ui::ThemeMode::Light;
    if (value == "dark") mode = ui::ThemeMode::Dark;
    if (value == "system") mode = ui::ThemeMode::System;
    if (mode) {
      ui::theme_set_mode(*mode);
      ui::theme_apply_to_component_theme();
    }
  }
  if (const char* language = std::getenv("SV_GALLERY_LANG")) {
    const std::string_view value(language);
    if (value == "en-US") bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
    if (value == "zh-CN") bridge::component_strings_refresh(core::InterfaceLanguage::ZhCN);
  }
  if (const char* scale = std::getenv("SV_TEXT_SCALE")) {
    bool ok = false;
    // toFloat() reads the C locale whatever the user's language: "1.25" is accepted, while "1,25"
    // clears ok and changes nothing.
    const float value = QString::fromUtf8(scale).toFloat(&ok);
    if (ok) {
      ui::theme_set_text_scale(value);
      ui::theme_apply_to_component_theme();
    }
  }
}

// The value doubles as the last part of the translation key, so "useCountDesc" is looked up under
// "...search.sort.options.useCountDesc". The value is what the selection stores; the translated
// text is just its label.
std::vector<ui::SelectOption> search_sort_options() {
  std::vector<ui::SelectOption> options;
  for (const char* value : {"createdAtDesc", "updatedAtDesc", "useCountDesc"}) {
    options.push_back(
        {QString::fromLatin1(value),
         tr_key(std::string("preferences:schema.settings.search.sort.options.") + value)});
  }
  return options;
}

// Gives the text that the still capsules and the live toasts share. Success goes through the count
// form with a fixed 3, and Error puts two translated parts into a third text, so those two also
// exercise plurals and arguments.
QString gallery_feedback_text(ui::ToastKind kind) {
  switch (kind) {
    case ui::ToastKind::Info:
      return tr_key("gallery:feedback.info");
    case ui::ToastKind::Success:
      return QString::fromStdString(i18n::i18n_text_count("commands:messages.itemsDeleted", 3, {}));
    case ui::ToastKind::Warning:
      return tr_key("gallery:feedback.warning");
    case ui::ToastKind::Error:
      return tr_args("commands:error",
                     {{"label", i18n::i18n_text("commands:labels.copy")},
                      {"message", i18n::i18n_text("gallery:feedback.errorMessage")}});
  }
  // Reached just for a value outside the four kinds; the switch has no default, so a compiler can
  // warn when a new kind is not handled.
  return {};
}

// The theme gate starts the first checkbox unchecked; otherwise it starts checked. The layout must
// be in place before the first rebuild(), which adds the page to it and relies on its being a
// QVBoxLayout.
Gallery::Gallery(bool theme_gate, QWidget* parent) : QWidget(parent), check_focus_(!theme_gate) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // A theme change may come from a button on the page itself, so the rebuild waits for the next
  // turn of the event loop, when that button's click handler has returned. With this as the
  // timer's context, a pending rebuild is dropped if the gallery is destroyed first.
  connect(&ui::ThemeNotifier::instance(), &ui::ThemeNotifier::applied, this,
          [this] { QTimer::singleShot(0, this, [this] { rebuild(); }); });
  rebuild();
}

// Replaces the whole page instead of updating widgets in place. State that must outlive the page
// therefore belongs in a member, as with check_focus_ or search_text_; anything held by a widget
// alone is lost here.
void Gallery::rebuild() {
  // Read before the old page goes away. On the first call there is no scroll area yet and the
  // position is 0.
  const int scrolled = scroll_ ? scroll_->verticalScrollBar()->value() : 0;
  // Deferred deletion lets a control of the old page finish delivering its signal if the rebuild
  // was started from one.
  if (page_) page_->deleteLater();
  const ui::Palette& p = ui::theme_palette();
  page_ = new QWidget(this);
  page_->setObjectName(QStringLiteral("gallery-page"));
  page_->setAutoFillBackground(true);
  QPalette background = page_->palette();
  background.setColor(QPalette::Window, p.bg_layout);
  page_->setPalette(background);
  auto* column = new QVBoxLayout(page_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(header());

  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("gallery-scroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  auto* body = new QWidget;
  // The body gets the page's background too, so the scrolled area shows the layout colour between
  // the cards.
  body->setPalette(background);
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(rem(1.5f), rem(1.5f), rem(1.5f), rem(1.5f));
  row->setSpacing(rem(1));
  const auto add_column = [&](std::vector<QWidget*> sections) {
    auto* box = new QWidget;
    // The three columns share the width equally, whatever their content.
    box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    box->setMinimumWidth(0);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(rem(1));
    for (QWidget* s : sections) layout->addWidget(s);
    layout->addStretch(1);
    // The equal stretch of 1 shares the width, and AlignTop keeps a short column at the top
    // instead of centring it beside a taller one.
    row->addWidget(box, 1, Qt::AlignTop);
  };
  add_column({palette_section()});
  add_column({type_section(), buttons_section(), tags_section()});
  add_column({form_section(), feedback_section()});
  // The body has its layout and columns by now, as QScrollArea needs: a layout given to the widget
  // after setWidget() would leave it invisible.
  scroll_->setWidget(body);
  column->addWidget(scroll_, 1);
  static_cast<QVBoxLayout*>(layout())->addWidget(page_);
  // The scroll range is known only after the new page has been laid out. Set at once, the value
  // would be clamped to the empty range of a fresh scroll bar, so it waits for the event loop. A
  // page that became shorter clamps the old position to its new end. Once the "bottom" demo action
  // has set scroll_to_end_, later rebuilds go to the end as well.
  QTimer::singleShot(0, this, [this, scrolled] {
    QScrollBar* bar = scroll_->verticalScrollBar();
    bar->setValue(scroll_to_end_ ? bar->maximum() : scrolled);
  });
}

// Builds the title and three groups of buttons for theme, language and text scale. The buttons
// keep no state of their own: a click changes the global setting, and the next build marks the
// button that matches it as Primary.
QWidget* Gallery::header() {
  const ui::Palette& p = ui::theme_palette();
  auto* bar = new QFrame;
  bar->setObjectName(QStringLiteral("gallery-header"));
  bar->setStyleSheet(QStringLiteral("#gallery-header { background: %1; border-bottom: 1px solid "
                                    "%2; }")
                         .arg(css(p.bg_container), css(p.border_secondary)));
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(rem(1.5f), rem(1), rem(1.5f), rem(1));
  layout->setSpacing(rem(1.5f));
  auto* title = new QWidget;
  auto* title_layout = new QVBoxLayout(title);
  title_layout->setContentsMargins(0, 0, 0, 0);
  title_layout->setSpacing(rem(0.25f));
  title_layout->addWidget(
      text_label(tr_key("gallery:title"), ui::TextSize::Large, p.text, false, 600));
  title_layout->addWidget(
      text_label(tr_key("gallery:subtitle"), ui::TextSize::XSmall, p.secondary));
  layout->addWidget(title);
  layout->addStretch(1);

  // Captures by reference, which is fine because group is used only while header() runs; click
  // handlers, which live on, capture by value instead.
  const auto group = [&](std::string_view label, std::vector<QWidget*> buttons) {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(rem(0.25f));
    v->addWidget(text_label(tr_key(label), ui::TextSize::XSmall, p.text));
    v->addWidget(wrap_row(std::move(buttons), 0.25f));
    layout->addWidget(box);
  };
  const auto choice = [](const QString& id, const QString& label, bool selected,
                         std::optional<ui::IconName> icon, std::function<void()> click) {
    ui::Button* b =
        button(id, label, selected ? ui::ButtonVariant::Primary : ui::ButtonVariant::Default,
               ui::ButtonSize::Small);
    b->set_icon(icon);
    b->set_on_click(std::move(click));
    return b;
  };
  // Without an installed theme the global one is not touched, and System is shown as the current
  // mode.
  const ui::ThemeMode mode =
      ui::theme_installed() ? ui::sv_theme_global().mode : ui::ThemeMode::System;
  std::vector<QWidget*> themes;
  for (const auto& [id, key, value, icon] :
       std::initializer_list<std::tuple<const char*, const char*, ui::ThemeMode, ui::IconName>>{
           {"System", "auto", ui::ThemeMode::System, ui::IconName::SettingsIcon},
           {"Light", "light", ui::ThemeMode::Light, ui::IconName::Sun},
           {"Dark", "dark", ui::ThemeMode::Dark, ui::IconName::Moon}}) {
    // The click handler runs long after this loop and its temporary list are gone, so it needs a
    // copy, not a reference into the list.
    const ui::ThemeMode chosen = value;
    themes.push_back(
        choice(QStringLiteral("theme-") + id,
               tr_key(std::string("preferences:schema.settings.appearance.theme.options.") + key),
               mode == chosen, icon, [chosen] {
                 ui::theme_set_mode(chosen);
                 ui::theme_apply_to_component_theme();
               }));
  }
  group("preferences:schema.settings.appearance.theme.title", std::move(themes));
  std::vector<QWidget*> languages;
  for (const auto language : {core::InterfaceLanguage::ZhCN, core::InterfaceLanguage::EnUS}) {
    // Built from pointer and length, so the tag needs no terminating zero. It serves twice, in the
    // button id and as the last part of the translation key.
    const QString tag = QString::fromLatin1(core::language_tag(language).data(),
                                            static_cast<int>(core::language_tag(language).size()));
    // Unlike the theme and scale handlers, which leave the rebuild to the ThemeNotifier
    // connection, this one schedules its own, because the labels on the page are copies in the old
    // language.
    languages.push_back(choice(
        QStringLiteral("language-") + tag,
        tr_key("preferences:schema.settings.appearance.language.options." + tag.toStdString()),
        i18n::current_language() == language, std::nullopt, [this, language] {
          bridge::component_strings_refresh(language);
          QTimer::singleShot(0, this, [this] { rebuild(); });
        }));
  }
  group("preferences:schema.settings.appearance.language.title", std::move(languages));
  std::vector<QWidget*> scales;
  for (const float scale : {1.0f, 1.25f, 1.5f, 2.25f}) {
    // Rounded rather than cut, so a product just below a whole number still gives the right
    // percentage: 2.25 gives 225, for the id "scale-225" and the label "225%".
    const int percent = static_cast<int>(std::lround(scale * 100));
    // Floats are compared with a tolerance of 0.01. A scale that is not on the list, such as 1.3
    // from SV_TEXT_SCALE, is 0.05 away from the nearest choice and marks no button.
    scales.push_back(
        choice(QStringLiteral("scale-%1").arg(percent), QStringLiteral("%1%").arg(percent),
               std::abs(ui::theme_text_scale() - scale) < 0.01f, std::nullopt, [scale] {
                 ui::theme_set_text_scale(scale);
                 ui::theme_apply_to_component_theme();
               }));
  }
  group("gallery:controls.textScale", std::move(scales));
  return bar;
}

QWidget* Gallery::palette_section() {
  const ui::Palette& p = ui::theme_palette();
  auto* grid_box = new QWidget;
  auto* grid = new QGridLayout(grid_box);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(rem(0.75f));
  grid->setVerticalSpacing(rem(0.5f));
  int index = 0;
  for (const PaletteEntry& entry : palette_entries()) {
    auto* cell = new QWidget;
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(rem(0.5f));
    row->addWidget(new Swatch(p.*entry.field));
    auto* names = new QWidget;
    auto* v = new QVBoxLayout(names);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // Names and tokens may be cut, so a long token such as "colorTextDescription" does not push
    // the two grid columns apart.
    v->addWidget(
        shrinking(text_label(QString::fromLatin1(entry.name), ui::TextSize::XSmall, p.text)));
    v->addWidget(shrinking(
        text_label(QString::fromLatin1(entry.token), ui::TextSize::XSmall, p.tertiary, true)));
    row->addWidget(names, 1);
    // Fills the grid row by row in two columns: index 5, the sixth entry, goes to row 2, column 1,
    // and the 38 entries take 19 rows.
    grid->addWidget(cell, index / 2, index % 2);
    ++index;
  }
  return section("gallery:sections.palette", "gallery:palette.description", {grid_box});
}

QWidget* Gallery::type_section() {
  const ui::Palette& p = ui::theme_palette();
  std::vector<QWidget*> content;
  // The two rem figures feed the caption alone; the sample is drawn from the TextSize. Changing a
  // size in the theme therefore means changing the figure here by hand. At 16 pixels a rem,
  // "text-sm" reads "14/20px" from 0.875 and 1.25.
  struct Level {
    const char* name;
    ui::TextSize size;
    float size_rem;
    float line_rem;
  };
  for (const Level& level : {Level{"text-xs", ui::TextSize::XSmall, 0.75f, 1.0f},
                             Level{"text-sm", ui::TextSize::Small, 0.875f, 1.25f},
                             Level{"text-base", ui::TextSize::Medium, 1.0f, 1.5f},
                             Level{"text-lg", ui::TextSize::Large, 1.125f, 1.75f},
                             Level{"text-2xl", ui::TextSize::XLarge, 1.5f, 2.0f}}) {
    auto* block = new QWidget;
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(rem(0.125f));
    // The captions name the table sizes, whatever the text scale.
    v->addWidget(text_label(QStringLiteral("%1 · %2/%3px")
                                .arg(QString::fromLatin1(level.name))
                                .arg(std::lround(level.size_rem * 16))
                                .arg(std::lround(level.line_rem * 16)),
                            ui::TextSize::XSmall, p.tertiary, true));
    QLabel* sample = shrinking(text_label(tr_key("gallery:typography.sample"), level.size, p.text));
    v->addWidget(sample);
    content.push_back(block);
  }
  content.push_back(
      text_label(tr_key("gallery:typography.mono"), ui::TextSize::Small, p.text, true));
  content.push_back(
      text_label(tr_key("gallery:typography.sample"), ui::TextSize::Small, p.text, false, 600));
  content.push_back(subheading("gallery:typography.levels"));
  std::vector<QWidget*> words;
  for (const auto& [word, color] :
       std::initializer_list<std::pair<const char*, QColor>>{{"text", p.text},
                                                             {"secondary", p.secondary},
                                                             {"tertiary", p.tertiary},
                                                             {"quaternary", p.quaternary},
                                                             {"disabled", p.disabled},
                                                             {"primary", p.primary},
                                                             {"error", p.error}}) {
    words.push_back(text_label(QString::fromLatin1(word), ui::TextSize::Small, color));
  }
  // Four words a line, so that the column never cuts them.
  auto* levels = new QWidget;
  auto* grid = new QGridLayout(levels);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(rem(1));
  grid->setVerticalSpacing(rem(0.25f));
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The seven words take two lines: "disabled", at i = 4, starts the second, and "error", at i =
    // 6, ends it in column 2.
    grid->addWidget(words[i], static_cast<int>(i / 4), static_cast<int>(i % 4));
  }
  // Column 4 holds nothing. It takes the spare width, so the words in columns 0 to 3 stay together
  // at the left.
  grid->setColumnStretch(4, 1);
  content.push_back(levels);
  return section("gallery:sections.typography", std::nullopt, std::move(content));
}

QWidget* Gallery::buttons_section() {
  using V = ui::ButtonVariant;
  using S = ui::ButtonSize;
  std::vector<QWidget*> content;
  content.push_back(wrap_row({
      button("btn-primary", tr_key("common:actions.save"), V::Primary, S::Medium),
      button("btn-default", tr_key("common:actions.cancel"), V::Default, S::Medium),
      button("btn-danger", tr_key("common:actions.delete"), V::Danger, S::Medium),
      button("btn-ghost", tr_key("common:actions.clear"), V::Ghost, S::Medium),
      button("btn-link", tr_key("common:actions.open"), V::Link, S::Medium),
  }));
  content.push_back(subheading("gallery:buttons.sizes"));
  ui::Button* loading =
      button("btn-loading", tr_key("gallery:buttons.loading"), V::Default, S::Medium);
  loading->set_loading(true);
  ui::Button* disabled =
      button("btn-disabled", tr_key("gallery:buttons.disabled"), V::Default, S::Medium);
  disabled->set_disabled(true);
  ui::Button* disabled_primary =
      button("btn-disabled-primary", tr_key("gallery:buttons.disabled"), V::Primary, S::Medium);
  disabled_primary->set_disabled(true);
  content.push_back(
      wrap_row({button("btn-md", tr_key("common:actions.add"), V::Primary, S::Medium),
                button("btn-sm", tr_key("common:actions.add"), V::Primary, S::Small),
                button("btn-xs", tr_key("common:actions.add"), V::Primary, S::XSmall)}));
  // Kept apart from the sizes above because wrap_row() does not break a line that is too long.
  content.push_back(wrap_row({loading, disabled, disabled_primary}));
  content.push_back(subheading("gallery:buttons.icons"));
  // The translated label is still handed over, although the button is then switched to show its
  // icon alone.
  const auto icon_button = [](const char* id, std::string_view label, ui::IconName icon, S size) {
    ui::Button* b = button(id, tr_key(label), V::Ghost, size);
    b->set_icon(icon);
    b->set_icon_only(true);
    return b;
  };
  ui::Button* with_icon =
      button("btn-with-icon", tr_key("commands:labels.copy"), V::Default, S::Small);
  with_icon->set_icon(ui::IconName::Copy);
  content.push_back(wrap_row({
      icon_button("icon-copy", "commands:labels.copy", ui::IconName::Copy, S::Medium),
      icon_button("icon-delete", "commands:labels.delete", ui::IconName::Delete, S::Medium),
      icon_button("icon-search", "clipboard:shortcuts.focusSearch", ui::IconName::Search,
                  S::Medium),
      icon_button("icon-copy-xs", "commands:labels.copy", ui::IconName::Copy, S::XSmall),
      icon_button("icon-delete-xs", "commands:labels.delete", ui::IconName::Delete, S::XSmall),
      with_icon,
  }));
  content.push_back(subheading("gallery:buttons.tooltip"));
  QWidget* tips = wrap_row({new ui::TooltipBubble(tr_key("commands:labels.copy")),
                            new ui::TooltipBubble(tr_key("commands:deleteConfirm.content"))});
  // The cast relies on wrap_row() using a QHBoxLayout; another layout type there would make this
  // line invalid.
  static_cast<QHBoxLayout*>(tips->layout())->setAlignment(Qt::AlignTop);
  content.push_back(tips);
  return section("gallery:sections.buttons", std::nullopt, std::move(content));
}

QWidget* Gallery::tags_section() {
  const ui::Palette& p = ui::theme_palette();
  std::vector<QWidget*> content;
  content.push_back(subheading("gallery:tags.tags"));
  std::vector<QWidget*> tags;
  for (const auto& [key, kind] : std::initializer_list<std::pair<const char*, ui::TagKind>>{
           {"gallery:tags.colors.default", ui::TagKind::Default},
           {"gallery:tags.colors.primary", ui::TagKind::Primary},
           {"gallery:tags.colors.success", ui::TagKind::Success},
           {"gallery:tags.colors.warning", ui::TagKind::Warning},
           {"gallery:tags.colors.error", ui::TagKind::Error}}) {
    tags.push_back(new ui::Tag(tr_key(key), kind));
  }
  content.push_back(wrap_row(std::move(tags)));
  content.push_back(subheading("gallery:tags.kbd"));
  // The key texts are literal and the same in both languages; only the name of the shortcut is
  // translated.
  for (const auto& [key, keys] : std::initializer_list<std::pair<const char*, QStringList>>{
           {"clipboard:shortcuts.focusSearch", {"Ctrl", "F"}},
           {"clipboard:shortcuts.copySelected", {"Ctrl", "C"}},
           {"clipboard:shortcuts.navigate", {"↑", "/", "↓"}}}) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(rem(0.75f));
    h->addWidget(text_label(tr_key(key), ui::TextSize::Small, p.text));
    h->addStretch(1);
    h->addWidget(new ui::Shortcut(keys));
    content.push_back(row);
  }
  content.push_back(subheading("gallery:tags.keyHint"));
  content.push_back(
      wrap_row({new ui::KeyHint(QStringLiteral("F")), new ui::KeyHint(QStringLiteral("1")),
                new ui::KeyHint(QStringLiteral("0")), new ui::KeyHint(QStringLiteral("K"))}));
  return section("gallery:sections.tags", std::nullopt, std::move(content));
}

QWidget* Gallery::form_section() {
  const ui::Palette& p = ui::theme_palette();
  std::vector<QWidget*> content;
  // Sets up a checkbox or a switch from a Gallery member. A click writes the new value through
  // field and then rebuilds, so the next page shows it from the member. The pointer stays valid
  // because the toggles are children of the gallery that owns the member. A null field makes a
  // disabled sample without a handler.
  const auto toggle = [this](ui::ToggleBase* t, std::string_view label, bool checked, bool* field) {
    t->set_label(tr_key(label));
    t->set_checked(checked);
    if (field) {
      t->set_on_click([this, field](bool value) {
        *field = value;
        QTimer::singleShot(0, this, [this] { rebuild(); });
      });
    } else {
      t->set_disabled(true);
    }
    return t;
  };
  const auto toggles = [](std::vector<QWidget*> items) {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(rem(0.5f));
    for (QWidget* item : items) v->addWidget(item, 0, Qt::AlignLeft);
    return box;
  };
  content.push_back(toggles(
      {toggle(new ui::Checkbox(QStringLiteral("check-focus")),
              "preferences:schema.settings.search.defaultFocus.title", check_focus_, &check_focus_),
       toggle(new ui::Checkbox(QStringLiteral("check-clear")),
              "preferences:schema.settings.search.clearOnHide.title", check_clear_, &check_clear_),
       toggle(new ui::Checkbox(QStringLiteral("check-disabled")), "gallery:form.disabled", true,
              nullptr)}));
  auto* small = new ui::Switch(QStringLiteral("switch-small"));
  small->set_small(true);
  // The switches reuse the labels of the checkboxes but have members of their own, so clicking one
  // does not move the other.
  content.push_back(toggles({toggle(new ui::Switch(QStringLiteral("switch-focus")),
                                    "preferences:schema.settings.search.defaultFocus.title",
                                    switch_focus_, &switch_focus_),
                             toggle(small, "preferences:schema.settings.search.clearOnHide.title",
                                    switch_small_, &switch_small_),
                             toggle(new ui::Switch(QStringLiteral("switch-disabled")),
                                    "gallery:form.disabled", true, nullptr)}));
  auto* name = new ui::TextInput(QStringLiteral("gallery-name"));
  name->set_placeholder(tr_key("clipboard:groups.namePlaceholder"));
  // Filled before textChanged is connected, so restoring the text does not run the handler. Typing
  // stores the text without a rebuild, which would replace the field and take the focus and cursor
  // from the user.
  name->setText(name_text_);
  connect(name, &QLineEdit::textChanged, this, [this](const QString& text) { name_text_ = text; });
  content.push_back(labelled("gallery:form.input", name));

  ui::TextInput* search = ui::TextInput::search(QStringLiteral("gallery-search"));
  search->set_placeholder(tr_key("clipboard:header.searchPlaceholder"));
  search->set_width_rems(10);
  search->setText(search_text_);
  QLabel* echo =
      text_label(QStringLiteral("“%1”").arg(search_text_), ui::TextSize::XSmall, p.tertiary);
  // The echo label is updated directly, again to avoid a rebuild while typing. The plain pointer
  // is sound because the label sits in the same row as the search field and goes away with the
  // same page.
  connect(search, &QLineEdit::textChanged, this, [this, echo](const QString& text) {
    search_text_ = text;
    echo->setText(QStringLiteral("“%1”").arg(text));
  });
  content.push_back(labelled("gallery:form.search", wrap_row({search, echo}, 0.75f)));

  auto* select = new ui::Select(QStringLiteral("gallery-sort"), search_sort_options(), sort_value_);
  select->set_width_rems(10);
  QLabel* value = text_label(sort_value_, ui::TextSize::XSmall, p.tertiary, true);
  // The caption beside the list shows the stored value, such as "useCountDesc", while the list
  // shows its translated label. The member carries the choice to the next page.
  connect(select, &ui::Select::value_activated, this, [this, value](const QString& chosen) {
    sort_value_ = chosen;
    value->setText(chosen);
  });
  content.push_back(
      labelled("preferences:schema.settings.search.sort.title", wrap_row({select, value}, 0.75f)));
  return section("gallery:sections.form", std::nullopt, std::move(content));
}

QWidget* Gallery::feedback_section() {
  const ui::Palette& p = ui::theme_palette();
  std::vector<QWidget*> content;
  content.push_back(subheading("gallery:feedback.toast"));
  std::vector<QWidget*> toast_buttons;
  for (const auto& [kind, name] : kToastKinds) {
    ui::Button* b = button(QStringLiteral("toast-") + name, QString::fromLatin1(name),
                           ui::ButtonVariant::Default, ui::ButtonSize::Small);
    // The kind is copied into the handler, since the click comes after the loop has ended.
    b->set_on_click([this, k = kind] { push_toast(k, std::chrono::seconds(3)); });
    toast_buttons.push_back(b);
  }
  content.push_back(wrap_row(std::move(toast_buttons)));
  auto* capsules = new QWidget;
  auto* v = new QVBoxLayout(capsules);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(rem(0.5f));
  for (const auto& [kind, name] : kToastKinds) {
    auto* capsule = new ui::ToastCapsule(kind, gallery_feedback_text(kind), std::nullopt);
    // The order matters: fit_width() settles the capsule for at most 22 rem, and the size read
    // afterwards is then frozen so the layout cannot stretch or squeeze it.
    capsule->fit_width(rem(22));
    capsule->setFixedSize(capsule->size());
    v->addWidget(capsule, 0, Qt::AlignLeft);
  }
  content.push_back(capsules);
  content.push_back(subheading("gallery:feedback.confirm"));
  ui::Button* normal = button("confirm-normal", tr_key("gallery:feedback.confirm"),
                              ui::ButtonVariant::Default, ui::ButtonSize::Small);
  normal->set_on_click([this] { open_confirm(false); });
  ui::Button* danger = button("confirm-danger", tr_key("commands:deleteConfirm.title"),
                              ui::ButtonVariant::Danger, ui::ButtonSize::Small);
  danger->set_on_click([this] { open_confirm(true); });
  // Three states: no dialog answered yet, confirmed, or cancelled. The empty case has to be tested
  // first, because reading an empty optional is undefined.
  const char* answer = !last_answer_   ? "gallery:feedback.none"
                       : *last_answer_ ? "gallery:feedback.confirmed"
                                       : "gallery:feedback.cancelled";
  QLabel* result =
      text_label(tr_args("gallery:feedback.result", {{"result", i18n::i18n_text(answer)}}),
                 ui::TextSize::XSmall, p.secondary);
  result->setObjectName(QStringLiteral("gallery-answer"));
  content.push_back(wrap_row({normal, danger, result}));
  // A still picture of the danger dialog.
  auto* preview = new QFrame;
  preview->setObjectName(QStringLiteral("gallery-confirm-preview"));
  preview->setStyleSheet(QStringLiteral("#gallery-confirm-preview { background: %1; border: 1px "
                                        "solid %2; border-radius: %3px; }")
                             .arg(css(p.bg_elevated), css(p.border_secondary))
                             .arg(rem(0.375f)));
  preview->setMaximumWidth(rem(26));
  auto* preview_layout = new QVBoxLayout(preview);
  preview_layout->setContentsMargins(rem(1.5f), rem(1.25f), rem(1.5f), rem(1.25f));
  const ui::ConfirmRequest request = confirm_request(true);
  // The request leaves cancel_text unset, so the label of the cancel button is given here
  // directly.
  preview_layout->addWidget(new ui::ConfirmBody(nullptr, request.ok_text.value_or(QString()),
                                                tr_key("common:actions.cancel"), request));
  content.push_back(preview);
  return section("gallery:sections.feedback", std::nullopt, std::move(content));
}

// Shows a toast on the window that holds the gallery. In a window without installed overlays it
// does nothing, so the gallery can also be embedded where no toasts are available.
void Gallery::push_toast(ui::ToastKind kind, std::chrono::milliseconds shown) {
  ui::Overlays* overlays = ui::window_overlays(window());
  if (overlays == nullptr) return;
  ui::Toast toast(kind, gallery_feedback_text(kind));
  toast.duration = shown;
  overlays->show_toast(std::move(toast));
}

// Opens the dialog and returns at once; the answer arrives later through the continuation, which
// stores it and rebuilds so that the result line shows it.
void Gallery::open_confirm(bool danger) {
  QPointer<Gallery> self(this);
  ui::open_confirm(window(), confirm_request(danger))
      .then(this, [self](std::optional<bool> answer) {
        // The gallery may have been closed while the dialog was open, so the guarded pointer is
        // checked before a member is touched.
        if (!self) return;
        // A dialog that ends without an answer counts as cancelled, which keeps "none" for the
        // time before the first dialog.
        self->last_answer_ = answer.value_or(false);
        self->rebuild();
      });
}

// Runs a comma-separated list of actions from left to right. Pieces are trimmed, and unknown or
// empty ones are skipped. For "toasts, bottom" the comma is at 6: "toasts" runs, seven characters
// are removed, and " bottom" is trimmed and runs in the next round.
void Gallery::run_demo(std::string_view actions) {
  while (true) {
    const auto comma = actions.find(',');
    const std::string_view piece = core::text::trim_unicode_whitespace(actions.substr(0, comma));
    if (piece == "toasts") {
      // A minute instead of the three seconds of the buttons, so the four toasts stay up together.
      for (const auto& [kind, name] : kToastKinds) push_toast(kind, std::chrono::seconds(60));
    } else if (piece == "confirm") {
      open_confirm(true);
    } else if (piece == "bottom") {
      // The flag alone moves nothing; the scroll position is applied by the timer that rebuild()
      // starts.
      scroll_to_end_ = true;
      rebuild();
    }
    // This has to come before the removal: npos + 1 wraps to 0, so nothing would be removed and
    // the last piece would run forever.
    if (comma == std::string_view::npos) break;
    actions.remove_prefix(comma + 1);
  }
}

void open_gallery_window() {
  gallery_apply_environment();
  auto* window = new QWidget;
  // The window has no parent to delete it, so closing it is what frees it together with the
  // gallery.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setObjectName(QStringLiteral("gallery-window"));
  window->setWindowTitle(tr_key("gallery:title"));
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  // The gate comes from the process's own command line and environment, and settles the first
  // state of the checkbox.
  auto* gallery = new Gallery(probe::theme_gate_from_env(), window);
  layout->addWidget(gallery);
  window->resize(1200, 900);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // Relies on the resize above, since rect() gives the window's size. On a free area of 1920 by
    // 1040 the centres are (959, 519) and (599, 449), so the window goes to (360, 70). Without a
    // primary screen its placement is left to the platform.
    window->move(screen->availableGeometry().center() - window->rect().center());
  }
  // Must be done before the demo actions run, because push_toast() drops its toast when the window
  // has no overlays.
  ui::Overlays::install(window);
  window->show();
  QApplication::setQuitOnLastWindowClosed(true);
  // An empty variable counts as unset.
  if (const char* demo = std::getenv("SV_GALLERY_DEMO"); demo != nullptr && *demo != '\0') {
    QPointer<Gallery> target(gallery);
    const std::string actions(demo);
    // Waits for the event loop, so the actions meet a window that is already shown. The handler
    // keeps its own copy of the text, because run_demo() works on a view into it.
    QTimer::singleShot(0, gallery, [target, actions] {
      if (target) target->run_demo(actions);
    });
  }
}

}  // namespace sv::app::selftest
