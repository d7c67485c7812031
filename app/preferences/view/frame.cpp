/*
 * Draws the collapsible sidebar of the preferences window and sets it beside the page body. One
 * SidebarShape drives everything that moves: sidebar_shape() computes it from the target state and
 * the progress, and apply() passes it to the sidebar's width, the page rows and the header.
 * set_collapsed() applies the final shape at once or lets the animation driver call apply() with
 * each new progress. Clicks on page rows only ask the view for a page; the highlight comes back
 * through show_page(). sidebar_toggle() changes the view first and then writes the setting.
 */
#include "app/preferences/view/frame.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/i18n/i18n.h"
#include "app/preferences/app_logo.h"
#include "app/preferences/view/controls/badges.h"
#include "app/preferences/view/body.h"
#include "app/preferences/view/preferences_view.h"
#include "app/preferences/view/controls/rows.h"
#include "app/preferences/view/view_text.h"
#include "core/version.h"
#include "ui/button.h"
#include "ui/icon.h"
#include "ui/reduce_motion.h"
#include "ui/theme.h"

namespace sv::app::preferences::view {
namespace {

// These sizes are in rem and become pixels through px() where they are used, so the sidebar scales
// with the text size.
constexpr float kTabHeight = 2.25F;
constexpr float kLogoSize = 2.5F;
constexpr float kNavPadding = 0.75F;
// The icon of a page row sits where it is centred in the collapsed width.
constexpr float kTabIconLeft = 0.875F;
// Collapsed, a row is 4.25 - 2 * 0.75 = 2.75 rem wide. A 1 rem icon leaves 1.75 rem, which gives
// the 0.875 on each side, leaving aside the pixel of the border line. A change to the padding or
// the collapsed width has to be carried into kTabIconLeft.
constexpr float kTabIcon = 1.0F;
constexpr float kTabLabelLeft = 2.5F;
constexpr float kToggleSize = 2.0F;
constexpr std::string_view kProductName = "Skelvoran";

// A page row: its badge and, while labels are drawn, its title; on the
// selection colours when it is the current page.
class SidebarTab final : public QAbstractButton {
 public:
  SidebarTab(const Tab& tab, QWidget* parent) : QAbstractButton(parent), icon_(tab.icon) {
    setObjectName(qs(tab_id(tab.tab)));
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Has Qt repaint the row when the pointer enters or leaves; paintEvent() relies on this for
    // its hover colours.
    setAttribute(Qt::WA_Hover);
    // Ignoring the width hint lets the column decide how wide the row is, so titles never hold the
    // sidebar open while it shrinks.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  }
  void set_title(const QString& title) {
    setText(title);
    setAccessibleName(title);
  }
  // The tooltip replaces the title once labels are gone. It is taken from text(), so set_title()
  // has to run before this, as retranslate() does.
  void set_labels(bool labels, float opacity) {
    labels_ = labels;
    opacity_ = opacity;
    setToolTip(labels ? QString() : text());
    update();
  }
  [[nodiscard]] QSize sizeHint() const override { return {px(kTabLabelLeft), px(kTabHeight)}; }

 protected:
  // A checkable button would flip its own state on a click, and a click on the current page would
  // clear its mark. Doing nothing here leaves the state to show_page().
  void nextCheckState() override {}
  void paintEvent(QPaintEvent*) override {
    const ui::Palette& palette = ui::theme_palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ink = palette.secondary;
    // The current page is tested before the pointer, so hovering over it does not change its
    // colours.
    if (isChecked()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(palette.primary_bg);
      painter.drawRoundedRect(QRectF(rect()), ui::corner_radius(), ui::corner_radius());
      ink = palette.primary_text;
    } else if (underMouse()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(palette.fill_tertiary);
      painter.drawRoundedRect(QRectF(rect()), ui::corner_radius(), ui::corner_radius());
      ink = palette.text;
    }
    const int icon = px(kTabIcon);
    painter.drawImage(
        QPointF(px(kTabIconLeft), (height() - icon) / 2.0),
        ui::render_icon(ui::icon_asset_path(badge_icon(icon_)), icon, ink, devicePixelRatioF()));
    // The background and the icon are already painted at full strength; the opacity set below
    // fades only the title.
    if (!labels_) return;
    painter.setOpacity(opacity_);
    painter.setPen(ink);
    QFont font = ui::text_size_font(ui::TextSize::Small);
    font.setWeight(isChecked() ? QFont::DemiBold : QFont::Normal);
    painter.setFont(font);
    const int left = px(kTabLabelLeft);
    // At the start of an expansion labels count as drawn while the row is still about 2.75 rem
    // wide. 2.75 - 2.5 - 0.5 is negative, so the room is held at zero.
    const QRect room(left, 0, std::max(0, width() - left - px(0.5F)), height());
    painter.drawText(room, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(font).elidedText(text(), Qt::ElideRight, room.width()));
  }

 private:
  std::uint8_t icon_;
  bool labels_ = true;
  float opacity_ = 1.0F;
};

// The logo with the product name and the version beside it.
class SidebarHeader final : public QWidget {
 public:
  explicit SidebarHeader(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("preferences-sidebar-header"));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  }
  void set_labels(bool labels, float opacity) {
    labels_ = labels;
    opacity_ = opacity;
    update();
  }
  [[nodiscard]] QSize sizeHint() const override { return {px(kLogoSize), px(kLogoSize)}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ui::Palette& palette = ui::theme_palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int logo = px(kLogoSize);
    // Centres the logo over the column of page icons: 0.875 + 0.5 - 1.25 leaves 0.125 rem on its
    // left.
    const int left = px(kTabIconLeft + kTabIcon / 2) - logo / 2;
    painter.drawImage(QRect(std::max(0, left), 0, logo, logo), app_logo_image());
    if (!labels_) return;
    painter.setOpacity(opacity_);
    const int text_left = std::max(0, left) + logo + px(0.625F);
    const int room = std::max(0, width() - text_left);
    QFont name = ui::text_size_font(ui::TextSize::Medium);
    name.setWeight(QFont::DemiBold);
    painter.setFont(name);
    painter.setPen(palette.text);
    // Name and version meet an eighth of a rem below the logo's middle, the name resting on that
    // line and the version hanging from it.
    painter.drawText(QRect(text_left, 0, room, logo / 2 + px(0.125F)),
                     Qt::AlignLeft | Qt::AlignBottom, qs(kProductName));
    painter.setFont(ui::text_size_font(ui::TextSize::XSmall));
    painter.setPen(palette.tertiary);
    painter.drawText(QRect(text_left, logo / 2 + px(0.125F), room, logo / 2),
                     Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("v") + QString::fromUtf8(core::program_version()));
  }

 private:
  bool labels_ = true;
  float opacity_ = 1.0F;
};

// The line between two groups of pages.
class Divider final : public QWidget {
 public:
  // Has no object name, by which frame_test.cpp tells dividers from page rows.
  explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect().adjusted(px(0.25F), 0, -px(0.25F), 0), ui::theme_palette().border);
  }
};

}  // namespace

SidebarShape sidebar_shape(bool collapsed, std::optional<float> progress) {
  // Only a finished or absent animation can turn labels off. During a collapse they stay drawn,
  // though invisible in its second half, and the tooltips appear at the end.
  if (!progress || *progress >= 1.0F) {
    return {collapsed ? kSidebarCollapsedRems : kSidebarExpandedRems, !collapsed, 1.0F};
  }
  const float t = std::clamp(*progress, 0.0F, 1.0F);
  // Cubic ease-out: at t = 0.5 this is 1 - 0.125 = 0.875, so a collapse has reached 14 - 9.75 *
  // 0.875 = 5.46875 rem halfway through its time.
  const float eased = 1.0F - std::pow(1.0F - t, 3.0F);
  const float travel = kSidebarExpandedRems - kSidebarCollapsedRems;
  if (collapsed) {
    // The opacity is 0.5 at t = 0.25 and stays at zero from t = 0.5 on, before the narrow width
    // would cut the titles short.
    return {kSidebarExpandedRems - travel * eased, true, std::max(0.0F, 1.0F - 2.0F * t)};
  }
  // The reverse order: the width grows first, and the titles reach opacity 0.5 at t = 0.75.
  return {kSidebarCollapsedRems + travel * eased, true, std::max(0.0F, 2.0F * t - 1.0F)};
}

// nav_ is declared before header_, which needs it as its parent here. toggle_ stays null until the
// button is built, and apply() uses it unchecked, so nothing may call apply() before that point.
PreferencesSidebar::PreferencesSidebar(Preferences& view, QWidget* parent)
    : QWidget(parent),
      view_(view),
      nav_(new QWidget(this)),
      header_(new SidebarHeader(nav_)),
      toggle_(nullptr),
      shape_(sidebar_shape(view.sidebar_collapsed(), std::nullopt)) {
  setObjectName(QStringLiteral("preferences-sidebar"));
  auto* column = new QVBoxLayout(this);
  // The one pixel on the right is kept free for the border line that paintEvent() draws.
  column->setContentsMargins(0, 0, 1, 0);
  column->setSpacing(0);

  nav_->setObjectName(QStringLiteral("preferences-sidebar-nav"));
  auto* nav = new QVBoxLayout(nav_);
  const int pad = px(kNavPadding);
  nav->setContentsMargins(pad, pad, pad, pad);
  nav->setSpacing(px(0.125F));
  nav->addWidget(header_);
  nav->addSpacing(px(0.75F));
  std::optional<std::uint8_t> group;
  for (const Tab& tab : view.schema()) {
    // An empty group marks the first row, so no divider comes before it. The rest compares
    // neighbours only, so the pages of a group have to stand together in the schema.
    if (group && *group != tab.group) {
      nav->addSpacing(px(0.375F));
      nav->addWidget(new Divider(nav_));
      nav->addSpacing(px(0.375F));
    }
    group = tab.group;
    auto* row = new SidebarTab(tab, nav_);
    connect(row, &QAbstractButton::clicked, this,
            [this, page = tab.tab] { view_.preferences_select_page(page); });
    // The slot is the page's enum value, not its place in the schema. A page without a row leaves
    // a null entry, which show_page() and apply() skip.
    tabs_.at(static_cast<std::size_t>(tab.tab)) = row;
    nav->addWidget(row);
  }
  nav->addStretch(1);
  column->addWidget(nav_, 1);

  // The toggle's icon stands in the column of the page icons.
  auto* toggle_area = new QHBoxLayout();
  // 0.75 + 0.875 + 0.5 - 1 = 1.125 rem, which puts the middle of the 2 rem button at 2.125, half
  // the collapsed width.
  toggle_area->setContentsMargins(px(kNavPadding + kTabIconLeft + kTabIcon / 2 - kToggleSize / 2),
                                  pad, pad, pad);
  toggle_ = icon_button(QStringLiteral("preferences-sidebar-toggle"), ui::IconName::PanelLeftClose,
                        {}, this);
  toggle_->set_size(ui::ButtonSize::Medium);
  toggle_->set_on_click([this] { sidebar_toggle(view_); });
  toggle_area->addWidget(toggle_, 0, Qt::AlignLeft);
  toggle_area->addStretch(1);
  column->addLayout(toggle_area);
  // Comes last because it writes to the rows and the toggle, which must exist by now.
  retranslate();
  apply(shape_);
}

void PreferencesSidebar::show_page(PreferenceTab page) {
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    if (tabs_.at(i) != nullptr) tabs_.at(i)->setChecked(i == static_cast<std::size_t>(page));
  }
}

// The id is kept after an animation has run out, so the driver is asked as well.
bool PreferencesSidebar::animating() const {
  return animation_ != 0 && ui::AnimationDriver::instance().running(animation_);
}

void PreferencesSidebar::set_collapsed(bool collapsed, bool animated) {
  // An animation left running would go on applying shapes towards the old target.
  if (animation_ != 0) ui::AnimationDriver::instance().stop(animation_);
  animation_ = 0;
  if (!animated) {
    apply(sidebar_shape(collapsed, std::nullopt));
    return;
  }
  // Shows the first frame now instead of waiting for the driver's first tick.
  apply(sidebar_shape(collapsed, 0.0F));
  animation_ = ui::AnimationDriver::instance().start(
      this, kSidebarAnimation,
      [this, collapsed](float progress) { apply(sidebar_shape(collapsed, progress)); });
}

void PreferencesSidebar::apply(const SidebarShape& shape) {
  shape_ = shape;
  setFixedWidth(static_cast<int>(std::lround(ui::rems(shape.width_rems))));
  for (QAbstractButton* tab : tabs_) {
    if (tab != nullptr)
      static_cast<SidebarTab*>(tab)->set_labels(shape.labels, shape.label_opacity);
  }
  static_cast<SidebarHeader*>(header_)->set_labels(shape.labels, shape.label_opacity);
  // The button follows the view's state, not the shape, so it offers to expand as soon as a
  // collapse begins. The view must therefore hold the new state before this runs.
  const bool collapsed = view_.sidebar_collapsed();
  toggle_->set_icon(collapsed ? ui::IconName::PanelLeftOpen : ui::IconName::PanelLeftClose);
  const QString label = qs(
      i18n::i18n_text(collapsed ? "preferences:sidebar.expand" : "preferences:sidebar.collapse"));
  toggle_->set_label(label);
  toggle_->set_accessible_label(label);
  toggle_->setToolTip(label);
}

void PreferencesSidebar::retranslate() {
  for (const Tab& tab : view_.schema()) {
    // No null check is needed, since the constructor made a row for each page of the schema.
    auto* row = static_cast<SidebarTab*>(tabs_.at(static_cast<std::size_t>(tab.tab)));
    row->set_title(qs(tab_title(tab.tab)));
    row->set_labels(shape_.labels, shape_.label_opacity);
  }
  nav_->setAccessibleName(qs(i18n::i18n_text("preferences:windowTitle")));
  apply(shape_);
  update();
}

void PreferencesSidebar::paintEvent(QPaintEvent*) {
  const ui::Palette& palette = ui::theme_palette();
  QPainter painter(this);
  painter.fillRect(rect(), palette.bg_container);
  painter.fillRect(QRect(width() - 1, 0, 1, height()), palette.border);
}

void sidebar_toggle(Preferences& view) {
  const bool collapsed = !view.sidebar_collapsed();
  // The view goes first because a patch by itself moves the sidebar without animation; written
  // first, the setting could make it jump.
  view.set_sidebar_collapsed(collapsed, !ui::reduce_motion());
  preferences_apply_patch(view,
                          Document{{"appearance", {{"preferencesSidebarCollapsed", collapsed}}}});
}

// Both widgets are children of the view, so the returned pointers do not own them. The body has
// the stretch and takes whatever width the sidebar gives up.
void preferences_frame_render(Preferences& view, PreferencesSidebar*& sidebar,
                              PreferencesBody*& body) {
  auto* row = new QHBoxLayout(&view);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  sidebar = new PreferencesSidebar(view, &view);
  body = new PreferencesBody(view, &view);
  row->addWidget(sidebar);
  row->addWidget(body, 1);
}

}  // namespace sv::app::preferences::view
