/*
 * Builds a window's caption strip from a stretching caption and three fixed-width buttons, all
 * painted here from the theme. Caption and buttons act on `window()`, looked up when needed, so a
 * strip can be created first and placed in its window later. Once shown, the strip filters that
 * window's events: a change of activation or window state repaints the parts and renames the
 * maximize button. Colours and icons are worked out while painting, so a repaint is enough to
 * bring them up to date.
 */
#include "ui/title_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "ui/component_strings.h"
#include "ui/icon.h"
#include "ui/theme.h"

namespace sv::ui {
namespace {

constexpr int kTitleBarHeight = 32;
constexpr int kButtonWidth = 46;

// Rounds to whole pixels: the 0.9375 rem icon is 15 px at scale 1.0 and 22.5, so 23 px, at scale
// 1.5.
int px(float value) { return static_cast<int>(std::lround(value)); }

}  // namespace

// Height and button width are fixed pixels; font, padding and icon grow with the text scale.
TitleBarStyle title_bar_style(bool window_active) {
  const TitleBarColors& colors = theme_colors().title_bar;
  return {text_size_font(TextSize::XSmall),
          kTitleBarHeight,
          kButtonWidth,
          rems(0.75F),
          rems(0.9375F),
          window_active ? colors.active_text : colors.inactive_text};
}

void toggle_maximized(QWidget& window) {
  if (window.isMaximized()) {
    window.showNormal();
  } else {
    window.showMaximized();
  }
}

void apply_title_bar_window_options(QWidget& window, const QString& title) {
  window.setWindowTitle(title);
  // Qt hides a visible widget when its window flags change, so this belongs before the window is
  // shown.
  window.setWindowFlag(Qt::FramelessWindowHint, true);
}

TitleBarButton::TitleBarButton(TitleBarButtonKind kind, QWidget* parent)
    : QAbstractButton(parent), kind_(kind) {
  // Indexed by `TitleBarButtonKind`, so the names must keep the order of its enumerators.
  static constexpr const char* kNames[] = {"title-bar-minimize", "title-bar-maximize",
                                           "title-bar-close"};
  setObjectName(QString::fromLatin1(kNames[static_cast<int>(kind)]));
  // Makes Qt repaint the button when the pointer enters or leaves; the colours read `underMouse()`
  // during painting and would otherwise go stale.
  setAttribute(Qt::WA_Hover);
  // Keeps clicks and the Tab key from taking the keyboard focus away from the window's content.
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  refresh_name();
  connect(&ComponentStringsNotifier::instance(), &ComponentStringsNotifier::changed, this,
          &TitleBarButton::refresh_name);
  connect(this, &QAbstractButton::clicked, this, [this] {
    QWidget& target = *window();
    switch (kind_) {
      case TitleBarButtonKind::Minimize:
        target.showMinimized();
        break;
      case TitleBarButtonKind::Maximize:
        toggle_maximized(target);
        break;
      case TitleBarButtonKind::Close:
        target.close();
        break;
    }
  });
}

IconName TitleBarButton::icon() const {
  switch (kind_) {
    case TitleBarButtonKind::Minimize:
      return IconName::WindowMinimize;
    case TitleBarButtonKind::Maximize:
      // Asks the window each time instead of keeping a flag, so changes made by the window manager
      // are seen too.
      return window()->isMaximized() ? IconName::WindowRestore : IconName::WindowMaximize;
    case TitleBarButtonKind::Close:
      break;
  }
  return IconName::WindowClose;
}

void TitleBarButton::refresh_name() {
  const ComponentStrings& strings = component_strings();
  // Switches on the icon rather than on the kind, so that name and picture agree: a maximized
  // window yields WindowRestore and hence the restore text.
  switch (icon()) {
    case IconName::WindowMinimize:
      setAccessibleName(strings.minimize);
      return;
    case IconName::WindowMaximize:
      setAccessibleName(strings.maximize);
      return;
    case IconName::WindowRestore:
      setAccessibleName(strings.restore);
      return;
    default:
      setAccessibleName(strings.close);
      return;
  }
}

QColor TitleBarButton::icon_color() const {
  if (kind_ == TitleBarButtonKind::Close && (isDown() || underMouse())) {
    return theme_colors().title_bar.close_icon_active;
  }
  return title_bar_style(window()->isActiveWindow()).title;
}

QColor TitleBarButton::background() const {
  const TitleBarColors& colors = theme_colors().title_bar;
  const bool close = kind_ == TitleBarButtonKind::Close;
  // Tested before hover, because a held button is normally under the pointer as well and would
  // otherwise show the hover colour.
  if (isDown()) return close ? colors.close_pressed : colors.button_pressed;
  if (underMouse()) return close ? colors.close_hover : colors.button_hover;
  return Qt::transparent;
}

QSize TitleBarButton::sizeHint() const { return {kButtonWidth, kTitleBarHeight}; }

void TitleBarButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), background());
  // The activity flag is irrelevant here, as only the icon size is used. At scale 1.0 the 15 px
  // icon sits at x (46 - 15) / 2 = 15 and y (32 - 15) / 2 = 8.
  const int size = px(title_bar_style(true).icon);
  painter.drawPixmap((width() - size) / 2, (height() - size) / 2,
                     icon_pixmap(icon_asset_path(icon()), size, icon_color(), devicePixelRatioF()));
}

TitleCaption::TitleCaption(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("title-bar-drag"));
  // Ignored makes the layout disregard the size hint: the caption takes what the buttons leave and
  // can shrink to nothing, so a long title does not widen the window.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
  setMinimumWidth(0);
}

void TitleCaption::set_title(std::optional<QString> title) {
  title_ = std::move(title);
  update();
}

QString TitleCaption::shown_title() const {
  if (!title_) return {};
  const TitleBarStyle style = title_bar_style(true);
  // The padding counts on both sides: a 262 px caption at scale 1.0 leaves 262 - 2 x 12 = 238 px
  // for text. The lower bound of 0 covers a caption narrower than its padding.
  return QFontMetrics(style.title_font)
      .elidedText(*title_, Qt::ElideRight, std::max(0, width() - 2 * px(style.padding_x)));
}

void TitleCaption::paintEvent(QPaintEvent*) {
  if (!title_) return;
  const TitleBarStyle style = title_bar_style(window()->isActiveWindow());
  QPainter painter(this);
  painter.setFont(style.title_font);
  painter.setPen(style.title);
  painter.drawText(rect().adjusted(px(style.padding_x), 0, -px(style.padding_x), 0),
                   Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown_title());
}

void TitleCaption::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // The handle is null until the native window exists, and the press is then just accepted.
  // Otherwise the window system takes over the drag, so no mouse moves are tracked here.
  if (QWindow* handle = window()->windowHandle()) handle->startSystemMove();
  event->accept();
}

void TitleCaption::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
  toggle_maximized(*window());
  event->accept();
}

TitleBar::TitleBar(std::optional<QString> title, QWidget* parent)
    : QWidget(parent),
      caption_(new TitleCaption(this)),
      minimize_(new TitleBarButton(TitleBarButtonKind::Minimize, this)),
      maximize_(new TitleBarButton(TitleBarButtonKind::Maximize, this)),
      close_(new TitleBarButton(TitleBarButtonKind::Close, this)) {
  setObjectName(QStringLiteral("title-bar"));
  setFixedHeight(kTitleBarHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // With the only stretch factor in the row, the caption absorbs all spare width.
  row->addWidget(caption_, 1);
  for (QWidget* button : {minimize_, maximize_, close_}) row->addWidget(button);
  caption_->set_title(std::move(title));
  connect(&ThemeNotifier::instance(), &ThemeNotifier::applied, this, [this] { update(); });
}

TitleBarButton* TitleBar::button(TitleBarButtonKind kind) const {
  switch (kind) {
    case TitleBarButtonKind::Minimize:
      return minimize_;
    case TitleBarButtonKind::Maximize:
      return maximize_;
    case TitleBarButtonKind::Close:
      break;
  }
  return close_;
}

// At scale 1.0 this is 3 x 46 + 192 = 330 px wide; the minimum below leaves out the caption's
// share.
QSize TitleBar::sizeHint() const { return {3 * kButtonWidth + px(rems(12.0F)), kTitleBarHeight}; }

QSize TitleBar::minimumSizeHint() const { return {3 * kButtonWidth, kTitleBarHeight}; }

void TitleBar::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The filter is installed here because the final window may not be known in the constructor.
  // Show events can recur, and removing first keeps a single registration.
  window()->removeEventFilter(this);
  window()->installEventFilter(this);
}

// The title colour and the maximize icon follow the window.
bool TitleBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window() &&
      (event->type() == QEvent::WindowStateChange || event->type() == QEvent::ActivationChange)) {
    caption_->update();
    for (QWidget* button : {minimize_, maximize_, close_}) button->update();
    // The window's state has already changed when this event arrives, so the button reads the new
    // one.
    maximize_->refresh_name();
  }
  // Passes on the base result, so the window still handles the event itself.
  return QWidget::eventFilter(watched, event);
}

}  // namespace sv::ui
