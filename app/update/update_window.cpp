#include "app/update/update_window.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <numbers>
#include <utility>

#include "app/i18n/i18n.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/root/core_root.h"
#include "ui/asset_source.h"
#include "ui/button.h"
#include "ui/component_strings.h"
#include "ui/reduce_motion.h"
#include "ui/scroll_area.h"
#include "ui/svg_image.h"
#include "ui/theme.h"
#include "ui/top_level_frame.h"
#include "updater/check.h"
#include "updater/handoff/handoff.h"
#include "updater/updater.h"

#ifdef _WIN32
#include "os/win/window_reveal.h"
#endif

namespace sv::app::update {
namespace {

using core::log::target::kPlatformUpdater;
using sv::updater::DownloadProgress;
using sv::updater::UpdateDetails;
using sv::updater::UpdateStatus;

constexpr int kUpdateLogoSize = 56;

int update_px(float value) { return static_cast<int>(std::lround(value)); }
QString update_qs(const std::string& text) { return QString::fromStdString(text); }

bool update_english_interface() {
  return i18n::current_language() == core::InterfaceLanguage::EnUS;
}

// UI-thread global: the open window.
QPointer<UpdateWindow> held_update_window;

// The program's logo beside the heading.
class UpdateLogo final : public QWidget {
 public:
  explicit UpdateLogo(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("update-logo"));
    setFixedSize(kUpdateLogoSize, kUpdateLogoSize);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const auto drawing = ui::asset_load(QStringLiteral("icons/app-logo.svg"));
    if (!drawing.bytes) return;
    const qreal ratio = devicePixelRatioF();
    QImage logo =
        ui::render_svg_image(*drawing.bytes, QSize(static_cast<int>(std::ceil(width() * ratio)),
                                                   static_cast<int>(std::ceil(height() * ratio))));
    if (logo.isNull()) return;
    logo.setDevicePixelRatio(ratio);
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), logo);
  }
};

// The top-level window: the title bar over the view, a one-pixel border.
// Its title is the view's, which follows the phase and the language.
class UpdateWindowFrame final : public ui::TopLevelFrame {
 public:
  UpdateWindowFrame(UpdateStatus status, UpdateWindowServices services, bool english)
      : ui::TopLevelFrame({.object_name = QStringLiteral("update-window-frame"),
                           .title_bar = true,
                           // The window keeps its size: there is nothing to maximize.
                           .maximize = false,
                           .overlays = false,
                           .may_close =
                               [this] {
                                 update_window_host_forget(view_);
                                 return true;
                               }}),
        view_(new UpdateWindow(std::move(status), std::move(services), english, this)) {
    set_view(view_);
    set_title(update_qs(view_->content().title));
    connect(view_, &UpdateWindow::titleChanged, this, &UpdateWindowFrame::set_title);
  }

  [[nodiscard]] UpdateWindow* view() const { return view_; }

 private:
  UpdateWindow* view_;
};

// The window's size: taller when it shows release notes.
QSize update_window_size(bool has_notes) {
  return {kUpdateWindowWidth, has_notes ? kUpdateWindowHeightWithNotes : kUpdateWindowHeight};
}

// Centred on the main display.
void place_update_window(QWidget& window, QSize size) {
  window.setFixedSize(size);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    window.move(area.x() + (area.width() - size.width()) / 2,
                area.y() + (area.height() - size.height()) / 2);
  }
}

QLabel* update_text_label(const QString& id, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(id);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  return label;
}

void set_update_label_look(QLabel& label, ui::TextSize size, const QColor& color,
                           bool bold = false) {
  QFont font = ui::text_size_font(size);
  font.setBold(bold);
  label.setFont(font);
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, color);
  label.setPalette(palette);
}

}  // namespace

UpdateWindowServices update_window_services(
    std::shared_ptr<sv::updater::Updater> updater, sv::updater::UpdaterUi ui, QObject* context,
    std::function<Result<void>(std::string_view url)> open_link,
    std::function<void(std::uint64_t native_window)> take_foreground) {
  UpdateWindowServices services;
  services.context = context;
  services.open_link = std::move(open_link);
  services.take_foreground = std::move(take_foreground);
  if (!updater) return services;
  services.runtime = updater->core->runtime;
  services.check = [updater] { return sv::updater::check_for_updates(updater, false); };
  services.download = [updater, ui = std::move(ui)](std::string version) {
    return sv::updater::download_and_verify_update(
        updater, std::move(version),
        [ui](const DownloadProgress& progress) { ui.send_download_progress(progress); });
  };
  services.install = [updater](std::string version) {
    return sv::updater::install_update(updater, std::move(version));
  };
  return services;
}

// --- the progress bar ---

UpdateProgressBar::UpdateProgressBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("update-progress"));
  setFixedHeight(kUpdateProgressBarHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

UpdateProgressBar::~UpdateProgressBar() {
  if (pulse_) ui::AnimationDriver::instance().stop(*pulse_);
}

QSize UpdateProgressBar::sizeHint() const { return {kUpdateWindowWidth, kUpdateProgressBarHeight}; }

void UpdateProgressBar::set_fill(float fill) {
  if (fill == fill_) return;
  fill_ = fill;
  update();
}

void UpdateProgressBar::set_pulsing(bool pulsing) {
  if (pulsing == this->pulsing() && (pulsing || opacity_ == 1.0F)) return;
  if (pulse_) ui::AnimationDriver::instance().stop(*pulse_);
  pulse_.reset();
  setObjectName(pulsing ? QStringLiteral("update-checking") : QStringLiteral("update-progress"));
  opacity_ = pulsing ? (kUpdatePulseLow + kUpdatePulseHigh) / 2 : 1.0F;
  if (pulsing) start_pulse_period();
  update();
}

// One period of the pulse, from the low opacity up and back; the next
// period starts as this one ends. Under reduced motion nothing moves.
void UpdateProgressBar::start_pulse_period() {
  if (ui::reduce_motion()) {
    pulse_ = 0;  // pulsing, without an animation
    return;
  }
  pulse_ = ui::AnimationDriver::instance().start(this, kUpdatePulsePeriod, [this](float t) {
    const float swing = (1.0F - std::cos(2.0F * std::numbers::pi_v<float> * t)) / 2.0F;
    opacity_ = kUpdatePulseLow + (kUpdatePulseHigh - kUpdatePulseLow) * swing;
    update();
    if (t >= 1.0F) start_pulse_period();
  });
}

void UpdateProgressBar::paintEvent(QPaintEvent*) {
  const ui::Palette& palette = ui::theme_palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const qreal radius = height() / 2.0;
  painter.setBrush(palette.fill_secondary);
  painter.drawRoundedRect(QRectF(rect()), radius, radius);
  const qreal filled = std::round(width() * static_cast<qreal>(fill_));
  if (filled <= 0) return;
  painter.setOpacity(opacity_);
  painter.setBrush(palette.primary);
  painter.drawRoundedRect(QRectF(0, 0, filled, height()), radius, radius);
}

// --- the view ---

UpdateWindow::UpdateWindow(UpdateStatus status, UpdateWindowServices services, bool english,
                           QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      english_(english),
      heading_(update_text_label(QStringLiteral("update-heading"), this)),
      body_(update_text_label(QStringLiteral("update-body"), this)),
      manual_install_(update_text_label(QStringLiteral("update-manual-install"), this)),
      notes_label_(update_text_label(QStringLiteral("update-notes-label"), this)),
      notes_scroll_(new ui::ScrollArea(QStringLiteral("update-notes-scroll"), this)),
      bar_(new UpdateProgressBar(this)),
      progress_text_(update_text_label(QStringLiteral("update-progress-text"), this)),
      release_link_(new ui::Button(QStringLiteral("update-release-notes"), {}, this)) {
  setObjectName(QStringLiteral("update-window"));
  setFocusPolicy(Qt::ClickFocus);
  state_.status = std::move(status);
  state_.has_notes = update_window_has_notes(state_.status, english_);

  const int padding = update_px(ui::rems(1.25F));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(padding, update_px(ui::rems(0.5F)), padding, padding);
  column->setSpacing(update_px(ui::rems(0.625F)));

  auto* top = new QHBoxLayout();
  top->setSpacing(update_px(ui::rems(1.0F)));
  top->addWidget(new UpdateLogo(this), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(update_px(ui::rems(0.375F)));
  texts->addWidget(heading_);
  texts->addWidget(body_);
  texts->addWidget(manual_install_);
  top->addLayout(texts, 1);
  column->addLayout(top);

  column->addWidget(notes_label_);
  notes_scroll_->content_layout()->setSpacing(update_px(ui::rems(0.25F)));
  column->addWidget(notes_scroll_, 1);
  column->addWidget(bar_);
  column->addWidget(progress_text_);
  // Without notes the free height goes here, so the footer stays at the
  // bottom.
  column->addStretch(1);
  filler_index_ = column->count() - 1;
  column_ = column;

  auto* footer = new QHBoxLayout();
  footer->setSpacing(update_px(ui::rems(0.5F)));
  release_link_->set_variant(ui::ButtonVariant::Link);
  release_link_->set_on_click([this] { open_release_page(); });
  footer->addWidget(release_link_, 0, Qt::AlignVCenter);
  footer->addStretch(1);
  buttons_row_ = new QHBoxLayout();
  buttons_row_->setSpacing(update_px(ui::rems(0.5F)));
  footer->addLayout(buttons_row_);
  column->addLayout(footer);

  refresh();
  connect(&ui::ComponentStringsNotifier::instance(), &ui::ComponentStringsNotifier::changed, this,
          &UpdateWindow::follow_language);
  connect(&ui::ThemeNotifier::instance(), &ui::ThemeNotifier::applied, this,
          &UpdateWindow::refresh);
}

UpdateWindow::~UpdateWindow() { update_window_host_forget(this); }

void UpdateWindow::follow_language() {
  english_ = update_english_interface();
  const bool had_notes = state_.has_notes;
  state_.has_notes = update_window_has_notes(state_.status, english_);
  // Notes that only one language has change the height; the window keeps
  // its place in the work.
  if (had_notes != state_.has_notes) {
    place_update_window(*window(), update_window_size(state_.has_notes));
  }
  refresh();
}

void UpdateWindow::refresh() {
  const UpdateWindowContent previous =
      std::exchange(content_, update_window_content(state_, english_));
  const ui::Palette& palette = ui::theme_palette();
  set_update_label_look(*heading_, ui::TextSize::Large, palette.text, true);
  set_update_label_look(*body_, ui::TextSize::Small, palette.secondary);
  set_update_label_look(*manual_install_, ui::TextSize::Small, palette.secondary);
  set_update_label_look(*notes_label_, ui::TextSize::Small, palette.text, true);
  set_update_label_look(*progress_text_, ui::TextSize::XSmall, palette.secondary);

  heading_->setText(update_qs(content_.heading));
  body_->setText(update_qs(content_.body));
  manual_install_->setVisible(content_.manual_install.has_value());
  manual_install_->setText(update_qs(content_.manual_install.value_or("")));
  notes_label_->setText(update_qs(i18n::i18n_text("common:update.notes")));
  notes_scroll_->setAccessibleName(notes_label_->text());
  notes_label_->setVisible(content_.notes.has_value());
  notes_scroll_->setVisible(content_.notes.has_value());
  column_->setStretch(filler_index_, content_.notes ? 0 : 1);
  if (content_.notes != previous.notes || notes_scroll_->content_layout()->count() == 0) {
    rebuild_notes();
  } else {
    for (auto* line : notes_scroll_->content()->findChildren<QLabel*>()) {
      set_update_label_look(*line, ui::TextSize::Small, palette.secondary);
    }
  }
  release_link_->set_label(update_qs(i18n::i18n_text("common:update.releaseNotes")));
  release_link_->setVisible(content_.release_link);
  bar_->setVisible(content_.bar_fill.has_value());
  bar_->set_fill(content_.bar_fill.value_or(0));
  bar_->set_pulsing(content_.pulsing);
  bar_->setAccessibleName(update_qs(content_.progress_text.value_or(content_.heading)));
  progress_text_->setVisible(content_.progress_text.has_value());
  progress_text_->setText(update_qs(content_.progress_text.value_or("")));
  rebuild_buttons();

  const QString title = update_qs(content_.title);
  if (title != title_cache_) {
    title_cache_ = title;
    Q_EMIT titleChanged(title);
  }
  update();
}

void UpdateWindow::rebuild_notes() {
  QVBoxLayout* lines = notes_scroll_->content_layout();
  while (QLayoutItem* item = lines->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (!content_.notes) return;
  const ui::Palette& palette = ui::theme_palette();
  std::string_view rest = *content_.notes;
  while (true) {
    const std::size_t end = rest.find('\n');
    QLabel* line = update_text_label(QStringLiteral("update-note-line"), notes_scroll_->content());
    line->setText(update_qs(std::string(rest.substr(0, end))));
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    set_update_label_look(*line, ui::TextSize::Small, palette.secondary);
    lines->addWidget(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  lines->addStretch(1);
}

void UpdateWindow::rebuild_buttons() {
  bool same = buttons_.size() == content_.buttons.size();
  for (std::size_t i = 0; same && i < buttons_.size(); ++i) {
    same = buttons_[i]->objectName() == QLatin1String(content_.buttons[i].id);
  }
  if (same) {
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
      buttons_[i]->set_label(update_qs(i18n::i18n_text(content_.buttons[i].key)));
    }
    return;
  }
  // A clicked button may be the one going: it leaves now and is deleted once
  // its click is over.
  bool focus_leaves = false;
  for (ui::Button* button : buttons_) {
    focus_leaves = focus_leaves || button->hasFocus();
    buttons_row_->removeWidget(button);
    button->hide();
    button->setObjectName(QString());
    button->deleteLater();
  }
  buttons_.clear();
  for (const UpdateWindowButton& spec : content_.buttons) {
    auto* button =
        new ui::Button(QLatin1String(spec.id), update_qs(i18n::i18n_text(spec.key)), this);
    button->set_variant(spec.primary ? ui::ButtonVariant::Primary : ui::ButtonVariant::Default);
    const std::string_view id = spec.id;
    button->set_on_click([this, id] {
      if (id == "update-check-again") {
        update_window_check_again();
      } else if (id == "update-download") {
        update_window_download();
      } else if (id == "update-install") {
        update_window_install();
      } else {
        close_window();
      }
    });
    buttons_row_->addWidget(button);
    // At once, not at the layout's next show of new children.
    if (isVisible()) button->show();
    buttons_.push_back(button);
  }
  // The focus of a button that went stays with the window rather than
  // moving on to the release-page link.
  if (focus_leaves) setFocus(Qt::OtherFocusReason);
}

template <class T, class Done>
void UpdateWindow::start_task(asio::awaitable<Result<T>> operation, Done done) {
  std::erase_if(tasks_, [](const bridge::UiTask& task) { return task.finished(); });
  tasks_.push_back(bridge::UiTask::start(*services_.runtime, services_.context,
                                         std::move(operation), std::move(done)));
}

bool UpdateWindow::update_window_apply_status(UpdateStatus status) {
  const auto version_of = [](const UpdateStatus& s) {
    return s.details ? std::optional(s.details->version) : std::nullopt;
  };
  const bool other_release = version_of(state_.status) != version_of(status);
  state_.status = std::move(status);
  state_.error_text.reset();
  state_.check_failed = false;
  state_.checks_nothing = false;
  if (other_release) {
    state_.progress.reset();
    state_.ready.reset();
    state_.downloading = false;
    state_.installing = false;
  }
  const bool had_notes = state_.has_notes;
  state_.has_notes = update_window_has_notes(state_.status, english_);
  if (had_notes == state_.has_notes) refresh();
  return had_notes != state_.has_notes;
}

void UpdateWindow::update_window_check_again() {
  if (update_window_busy(state_) || !services_.runtime || !services_.check) return;
  state_.checking = true;
  state_.error_text.reset();
  state_.check_failed = false;
  state_.checks_nothing = false;
  refresh();
  start_task(services_.check(), [window = QPointer<UpdateWindow>(this)](Result<UpdateStatus> r) {
    if (!window) {
      core::log::debug(kPlatformUpdater, "the update window closed before the check completed: {}",
                       !r           ? r.error().full()
                       : r->details ? r->details->version
                                    : std::string("no update"));
      return;
    }
    window->apply_check_result(std::move(r));
  });
}

void UpdateWindow::apply_check_result(Result<UpdateStatus> result) {
  state_.checking = false;
  if (!result) {
    core::log::warn(kPlatformUpdater, "manual update check failed: {}", result.error().full());
    state_.error_text = result.error().full();
    state_.check_failed = true;
    state_.checks_nothing = sv::updater::check_found_no_endpoint(result.error());
    refresh();
    return;
  }
  UpdateStatus status = *result;
  if (!update_window_apply_status(std::move(*result))) return;
  // The height follows the notes: a window of the other height takes over
  // once this update is over.
  QTimer::singleShot(0, services_.context,
                     [window = QPointer<UpdateWindow>(this), status = std::move(status)] {
                       if (window) reopen_update_window(*window, status);
                     });
}

void UpdateWindow::update_window_download() {
  if (update_window_busy(state_) || !state_.status.details || !services_.runtime ||
      !services_.download) {
    return;
  }
  if (state_.status.target.variant == sv::updater::InstallKind::Variant::Unmanaged) return;
  std::string version = state_.status.details->version;
  state_.downloading = true;
  state_.progress = DownloadProgress{.total = std::nullopt, .fraction = 0.0, .done = 0};
  refresh();
  start_task(services_.download(std::move(version)), [window = QPointer<UpdateWindow>(this)](
                                                         Result<UpdateDetails> r) {
    if (!window) {
      core::log::debug(kPlatformUpdater, "the update window closed before download completed: {}",
                       r ? r->version : r.error().full());
      return;
    }
    window->state_.downloading = false;
    if (r) {
      // The bar shows the whole package, whatever progress the
      // loop still had on its way.
      if (window->state_.progress) {
        window->state_.progress->fraction = 1.0;
        if (window->state_.progress->total) {
          window->state_.progress->done = *window->state_.progress->total;
        }
      }
      window->state_.ready = std::move(*r);
    } else {
      window->state_.error_text = r.error().full();
    }
    window->refresh();
  });
}

void UpdateWindow::update_window_install() {
  if (state_.installing || !services_.runtime || !services_.install) return;
  std::optional<std::string> version = update_install_version(state_);
  if (!version) return;
  state_.installing = true;
  refresh();
  start_task(services_.install(std::move(*version)),
             [window = QPointer<UpdateWindow>(this)](Result<void> r) {
               if (!window) {
                 core::log::debug(kPlatformUpdater,
                                  "the update window closed before installation completed: {}",
                                  r ? std::string("done") : r.error().full());
                 return;
               }
               window->state_.installing = false;
               if (!r) window->state_.error_text = r.error().full();
               window->refresh();
             });
}

void UpdateWindow::set_progress(const DownloadProgress& progress) {
  // Progress that arrives after its download ended changes nothing.
  if (!state_.downloading) return;
  state_.progress = progress;
  refresh();
}

void UpdateWindow::open_release_page() {
  if (!state_.status.details) return;
  const std::string& url = state_.status.details->release_page_url;
  auto opened = services_.open_link ? services_.open_link(url) : fail("no link opener");
  if (!opened) {
    core::log::warn(kPlatformUpdater, "update release notes could not be opened: {}",
                    opened.error().full());
  }
}

void UpdateWindow::close_window() { window()->close(); }

// --- the host ---

UpdateWindow* update_window_host() { return held_update_window.data(); }

void update_window_host_forget(const UpdateWindow* window) {
  if (held_update_window == window) held_update_window = nullptr;
}

UpdateWindow* show_update_window(UpdateStatus status, const UpdateWindowServices& services) {
  UpdateWindow* window = update_window_host();
  if (window == nullptr) return open_update_window(std::move(status), services);
  UpdateStatus kept = status;
  if (window->update_window_apply_status(std::move(status))) {
    return reopen_update_window(*window, std::move(kept));
  }
  update_window_force_foreground(*window);
  return window;
}

UpdateWindow* open_update_window(UpdateStatus status, const UpdateWindowServices& services) {
  const bool english = update_english_interface();
  const bool has_notes = update_window_has_notes(status, english);
  auto* frame = new UpdateWindowFrame(std::move(status), services, english);
  if (frame->winId() == 0) {
    core::log::warn(kPlatformUpdater, "update window could not be opened: {}",
                    "the window system gave no window");
    delete frame;
    return nullptr;
  }
  place_update_window(*frame, update_window_size(has_notes));
  UpdateWindow* window = frame->view();
  held_update_window = window;
  const UpdateWindowContent& content = window->content();
  const std::optional<std::string>& notes = content.notes;
  core::log::info(
      kPlatformUpdater, "update window opened for {} ({}x{}), notes: {}",
      window->state().status.details ? window->state().status.details->version : "no release",
      frame->width(), frame->height(), notes ? notes->substr(0, notes->find('\n')) : "none");
#ifdef _WIN32
  const std::function<void()> reveal = os::win::open_cloaked_window(
      reinterpret_cast<HWND>(frame->winId()), [guard = QPointer<UpdateWindow>(window)] {
        if (guard) update_window_force_foreground(*guard);
      });
  frame->show();
  // The first frame is on screen once its paint has been flushed.
  QTimer::singleShot(0, frame, reveal);
#else
  frame->show();
  update_window_force_foreground(*window);
#endif
  return window;
}

UpdateWindow* reopen_update_window(UpdateWindow& window, UpdateStatus status) {
  const UpdateWindowServices services = window.services();
  QWidget* frame = window.window();
  update_window_host_forget(&window);
  frame->close();
  return open_update_window(std::move(status), services);
}

void update_window_force_foreground(UpdateWindow& window) {
  QWidget* frame = window.window();
  if (frame->isMinimized()) frame->showNormal();
  frame->raise();
  frame->activateWindow();
  if (window.services().take_foreground) {
    window.services().take_foreground(static_cast<std::uint64_t>(frame->winId()));
  }
}

}  // namespace sv::app::update
