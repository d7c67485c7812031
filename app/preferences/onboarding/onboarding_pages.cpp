/*
 * Builds the welcome, permissions and done steps out of small widgets that paint themselves from
 * the current palette. Texts are held as translation keys and icon colours are set from the theme,
 * so a change of language or theme is taken up by calling refresh_look on the widgets that have
 * it; backgrounds and borders read the palette at each painting instead. Qt parents own the
 * widgets, and cards made without a parent get theirs from feature_card_row. The permissions step
 * also keeps a reference to the view for its button, so the view has to outlive that page.
 */
#include "app/preferences/onboarding/onboarding_pages.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <utility>

#include "app/i18n/i18n.h"
#include "app/platform/admin_restart.h"
#include "app/preferences/app_logo.h"
#include "app/preferences/onboarding/onboarding_view.h"
#include "app/preferences/view/controls/badges.h"
#include "app/preferences/view/view_text.h"
#include "core/log/log.h"
#include "ui/button.h"
#include "ui/icon.h"
#include "ui/palette.h"

namespace sv::app::preferences::onboarding {
namespace {

using view::badge_element;
using view::px;
using view::set_color;
using view::tr_key;

// The badges of the cards (the preferences window's icon numbers).
constexpr std::uint8_t kOnboardingBadgeGear = 0;
constexpr std::uint8_t kOnboardingBadgeClipboardPlus = 3;
constexpr std::uint8_t kOnboardingBadgeClipboardArrow = 5;
constexpr std::uint8_t kOnboardingBadgeMagnifier = view::badge::kMagnifier;
constexpr std::uint8_t kOnboardingBadgeCircleCheck = 13;
constexpr std::uint8_t kOnboardingBadgeShield = 49;

constexpr float kOnboardingHeroSize = 3.5F;  // the logo and the done badge's box

// The program's logo, 3.5 rem square.
class OnboardingLogo final : public QWidget {
 public:
  explicit OnboardingLogo(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("onboarding-logo"));
    // The size is worked out from rem once, at construction; refresh_look plays no part in it.
    setFixedSize(px(kOnboardingHeroSize), px(kOnboardingHeroSize));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The image is 192 pixels square and is scaled to the widget's rectangle, so smoothing is
    // needed for clean edges.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), app_logo_image());
  }
};

// The done step's check mark: a 1.75 rem badge centred in a 3.5 rem tinted
// square.
class DoneBadge final : public QWidget, public FollowsLook {
 public:
  // The 1.75 rem icon sits in the middle of the 3.5 rem square, which leaves 0.875 rem of tint on
  // each side.
  explicit DoneBadge(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("onboarding-done-badge"));
    setFixedSize(px(kOnboardingHeroSize), px(kOnboardingHeroSize));
    auto* centre = new QHBoxLayout(this);
    centre->setContentsMargins(0, 0, 0, 0);
    icon_ = badge_element(kOnboardingBadgeCircleCheck, 1.75F, ui::theme_palette().success, this);
    centre->addWidget(icon_, 0, Qt::AlignCenter);
  }
  // Only the icon stores a colour and has to be told of a new one; the tint behind it is read from
  // the palette in paintEvent.
  void refresh_look() override { icon_->set_color(ui::theme_palette().success); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui::theme_palette().success_bg);
    const qreal radius = ui::rems(0.75F);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
  }

 private:
  ui::Icon* icon_;
};

// A column of the page's parts with the gaps of a step.
QVBoxLayout* onboarding_page_column(QWidget* page) {
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, px(0.5F), 0, px(1.0F));
  column->setSpacing(px(0.75F));
  return column;
}

// The centred hero of the welcome and done steps: the picture, the title
// and the description.
void add_onboarding_hero(QVBoxLayout* column, QWidget* picture, std::string title_key,
                         std::string description_key, QWidget* page) {
  column->addSpacing(px(1.0F));
  column->addWidget(picture, 0, Qt::AlignHCenter);
  auto* title = new KeyLabel(std::move(title_key), ui::TextSize::Large, TextTone::Normal, page);
  title->set_bold(true);
  title->setAlignment(Qt::AlignHCenter);
  auto* description =
      new KeyLabel(std::move(description_key), ui::TextSize::Small, TextTone::Secondary, page);
  description->setAlignment(Qt::AlignHCenter);
  column->addWidget(title);
  column->addWidget(description);
  column->addSpacing(px(0.75F));
}

}  // namespace

QColor text_tone_color(TextTone tone) {
  const ui::Palette& palette = ui::theme_palette();
  // The switch has no default, so a compiler can point out a tone added later without a colour.
  // Normal leaves it by break and shares the final return, which also answers a value outside the
  // enumeration.
  switch (tone) {
    case TextTone::Normal:
      break;
    case TextTone::Secondary:
      return palette.secondary;
    case TextTone::Tertiary:
      return palette.tertiary;
    case TextTone::Error:
      return palette.error;
  }
  return palette.text;
}

KeyLabel::KeyLabel(std::string key, ui::TextSize size, TextTone tone, QWidget* parent)
    : QLabel(parent), key_(std::move(key)), size_(size), tone_(tone) {
  setWordWrap(true);
  // Plain text keeps Qt from reading a translation that contains angle brackets as rich text.
  setTextFormat(Qt::PlainText);
  // The members are set by now, and the class is final, so this call from the constructor reaches
  // the right function.
  refresh_look();
}

void KeyLabel::set_key(std::string key) {
  key_ = std::move(key);
  refresh_look();
}

void KeyLabel::set_bold(bool bold) {
  bold_ = bold;
  refresh_look();
}

// Rebuilds font, colour and text from the stored key, size, tone and weight, so every setter can
// simply change its member and call this. A font or colour set on the label from outside is
// overwritten the next time it runs.
void KeyLabel::refresh_look() {
  QFont font = ui::text_size_font(size_);
  // The font is made anew from the text size each time, so the weight has to be applied again or a
  // title would lose it on the next refresh.
  if (bold_) font.setWeight(QFont::DemiBold);
  setFont(font);
  set_color(this, QPalette::WindowText, text_tone_color(tone_));
  setText(tr_key(key_));
}

StepProgress::StepProgress(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("onboarding-progress"));
  // Takes the full width it is offered but stays at the hinted height, so the segments stretch
  // sideways only.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// `current` is an index from 0, so a count of 5 with current 1 fills the first two segments.
void StepProgress::set_state(std::size_t count, std::size_t current) {
  count_ = count;
  current_ = current;
  update();
}

QSize StepProgress::sizeHint() const { return {px(8.0F), 4}; }

void StepProgress::paintEvent(QPaintEvent*) {
  // Without steps the unsigned `count_ - 1` would wrap around and the width would be divided by
  // zero.
  if (count_ == 0) return;
  const ui::Palette& palette = ui::theme_palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // The gaps between segments are taken off the width and the rest is shared equally. With a width
  // of 400, a gap of 6 and 4 steps, a segment is (400 - 18) / 4 = 95.5 wide and the second one
  // starts at 101.5.
  const qreal gap = ui::rems(0.375F);
  const qreal segment =
      (width() - gap * static_cast<qreal>(count_ - 1)) / static_cast<qreal>(count_);
  // Centres the 4-pixel bars when the layout gives the widget more height than it asked for.
  const qreal top = (height() - 4) / 2.0;
  for (std::size_t i = 0; i < count_; ++i) {
    painter.setBrush(filled(i) ? palette.primary : palette.fill_secondary);
    const QRectF bar(static_cast<qreal>(i) * (segment + gap), top, segment, 4);
    painter.drawRoundedRect(bar, 2, 2);
  }
}

CardFrame::CardFrame(QWidget* parent) : QWidget(parent) {}

void CardFrame::paintEvent(QPaintEvent*) {
  const ui::Palette& palette = ui::theme_palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(palette.border_secondary, 1));
  painter.setBrush(palette.bg_container);
  const qreal radius = ui::corner_radius_large();
  // A 1-pixel pen is centred on its path, so the rectangle is drawn half a pixel inside; otherwise
  // the outer half of the border would be cut off at the widget's edge.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

FeatureCard::FeatureCard(std::uint8_t badge, std::string title_key, std::string description_key,
                         QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  const int margin = px(1.0F);
  column->setContentsMargins(margin, margin, margin, margin);
  column->setSpacing(px(0.5F));
  icon_ = badge_element(badge, 1.25F, ui::theme_palette().primary, this);
  column->addWidget(icon_);
  auto* title = new KeyLabel(std::move(title_key), ui::TextSize::Medium, TextTone::Normal, this);
  title->set_bold(true);
  column->addWidget(title);
  column->addWidget(
      new KeyLabel(std::move(description_key), ui::TextSize::Small, TextTone::Secondary, this));
  // Takes up spare height below the texts, so cards of different text length in one row keep their
  // icons and titles aligned at the top. It is item 3 of the layout, after the icon, the title and
  // the description.
  column->addStretch(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// The labels inside the card are FollowsLook widgets of their own and are refreshed separately, so
// only the icon is handled here.
void FeatureCard::refresh_look() { icon_->set_color(ui::theme_palette().primary); }

void FeatureCard::paintEvent(QPaintEvent*) {
  const ui::Palette& palette = ui::theme_palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(palette.border_secondary, 1));
  painter.setBrush(palette.bg_container);
  const qreal radius = ui::corner_radius_large();
  // Inset by half the pen's width, as in CardFrame, to keep the border whole.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

FeatureCard* onboarding_feature_card(std::uint8_t badge, std::string title_key,
                                     std::string description_key, QWidget* parent) {
  return new FeatureCard(badge, std::move(title_key), std::move(description_key), parent);
}

// The three cards must not be null. They are usually created without a parent, because the row
// that will own them does not exist until this call.
QWidget* feature_card_row(FeatureCard* first, FeatureCard* second, FeatureCard* third,
                          QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(px(0.75F));
  for (FeatureCard* card : {first, second, third}) {
    card->setParent(row);
    // The same stretch factor for each card shares the row's width evenly.
    line->addWidget(card, 1);
  }
  return row;
}

QWidget* onboarding_step_heading(std::string title_key, std::string description_key,
                                 QWidget* parent) {
  auto* heading = new QWidget(parent);
  auto* column = new QVBoxLayout(heading);
  column->setContentsMargins(0, 0, 0, px(0.25F));
  column->setSpacing(px(0.25F));
  auto* title = new KeyLabel(std::move(title_key), ui::TextSize::Large, TextTone::Normal, heading);
  title->set_bold(true);
  column->addWidget(title);
  column->addWidget(
      new KeyLabel(std::move(description_key), ui::TextSize::Small, TextTone::Secondary, heading));
  return heading;
}

QWidget* welcome_page(QWidget* parent) {
  auto* page = new QWidget(parent);
  page->setObjectName(QStringLiteral("onboarding-step-welcome"));
  QVBoxLayout* column = onboarding_page_column(page);
  add_onboarding_hero(column, new OnboardingLogo(page), "onboarding:welcome.title",
                      "onboarding:welcome.description", page);
  column->addWidget(feature_card_row(
      onboarding_feature_card(kOnboardingBadgeClipboardPlus,
                              "onboarding:welcome.features.capture.title",
                              "onboarding:welcome.features.capture.description"),
      onboarding_feature_card(kOnboardingBadgeMagnifier, "onboarding:welcome.features.search.title",
                              "onboarding:welcome.features.search.description"),
      onboarding_feature_card(kOnboardingBadgeClipboardArrow,
                              "onboarding:welcome.features.reuse.title",
                              "onboarding:welcome.features.reuse.description"),
      page));
  column->addStretch(1);
  return page;
}

QWidget* permissions_page(Onboarding& view, QWidget* parent) {
  auto* page = new QWidget(parent);
  page->setObjectName(QStringLiteral("onboarding-step-permissions"));
  QVBoxLayout* column = onboarding_page_column(page);
  column->addWidget(onboarding_step_heading("onboarding:permissions.title",
                                            "onboarding:permissions.description.windows", page));
  // Passing the page as parent is enough for ownership here, since a single card needs no row
  // around it.
  auto* card = onboarding_feature_card(
      kOnboardingBadgeShield, "preferences:schema.settings.permissions.runAsAdministrator.title",
      "preferences:schema.settings.permissions.runAsAdministrator.description", page);
  // The label is translated once, while the page is built.
  auto* open =
      new ui::Button(QStringLiteral("onboarding-admin"), tr_key("common:actions.open"), card);
  open->set_size(ui::ButtonSize::Small);
  // The handler refers to the view rather than to the page, and reads the restart hook from the
  // context at the time of the click. Without a hook the click does nothing.
  open->set_on_click([&view] {
    if (!view.context().admin_restart) return;
    // The elevated start takes over; a refusal keeps this program as it is.
    platform::admin_restart(view.context().admin_restart, &view, [](Result<void> restarted) {
      if (!restarted) {
        core::log::warn(kOnboardingTarget, "administrator restart from onboarding failed: {}",
                        restarted.error().full());
      }
    });
  });
  // The cast relies on the FeatureCard constructor having installed a QVBoxLayout. Index 3 is the
  // place of the stretch, so the button lands between the description and the stretch; an item
  // added to the card earlier would shift this index.
  static_cast<QVBoxLayout*>(card->layout())->insertWidget(3, open, 0, Qt::AlignLeft);
  column->addWidget(card);
  column->addStretch(1);
  return page;
}

QWidget* done_page(QWidget* parent) {
  auto* page = new QWidget(parent);
  page->setObjectName(QStringLiteral("onboarding-step-done"));
  QVBoxLayout* column = onboarding_page_column(page);
  // Same layout as the welcome step, with the check mark in place of the logo.
  add_onboarding_hero(column, new DoneBadge(page), "onboarding:done.title",
                      "onboarding:done.description", page);
  column->addWidget(feature_card_row(
      onboarding_feature_card(kOnboardingBadgeClipboardPlus, "onboarding:done.cards.open.title",
                              "onboarding:done.cards.open.description"),
      onboarding_feature_card(kOnboardingBadgeMagnifier, "onboarding:done.cards.search.title",
                              "onboarding:done.cards.search.description"),
      onboarding_feature_card(kOnboardingBadgeGear, "onboarding:done.cards.preferences.title",
                              "onboarding:done.cards.preferences.description"),
      page));
  column->addStretch(1);
  return page;
}

}  // namespace sv::app::preferences::onboarding
