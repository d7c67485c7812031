#include "app/platform/notice_window.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>

#include "ui/confirm.h"
#include "ui/dialog.h"
#include "ui/modal_layer.h"
#include "ui/theme.h"
#include "ui/title_bar.h"

namespace sv::app::platform {
namespace {

constexpr int kFrameBorder = 1;

int rem_px(float value) { return static_cast<int>(std::lround(ui::rems(value))); }

// The box of a confirmation: what its width leaves the texts is what the
// message is broken for (ui::confirm_message_prewrap).
int box_width() { return ui::confirm_width(INT_MAX / 2); }

}  // namespace

NoticeWindow::NoticeWindow(const QString& title, const QString& content,
                           const std::vector<QString>& labels) {
  setObjectName(QStringLiteral("notice-window"));
  ui::apply_title_bar_window_options(*this, title);
  setAccessibleName(title);
  setAccessibleDescription(content);

  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(kFrameBorder, kFrameBorder, kFrameBorder, kFrameBorder);
  frame->setSpacing(0);
  // The title bar names the program that speaks: the notice comes at a
  // start, before any other window of it.
  title_bar_ = new ui::TitleBar(QStringLiteral("Skelvoran"), this);
  title_bar_->button(ui::TitleBarButtonKind::Minimize)->hide();
  title_bar_->button(ui::TitleBarButtonKind::Maximize)->hide();
  frame->addWidget(title_bar_);

  // The box of a dialog (ui::ModalLayer): 1.5 rem at the sides, 1.25 rem
  // at the bottom, under the title bar's strip.
  auto* body = new QWidget(this);
  body->setObjectName(QStringLiteral("notice-body"));
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(rem_px(1.5F), rem_px(0.25F), rem_px(1.5F), rem_px(1.25F));
  column->setSpacing(rem_px(1.0F));
  // The confirmation's rows (ui::ConfirmBody): the glyph beside the texts,
  // then the buttons at the right.
  auto* main_row = new QHBoxLayout();
  main_row->setSpacing(rem_px(0.75F));
  main_row->addWidget(new ui::WarningGlyph(body), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(rem_px(0.5F));
  texts->addWidget(ui::dialog_title_label(title, QStringLiteral("notice-title"), body));
  texts->addWidget(ui::dialog_message_label(ui::confirm_message_prewrap(content, INT_MAX / 2),
                                            QStringLiteral("notice-message"), body));
  main_row->addLayout(texts, 1);
  column->addLayout(main_row);

  auto* answers = new QHBoxLayout();
  answers->setSpacing(rem_px(0.5F));
  answers->addStretch(1);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    buttons_.push_back(
        ui::make_answer_button(labels[i], QStringLiteral("notice-answer-%1").arg(i),
                               i == 0 ? ui::AnswerTone::Primary : ui::AnswerTone::Default, body));
    connect(buttons_.back(), &QPushButton::clicked, this, [this, i] { choose(i); });
  }
  // The default answer stands last, as a dialog's OK does.
  for (std::size_t i = 1; i < buttons_.size(); ++i) answers->addWidget(buttons_[i]);
  if (!buttons_.empty()) answers->addWidget(buttons_.front());
  column->addLayout(answers);
  frame->addWidget(body);

  // The keyboard starts on the default answer; Tab moves to the others.
  if (!buttons_.empty()) buttons_.front()->setFocus(Qt::OtherFocusReason);
  const int width = box_width() + 2 * kFrameBorder;
  setFixedSize(width, frame->totalHeightForWidth(width));
  connect(&ui::ThemeNotifier::instance(), &ui::ThemeNotifier::applied, this, [this] { update(); });
}

void NoticeWindow::choose(std::size_t index) {
  chosen_ = index;
  close();
}

void NoticeWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    close();
    return;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !buttons_.empty()) {
    event->accept();
    const auto focused = std::find(buttons_.begin(), buttons_.end(), focusWidget());
    choose(focused == buttons_.end()
               ? 0
               : static_cast<std::size_t>(std::distance(buttons_.begin(), focused)));
    return;
  }
  QWidget::keyPressEvent(event);
}

// The elevated background of a dialog's box, with a one-pixel border as the
// program's other frameless windows have.
void NoticeWindow::paintEvent(QPaintEvent*) {
  const ui::Palette& palette = ui::theme_palette();
  QPainter painter(this);
  painter.fillRect(rect(), palette.bg_elevated);
  painter.setPen(palette.border);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void NoticeWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  Q_EMIT finished();
}

std::optional<std::size_t> notice_window_show(const std::string& title, const std::string& content,
                                              std::span<const std::string> labels) {
  if (labels.empty()) return std::nullopt;
  std::vector<QString> texts;
  for (const std::string& label : labels) texts.push_back(QString::fromStdString(label));
  NoticeWindow window(QString::fromStdString(title), QString::fromStdString(content), texts);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    window.move(area.x() + (area.width() - window.width()) / 2,
                area.y() + (area.height() - window.height()) / 3);
  }
  QEventLoop loop;
  QObject::connect(&window, &NoticeWindow::finished, &loop, &QEventLoop::quit);
  window.show();
  window.raise();
  window.activateWindow();
  loop.exec();
  return window.chosen();
}

}  // namespace sv::app::platform
