/*
 * Shows one image from a list on a stage, with zoom, pan, rotation, recognised text and copy or
 * save commands. Choosing an entry starts an open step, and its result sets the transform and
 * leads to a decode sized for the current scale, while a thumbnail and the text lines arrive by
 * separate paths. Slow work runs on the thread pool, and replies are matched against counters or
 * the current id before they touch the shared view state. Pointer, key and toolbar actions change
 * that state and then call redraw, which brings the child widgets, the title and the stage into
 * line with it.
 */
#include "app/viewers/image_viewer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

#include <QCoreApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QThreadPool>
#include <QVBoxLayout>

#include "app/clipboard/list/list_operations.h"
#include "app/i18n/i18n.h"
#include "app/probe/probe_log.h"
#include "app/viewers/image_viewer_stage.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "ui/component_strings.h"
#include "ui/icon.h"
#include "ui/keymap.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "ui/title_bar.h"

namespace sv::app::viewers {
namespace {

namespace log = core::log;
using clipboard::SharedText;

constexpr std::string_view kLabelScanQrCode = "commands:labels.scanQrCode";
constexpr std::string_view kMessageCopied = "commands:messages.copied";
constexpr std::string_view kMessageQrCodeCopied = "commands:messages.qrCodeCopied";

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Runs `work` on the thread pool; its result reaches `done` on the UI thread
// while `context` lives and the task has not been dropped. A result nobody
// takes is freed where it lands.
template <class T, class Work, class Done>
bridge::UiTask on_pool(QObject* context, Work work, Done done) {
  return bridge::UiTask::start_replying<T>(
      context,
      [work = std::move(work)](bridge::UiReply<T> reply) {
        // The pool takes a std::function, which must be copyable. Holding the reply through a
        // shared pointer keeps the closure copyable even if the reply itself can only be moved.
        // The work runs off the UI thread, so callers capture paths, targets and rotations by
        // value and leave the viewer's members alone.
        auto shared = std::make_shared<bridge::UiReply<T>>(std::move(reply));
        QThreadPool::globalInstance()->start([work, shared] { shared->send(work()); });
      },
      std::move(done));
}

std::optional<std::filesystem::path> platform_save_dialog(QWidget* parent,
                                                          const std::string& name) {
  const QString path = QFileDialog::getSaveFileName(parent, {}, qs(name));
  // Qt returns an empty path when the dialog is cancelled, so cancelling becomes nullopt and not a
  // path with no name.
  if (path.isEmpty()) return std::nullopt;
  return core::fs::path_from_utf8(path.toStdString());
}

}  // namespace

// Orders the two ends, because the first is where the selection began and the second is where the
// pointer is now. A selection dragged backwards from 9 to 4 gives {4, 9}. Equal ends, as a single
// click leaves them, count as no selection, so Escape and Copy then act on the viewer and the
// whole image.
std::optional<std::pair<std::size_t, std::size_t>> ViewerTextState::range() const {
  if (!selection || selection->first == selection->second) return std::nullopt;
  return std::pair{std::min(selection->first, selection->second),
                   std::max(selection->first, selection->second)};
}

ImageViewer::ImageViewer(clipboard::SourceHandle source, clipboard::HostHandle host,
                         ImageViewerServices services, QWidget* parent)
    : QWidget(parent),
      source_(std::move(source)),
      host_(std::move(host)),
      services_(std::move(services)) {
  setObjectName(QStringLiteral("image-viewer"));
  ui::Keymap::set_key_context(this, QStringLiteral("ImageViewer"));
  setFocusPolicy(Qt::StrongFocus);
  // A new viewer fits a 1 × 1 image into a 1 × 1 stage until it measures.
  state_.transform = clipboard::viewer_transform_for(1, 1, 1, 1);
  state_.scale_factor = static_cast<float>(devicePixelRatioF());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  title_bar_ = new ui::TitleBar(std::nullopt, this);
  layout->addWidget(title_bar_);
  // The stage must exist before build runs, because build parents the status, the navigation boxes
  // and the toolbar to it.
  stage_ = new ViewerStage(*this, this);
  layout->addWidget(stage_, 1);
  build();
  refresh_title();
  // The texts and the metrics follow the language and the theme.
  connect(&ui::ComponentStringsNotifier::instance(), &ui::ComponentStringsNotifier::changed, this,
          &ImageViewer::refresh_language);
  connect(&ui::ThemeNotifier::instance(), &ui::ThemeNotifier::applied, this,
          &ImageViewer::refresh_language);
  // The event bridge is optional; without it the text is requested just when an entry is shown.
  if (services_.core_events) {
    connect(services_.core_events.data(), &bridge::CoreEventBridge::coreEvent, this,
            &ImageViewer::viewer_on_core_event);
  }
}

// The pending reload captures this, so it is withdrawn before the members it would use are gone.
ImageViewer::~ImageViewer() { cancel_reload(); }

// ---- the widgets on the stage

void ImageViewer::build() {
  const auto rem = [](float value) { return static_cast<int>(std::lround(ui::rems(value))); };
  const ui::Palette& palette = ui::theme_palette();

  status_ = new QWidget(stage_);
  status_->setObjectName(QStringLiteral("viewer-status"));
  // The status lies over the stage, so it lets presses, drags and wheel turns through to what is
  // beneath it.
  status_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* column = new QVBoxLayout(status_);
  column->setAlignment(Qt::AlignCenter);
  column->setSpacing(rem(0.5f));
  auto* icon = new ui::Icon(ui::IconSource::named(ui::IconName::ImageOff), status_);
  icon->set_size_rems(2.0f);
  icon->set_color(palette.secondary);
  status_icon_ = icon;
  column->addWidget(icon, 0, Qt::AlignHCenter);
  status_text_ = new QLabel(status_);
  status_text_->setObjectName(QStringLiteral("viewer-status-text"));
  status_text_->setFont(ui::text_size_font(ui::TextSize::Small));
  QPalette text_palette = status_text_->palette();
  text_palette.setColor(QPalette::WindowText, palette.secondary);
  status_text_->setPalette(text_palette);
  status_text_->setAlignment(Qt::AlignCenter);
  column->addWidget(status_text_, 0, Qt::AlignHCenter);

  // One builder serves both arrows. The flag is captured by value, so the closure stays valid
  // after this local lambda is gone; false steps back and true steps forward.
  const auto nav_box = [&](const char* box_id, const char* id, ui::IconName icon_name,
                           std::string_view label, std::string_view key, bool forward) {
    auto* box = new ViewerToolbar(0.3125f, stage_);
    box->setObjectName(QString::fromLatin1(box_id));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(rem(0.125f), rem(0.125f), rem(0.125f), rem(0.125f));
    row->addWidget(clipboard::viewer_toolbar_button(
        QString::fromLatin1(id), icon_name, label, key, [this, forward] { viewer_step(forward); },
        box));
    return box;
  };
  previous_box_ = nav_box("viewer-previous-box", "viewer-previous", ui::IconName::ChevronLeft,
                          "preview:viewer.previous", "left", false);
  next_box_ = nav_box("viewer-next-box", "viewer-next", ui::IconName::ChevronRight,
                      "preview:viewer.next", "right", true);

  toolbar_ = new ViewerToolbar(0.375f, stage_);
  toolbar_->setObjectName(QStringLiteral("viewer-toolbar"));
  auto* row = new QHBoxLayout(toolbar_);
  row->setContentsMargins(rem(0.25f), rem(0.25f), rem(0.25f), rem(0.25f));
  row->setSpacing(rem(0.125f));
  const auto button = [&](const char* id, ui::IconName icon_name, std::string_view label,
                          std::optional<std::string_view> key, std::function<void()> action) {
    ui::Button* made = clipboard::viewer_toolbar_button(QString::fromLatin1(id), icon_name, label,
                                                        key, std::move(action), toolbar_);
    row->addWidget(made);
    return made;
  };
  const auto separator = [&] { row->addWidget(new ToolbarSeparator(toolbar_)); };
  button("viewer-zoom-out", ui::IconName::ZoomOut, "preview:viewer.zoomOut", "-",
         [this] { viewer_zoom_step(false); });
  // The label starts out empty because it depends on the current scale; redraw writes the
  // percentage. Pressing the button does the same as the fit button further along.
  scale_button_ = clipboard::viewer_toolbar_text_button(
      QStringLiteral("viewer-scale"), {}, "preview:viewer.fit", "0", [this] { viewer_fit(); },
      toolbar_);
  // Wide enough for every percentage, so that the toolbar keeps its width.
  scale_button_->setMinimumWidth(
      QFontMetrics(scale_button_->style_record().font).horizontalAdvance(QStringLiteral("800%")) +
      2 * static_cast<int>(std::lround(scale_button_->style_record().padding_x)));
  row->addWidget(scale_button_);
  button("viewer-zoom-in", ui::IconName::ZoomIn, "preview:viewer.zoomIn", "=",
         [this] { viewer_zoom_step(true); });
  separator();
  button("viewer-fit", ui::IconName::Shrink, "preview:viewer.fit", "0", [this] { viewer_fit(); });
  row->addWidget(clipboard::viewer_toolbar_text_button(
      QStringLiteral("viewer-actual"), QStringLiteral("1:1"), "preview:viewer.actualSize", "1",
      [this] { viewer_zoom_at_center(); }, toolbar_));
  button("viewer-rotate", ui::IconName::RotateCw, "preview:viewer.rotate", "r",
         [this] { viewer_rotate(); });
  // Kept as a member because redraw shows it just while the image has text and marks it selected
  // while the text is highlighted.
  text_button_ = button("viewer-text", ui::IconName::ScanText, "preview:viewer.showText", "t",
                        [this] { viewer_toggle_text(); });
  button("viewer-qr-code", ui::IconName::ScanQrCode, "preview:viewer.scanQrCode", "q",
         [this] { viewer_scan_qr(); });
  separator();
  button("viewer-copy", ui::IconName::Copy, "preview:viewer.copy", "secondary-c",
         [this] { viewer_copy(); });
  button("viewer-save", ui::IconName::Download, "preview:viewer.save", "secondary-s",
         [this] { viewer_save(); });
  button("viewer-open", ui::IconName::ExternalLink, "preview:viewer.openExternal", std::nullopt,
         [this] { viewer_open_external(); });
  for (QWidget* widget : {status_, previous_box_, next_box_, static_cast<QWidget*>(toolbar_)}) {
    // Qt leaves a child hidden when it is added to a parent that is already visible. That is the
    // case when refresh_language rebuilds, so the widgets are shown explicitly before redraw
    // decides which of them to hide again.
    widget->show();
  }
  redraw();
}

// Replaces the widgets instead of updating them, since their labels, fonts, colours and sizes are
// fixed when they are built. Image, zoom, rotation and selection live outside them and survive.
void ImageViewer::refresh_language() {
  for (QWidget* widget : {status_, previous_box_, next_box_, static_cast<QWidget*>(toolbar_)}) {
    // Deleting these four also deletes their children, among them the status label, the scale
    // button and the text button. The member pointers are stale until build assigns them again, so
    // nothing that calls redraw may come between the loop and build.
    delete widget;
  }
  build();
  refresh_title();
}

// ---- navigation

void ImageViewer::viewer_set_entries(std::vector<clipboard::ViewerImageEntryPtr> entries,
                                     std::size_t index) {
  state_.entries = std::move(entries);
  viewer_show_index(index);
}

// Resets what belongs to the previous image, then starts three independent loads: text, thumbnail
// and original. The choice to show text highlights is left as it is, so it carries over from one
// image to the next.
void ImageViewer::viewer_show_index(std::size_t index) {
  // This also covers an empty list, where no index is valid, and protects the direct access to the
  // entries further down.
  if (index >= state_.entries.size()) return;
  state_.index = index;
  // Replies carry the value current when they were started, so raising it here makes open and
  // decode results for the previous image fail their comparison.
  ++generation_;
  opened_.reset();
  state_.opened_size.reset();
  failed_ = false;
  state_.rotation = 0;
  dragging_ = false;
  decode_task_.drop();
  // A reload scheduled by zooming the previous image would otherwise fire during the loading of
  // this one.
  cancel_reload();
  text_.lines.reset();
  text_.selection.reset();
  text_.selecting = false;
  text_.hovering = false;
  rendered_.reset();
  thumbnail_.reset();
  // The thumbnail has its own counter because generation_ also rises with a new decode of the same
  // image. Sharing that one would throw away a thumbnail that is still wanted while the original
  // decodes.
  ++shown_entry_;
  viewer_request_text();
  request_thumbnail();
  const std::uint64_t generation = generation_;
  // Opening takes two steps: the source names the file, then the pool opens it. Both replies carry
  // the same generation, and a failure in either ends in deliver_open, so errors are logged and
  // shown in one place.
  open_task_ = source_->image_save_plan(state_.entries[index]->id)
                   .start(this, [this, generation](Result<clipboard::ImageSavePlan> plan) {
                     if (generation != generation_) return;
                     if (!plan) return deliver_open(generation, fail(std::move(plan).error()));
                     open_task_ = on_pool<OpenedOriginal>(
                         this, [path = plan->source] { return viewer_open_original(path); },
                         [this, generation](Result<OpenedOriginal> opened) {
                           deliver_open(generation, std::move(opened));
                         });
                   });
  redraw();
}

// Finds the thumbnail file, then decodes it on the pool, checking after both steps that the same
// entry is still shown. Failures are dropped silently, since the original is loaded independently
// and reports its own.
void ImageViewer::request_thumbnail() {
  const SharedText& file_name = state_.entries[state_.index]->file_name;
  if (file_name.view().empty()) return;
  const std::uint64_t shown = shown_entry_;
  thumbnail_task_ = source_->ensure_thumbnail(file_name).start(
      this, [this, shown](Result<std::filesystem::path> path) {
        if (shown != shown_entry_ || !path) return;
        thumbnail_task_ = on_pool<RenderedImage>(
            this,
            [path = std::move(*path), rotation = state_.rotation] {
              return viewer_decode_thumbnail(path, rotation);
            },
            [this, shown](Result<RenderedImage> decoded) {
              // Without a thumbnail the stage waits for the original.
              if (shown != shown_entry_ || !decoded) return;
              thumbnail_ = std::move(*decoded);
              // Once the original is on screen, a late thumbnail changes nothing visible, so the
              // redraw is skipped.
              if (shown_image() == nullptr) redraw();
            });
      });
}

void ImageViewer::viewer_step(bool forward) {
  const std::size_t count = state_.entries.size();
  if (count < 2) return;
  // Wraps around at both ends. Adding the count before subtracting keeps the unsigned value from
  // going below zero: with 3 entries, stepping back from 0 gives (0 + 3 - 1) % 3 = 2, and stepping
  // forward from 2 gives 0.
  viewer_show_index(forward ? (state_.index + 1) % count : (state_.index + count - 1) % count);
}

void ImageViewer::deliver_open(std::uint64_t generation, Result<OpenedOriginal> opened) {
  if (generation != generation_) return;
  if (!opened) {
    log::warn(kViewerTarget, "image viewer could not open the original: {}", opened.error().full());
    // The failure holds until viewer_show_index clears it, and status ranks it above a picture
    // that is loaded or loading.
    failed_ = true;
    redraw();
    return;
  }
  opened_ = std::move(*opened);
  // The order matters from here on: the size must be in the view state before natural_size reads
  // it, and the fitted transform must be set before viewer_load_original derives the decode size
  // from its scale.
  state_.opened_size = std::pair{opened_->width, opened_->height};
  const auto [nw, nh] = natural_size();
  state_.transform =
      clipboard::viewer_transform_for(nw, nh, state_.viewport_width, state_.viewport_height);
  viewer_load_original();
  redraw();
}

// ---- loading and decoding

void ImageViewer::viewer_load_original() {
  if (!opened_) return;
  const DecodeTarget target =
      viewer_decode_target(opened_->width, opened_->height, state_.transform.scale);
  // Returning before the counter is raised leaves the present rendering in place and starts no
  // work, so callers can ask for a reload without checking whether the scale really changed.
  if (viewer_keeps_rendered(rendered(), target, state_.rotation)) return;
  // A decode started earlier for another scale or rotation may still finish; with the counter
  // raised, deliver_decode ignores its result.
  ++generation_;
  const std::uint64_t generation = generation_;
  decode_task_ = on_pool<RenderedImage>(
      this,
      [path = opened_->path, target, rotation = state_.rotation] {
        return viewer_decode(path, target, rotation);
      },
      [this, generation](Result<RenderedImage> decoded) {
        deliver_decode(generation, std::move(decoded));
      });
}

void ImageViewer::deliver_decode(std::uint64_t generation, Result<RenderedImage> decoded) {
  if (generation != generation_) return;
  if (!decoded) {
    log::warn(kViewerTarget, "image viewer could not decode the original: {}",
              decoded.error().full());
    failed_ = true;
    redraw();
    return;
  }
  // The previous rendering stays in use up to this point, so zooming shows it stretched or shrunk
  // instead of a blank stage until the new one is ready.
  rendered_ = std::move(*decoded);
  redraw();
}

// Restarts the delay on each call, so a burst of wheel turns leads to one decode after the last of
// them instead of one for each step.
void ImageViewer::viewer_schedule_reload() {
  cancel_reload();
  reload_ = ui::DelayScheduler::instance().schedule(this, kViewerReloadDelay, [this] {
    // The handle is spent once the delay has fired. Zero stands for no pending reload, which keeps
    // cancel_reload from cancelling a handle that has already run.
    reload_ = 0;
    viewer_load_original();
  });
}

void ImageViewer::cancel_reload() {
  if (reload_ != 0) ui::DelayScheduler::instance().cancel(reload_);
  reload_ = 0;
}

void ImageViewer::viewer_rotate() {
  if (!opened_) return;
  // Quarter turns count from 0 to 3 and wrap, so a turn from 3 gives (3 + 1) % 4 = 0. Rotating
  // also discards the current zoom and pan, because the image is fitted again below.
  state_.rotation = static_cast<std::uint8_t>((state_.rotation + 1) % 4);
  const auto [nw, nh] = natural_size();
  state_.transform =
      clipboard::viewer_transform_for(nw, nh, state_.viewport_width, state_.viewport_height);
  viewer_load_original();
  redraw();
}

// A rendering has its rotation baked in, so after a turn the old one is withheld until a decode
// for the new rotation arrives. The pointer refers into rendered_ and is valid until that member
// is replaced or reset.
const RenderedImage* ImageViewer::shown_image() const {
  return rendered_ && rendered_->rotation == state_.rotation ? &*rendered_ : nullptr;
}

// Prefers the decoded original and falls back to the thumbnail. The fallback waits for opened_,
// since the transform is fitted to this image just when its true size is known. While the
// thumbnail is painted, status still reports loading.
const RenderedImage* ImageViewer::painted_image() const {
  if (const RenderedImage* shown = shown_image()) return shown;
  if (!opened_ || !thumbnail_ || thumbnail_->rotation != state_.rotation) return nullptr;
  return &*thumbnail_;
}

ViewerStatus ImageViewer::status() const {
  if (failed_) return ViewerStatus::Missing;
  if (shown_image() == nullptr) return ViewerStatus::Loading;
  return ViewerStatus::None;
}

// ---- the view transform

std::pair<float, float> ImageViewer::natural_size() const {
  return clipboard::viewer_natural_size(state_);
}

// Stage coordinates of the whole image, including parts outside the viewport. A natural size of
// 4000 × 3000 at scale 0.25 with offset (10, 20) gives a rectangle at (10, 20) that measures 1000
// × 750.
DisplayRect ImageViewer::display_rect() const {
  const auto [nw, nh] = natural_size();
  const clipboard::ViewTransform& t = state_.transform;
  return {t.offset_x, t.offset_y, nw * t.scale, nh * t.scale, state_.rotation};
}

void ImageViewer::viewer_fit() {
  const auto [nw, nh] = natural_size();
  state_.transform =
      clipboard::viewer_transform_for(nw, nh, state_.viewport_width, state_.viewport_height);
  redraw();
  viewer_schedule_reload();
}

void ImageViewer::viewer_zoom_step(bool zoom_in) {
  // When there is no further step in this direction the transform stays as it is. The step is
  // anchored at the middle of the viewport, as the buttons and keys have no pointer position.
  if (const auto step = clipboard::viewer_zoom_step_from(state_.transform.scale, zoom_in)) {
    clipboard::viewer_zoom_at_point(state_, *step, state_.viewport_width / 2,
                                    state_.viewport_height / 2);
    redraw();
  }
  viewer_schedule_reload();
}

void ImageViewer::viewer_zoom_at_point(float scale, float px, float py) {
  clipboard::viewer_zoom_at_point(state_, scale, px, py);
  redraw();
  viewer_schedule_reload();
}

void ImageViewer::viewer_zoom_at_center() {
  viewer_zoom_at_point(1.0f, state_.viewport_width / 2, state_.viewport_height / 2);
}

// Takes in the stage's size and pixel ratio. A fitted image is fitted again to the new size;
// otherwise the user's scale is kept and just the offsets are brought back within bounds.
void ImageViewer::viewer_measure(QSizeF stage, float scale_factor) {
  // A stage that has not been laid out can measure zero; the lower bound of 1 keeps the fitting
  // arithmetic away from an empty viewport.
  const float vw = std::max(static_cast<float>(stage.width()), 1.0f);
  const float vh = std::max(static_cast<float>(stage.height()), 1.0f);
  // Unchanged measurements end here, so repeated calls neither restart the reload delay nor cause
  // a redraw.
  if (vw == state_.viewport_width && vh == state_.viewport_height &&
      scale_factor == state_.scale_factor) {
    return;
  }
  state_.viewport_width = vw;
  state_.viewport_height = vh;
  state_.scale_factor = scale_factor;
  const auto [nw, nh] = natural_size();
  if (state_.transform.fit) {
    state_.transform = clipboard::viewer_transform_for(nw, nh, vw, vh);
  } else {
    clipboard::clamp_offsets(state_.transform, nw, nh, vw, vh);
  }
  viewer_schedule_reload();
  redraw();
}

// ---- commands

std::optional<SharedText> ImageViewer::current_id() const {
  const clipboard::ViewerImageEntryPtr entry = clipboard::viewer_current_image(state_);
  if (!entry) return std::nullopt;
  return entry->id;
}

void ImageViewer::viewer_copy() {
  const auto id = current_id();
  if (!id || !host_) return;
  viewer_run_command(host_->copy_item(*id, false, std::nullopt), clipboard::kLabelCopy,
                     kMessageCopied);
}

void ImageViewer::viewer_scan_qr() {
  const auto id = current_id();
  if (!id || !host_) return;
  viewer_run_command(host_->copy_action_text(*id, core::ops::action_source::QrCode{}),
                     kLabelScanQrCode, kMessageQrCodeCopied);
}

// Sends the character range and not the text itself, so the offsets must refer to the lines of the
// image named by the id. deliver_text and viewer_show_index keep to this by clearing the selection
// when the lines change.
void ImageViewer::viewer_copy_selection() {
  const auto id = current_id();
  const auto range = text_.range();
  if (!id || !range || !host_) return;
  viewer_run_command(host_->copy_action_text(
                         *id, core::ops::action_source::ImageRange{range->first, range->second}),
                     clipboard::kLabelCopy, kMessageCopied);
}

void ImageViewer::viewer_run_command(clipboard::HostTask task, std::string_view label_key,
                                     std::string_view message_key) {
  // Detached: the command runs to its end when the window closes, and its
  // failure is logged even then.
  QPointer<ImageViewer> self(this);
  (void)std::move(task).start(
      QCoreApplication::instance(), [self, label = std::string(label_key),
                                     message = std::string(message_key)](Result<void> outcome) {
        if (!outcome) {
          clipboard::list_ops_report_failure(label, outcome.error(), [self](ui::Toast toast) {
            // The report is made whether or not the viewer still exists; the guarded pointer just
            // decides if there is a window left to show the toast in.
            if (self) ui::overlays(std::move(toast), self);
          });
          return;
        }
        if (self) self->show_toast(message);
      });
}

void ImageViewer::show_toast(std::string_view message_key) {
  ui::overlays(ui::Toast(ui::ToastKind::Success, qs(i18n::i18n_text(message_key))), this);
}

void ImageViewer::report_failure(std::string_view label_key, const Error& error) {
  clipboard::list_ops_report_failure(
      label_key, error, [this](ui::Toast toast) { ui::overlays(std::move(toast), this); });
}

void ImageViewer::viewer_save() {
  const auto id = current_id();
  if (!id) return;
  // A dialog supplied through the services takes the place of the platform one. The chosen
  // function is copied into the closure below, because this local is gone by the time the save
  // plan is ready.
  auto dialog = services_.save_file_dialog ? services_.save_file_dialog : platform_save_dialog;
  clipboard::save_image_as(
      source_->image_save_plan(*id),
      {.context = this,
       .choose_target = [this, dialog](const std::string& name) { return dialog(this, name); },
       .report = [this](std::string_view label,
                        const Error& error) { report_failure(label, error); },
       .toast = [this](std::string_view key) { show_toast(key); }});
}

void ImageViewer::viewer_open_external() {
  // The path comes from the opened original, so nothing happens while the image is loading or
  // after it failed to open.
  if (!opened_ || !services_.open_external) return;
  if (Result<void> started = services_.open_external(opened_->path); !started) {
    log::warn(kViewerTarget,
              "image viewer could not open the original with the default "
              "application: {}",
              started.error().full());
  }
}

// ---- recognised text

void ImageViewer::viewer_request_text() {
  const auto id = current_id();
  if (!id) return;
  text_task_ = source_->image_text_lines(*id).start(
      this, [this, id = *id](Result<std::optional<std::vector<TextLine>>> answer) {
        deliver_text(id, std::move(answer));
      });
}

// Handles three outcomes: an error, an answer without text so far, and a list of lines, which may
// replace what is shown. The id comparison discards an answer for an image the user has already
// left.
void ImageViewer::deliver_text(const SharedText& id,
                               Result<std::optional<std::vector<TextLine>>> answer) {
  const auto current = current_id();
  if (!current || *current != id) return;
  std::optional<ViewerTextLines> lines;
  if (!answer) {
    log::warn(kViewerTarget, "image viewer could not read the recognized text: {}",
              answer.error().full());
    text_.no_text_yet = false;
  } else if (!*answer) {
    // Remembered so that a later OcrChanged event asks again. After an error or a real answer the
    // flag is false and that event is ignored.
    text_.no_text_yet = true;
  } else {
    text_.no_text_yet = false;
    lines = build_text_lines(**answer);
  }
  const bool same = lines.has_value() == text_.lines.has_value() &&
                    (!lines || same_text_lines(*lines, *text_.lines));
  // Asking again often brings the same lines. Leaving here keeps the user's selection, which the
  // code below has to clear because its offsets would not fit different text.
  if (same) return;
  text_.lines = std::move(lines);
  text_.selection.reset();
  text_.selecting = false;
  redraw();
}

void ImageViewer::viewer_toggle_text() {
  if (!text_.present()) return;
  text_.show = !text_.show;
  redraw();
}

void ImageViewer::viewer_select_all() {
  if (!text_.present()) return;
  // The range runs from the first character to one past the last, so 40 characters give {0, 40}.
  text_.selection = std::pair<std::size_t, std::size_t>{0, text_.lines->total};
  redraw();
}

void ImageViewer::clear_selection_and_redraw() {
  if (!text_.selection) return;
  text_.selection.reset();
  redraw();
}

// A change of extensions asks for the text again whatever the last answer was, while a recognition
// event matters just when the last answer had no text yet.
void ImageViewer::viewer_on_core_event(const core::root::CoreEvent& event) {
  if (std::holds_alternative<core::root::core_event::ExtensionsChanged>(event)) {
    viewer_request_text();
  } else if (std::holds_alternative<core::root::core_event::OcrChanged>(event) &&
             text_.no_text_yet) {
    viewer_request_text();
  }
}

std::vector<OverlayPolygon> ImageViewer::overlay_polygons() const {
  // Highlights need the decoded original. Over a thumbnail, or while a rotation is still being
  // decoded, the list is empty.
  if (shown_image() == nullptr || !text_.present()) return {};
  const ui::ViewerSelectionColors& colors = ui::theme_colors().viewer_selection;
  return viewer_overlay_polygons({.lines = text_.lines->lines,
                                  .rect = display_rect(),
                                  .viewport_width = state_.viewport_width,
                                  .viewport_height = state_.viewport_height,
                                  .show = text_.show,
                                  .range = text_.range(),
                                  .line_color = colors.fill,
                                  .selection_color = colors.border});
}

// ---- the stage's pointer

void ImageViewer::stage_press(QPointF at, int click_count) {
  if (!opened_) return;
  const auto x = static_cast<float>(at.x());
  const auto y = static_cast<float>(at.y());
  if (text_.present()) {
    const DisplayRect rect = display_rect();
    const std::vector<ViewerTextLine>& lines = text_.lines->lines;
    if (const auto hit = clipboard::text_line_hit(lines, rect, x, y)) {
      const ViewerTextLine& line = lines[*hit];
      if (click_count > 1) {
        // A double click takes the whole line: one that starts at 10 and has 5 characters gives
        // {10, 15}. Selecting is switched off so that moving the still pressed pointer does not
        // shrink it.
        text_.selection = std::pair{line.start, line.start + line.characters()};
        text_.selecting = false;
      } else {
        const std::size_t at_boundary = clipboard::text_char_boundary_at(lines, *hit, rect, x, y);
        // Both ends start at the nearest boundary. The first stays as the anchor and stage_move
        // shifts the second.
        text_.selection = std::pair{at_boundary, at_boundary};
        text_.selecting = true;
      }
      redraw();
      return;
    }
  }
  clear_selection_and_redraw();
  const auto [nw, nh] = natural_size();
  if (click_count <= 1) {
    if (clipboard::viewer_can_pan(state_.transform, nw, nh, state_.viewport_width,
                                  state_.viewport_height)) {
      dragging_ = true;
      // The pointer position and the offsets are stored together, since stage_move works out each
      // pan from this pair.
      press_at_ = at;
      offset_at_press_ = {state_.transform.offset_x, state_.transform.offset_y};
      redraw();
    }
    return;
  }
  dragging_ = false;
  if (state_.transform.fit) {
    viewer_zoom_at_point(1.0f, x, y);
  } else {
    viewer_fit();
  }
}

// Serves three situations in order: panning, extending a selection, and plain hovering. The first
// two also end themselves when no button is down, which covers a release that never reached the
// stage.
void ImageViewer::stage_move(QPointF at, Qt::MouseButtons buttons) {
  const auto x = static_cast<float>(at.x());
  const auto y = static_cast<float>(at.y());
  if (dragging_) {
    if (buttons == Qt::NoButton) {
      dragging_ = false;
    } else {
      const auto [nw, nh] = natural_size();
      // Starts again from the offsets at the press and applies the whole distance since then,
      // instead of adding small steps. With a press at (100, 100) and the pointer at (130, 90),
      // the pan is (30, -10) from the stored offsets, however many moves came between.
      state_.transform.offset_x = offset_at_press_.first;
      state_.transform.offset_y = offset_at_press_.second;
      clipboard::pan_by(state_.transform, static_cast<float>(at.x() - press_at_.x()),
                        static_cast<float>(at.y() - press_at_.y()), nw, nh, state_.viewport_width,
                        state_.viewport_height);
    }
    text_.hovering = false;
    redraw();
    return;
  }
  if (text_.selecting) {
    if (buttons == Qt::NoButton) {
      text_.selecting = false;
      redraw();
      return;
    }
    if (!text_.present() || !text_.selection) return;
    const DisplayRect rect = display_rect();
    const std::vector<ViewerTextLine>& lines = text_.lines->lines;
    // Uses the nearest line and not an exact hit, so the selection keeps following a pointer that
    // strays into the gaps between lines or beyond them.
    if (const auto nearest = clipboard::text_line_nearest(lines, rect, x, y)) {
      const std::size_t head = clipboard::text_char_boundary_at(lines, *nearest, rect, x, y);
      if (head != text_.selection->second) {
        text_.selection->second = head;
        redraw();
      }
    }
    return;
  }
  if (!text_.present()) return;
  const bool hovering =
      clipboard::text_line_hit(text_.lines->lines, display_rect(), x, y).has_value();
  // Redraws just when the pointer enters or leaves text, which is when the cursor has to change,
  // and not on each move.
  if (hovering != text_.hovering) {
    text_.hovering = hovering;
    redraw();
  }
}

// The selection itself is kept for copying; just the act of extending it ends. A redraw is needed
// after a pan so that the closed hand gives way to another cursor.
void ImageViewer::stage_release() {
  const bool was_dragging = dragging_;
  dragging_ = false;
  text_.selecting = false;
  if (was_dragging) redraw();
}

// Tells a wheel that reports lines from a device that reports pixels. Lines zoom, pixels with
// control zoom, and pixels alone pan, so two-finger scrolling moves the image.
void ImageViewer::stage_wheel(QPointF at, QPointF line_delta, QPointF pixel_delta, bool control) {
  if (!opened_) return;
  const auto x = static_cast<float>(at.x());
  const auto y = static_cast<float>(at.y());
  const float scale = state_.transform.scale;
  if (pixel_delta.isNull()) {
    // A factor per line makes the steps even at each scale: one line up multiplies by 1.08, and
    // one line down divides by it, so the two cancel as long as no limit is reached.
    viewer_zoom_at_point(std::pow(1.08f, static_cast<float>(line_delta.y())) * scale, x, y);
  } else if (control) {
    // The exponential turns a distance into a factor, so the result does not depend on how the
    // gesture is split into events. Twenty pixels give exp(0.1), about 1.105, and two events of
    // ten pixels multiply to the same.
    viewer_zoom_at_point(std::exp(static_cast<float>(pixel_delta.y()) / 200.0f) * scale, x, y);
  } else {
    const auto [nw, nh] = natural_size();
    clipboard::pan_by(state_.transform, static_cast<float>(pixel_delta.x()),
                      static_cast<float>(pixel_delta.y()), nw, nh, state_.viewport_width,
                      state_.viewport_height);
    redraw();
  }
}

// The order follows what a press would do: a pan in progress wins, then text, then an image that
// can be moved.
Qt::CursorShape ImageViewer::stage_cursor() const {
  if (dragging_) return Qt::ClosedHandCursor;
  if (text_.selecting || text_.hovering) return Qt::IBeamCursor;
  const auto [nw, nh] = natural_size();
  if (opened_ && clipboard::viewer_can_pan(state_.transform, nw, nh, state_.viewport_width,
                                           state_.viewport_height)) {
    return Qt::OpenHandCursor;
  }
  return Qt::ArrowCursor;
}

// ---- keys

void ImageViewer::keyPressEvent(QKeyEvent* event) {
  const std::optional<ViewerKey> key = viewer_key_action(event->key(), event->modifiers());
  if (!key) {
    // Keys without a viewer action go to the base class, which leaves them unaccepted so that a
    // parent can still handle them.
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();
  handle_key(*key);
}

void ImageViewer::handle_key(ViewerKey key) {
  switch (key) {
    case ViewerKey::Escape:
      // The first Escape drops a visible selection and the next one closes the viewer. An empty
      // selection from a single click does not delay closing.
      if (text_.range()) {
        text_.selection.reset();
        redraw();
      } else {
        close();
      }
      return;
    case ViewerKey::Close:
      close();
      return;
    case ViewerKey::Previous:
      return viewer_step(false);
    case ViewerKey::Next:
      return viewer_step(true);
    case ViewerKey::ZoomIn:
      return viewer_zoom_step(true);
    case ViewerKey::ZoomOut:
      return viewer_zoom_step(false);
    case ViewerKey::Fit:
      return viewer_fit();
    case ViewerKey::ActualSize:
      return viewer_zoom_at_center();
    case ViewerKey::Rotate:
      return viewer_rotate();
    case ViewerKey::ToggleText:
      return viewer_toggle_text();
    case ViewerKey::ScanQr:
      return viewer_scan_qr();
    case ViewerKey::SelectAll:
      return viewer_select_all();
    case ViewerKey::Copy:
      // The same key copies the selected text if there is some, and otherwise the image.
      if (text_.range()) return viewer_copy_selection();
      return viewer_copy();
    case ViewerKey::Save:
      return viewer_save();
  }
}

// ---- drawing

void ImageViewer::redraw() {
  // Calls can come before build has made the toolbar, and then there is nothing to update.
  if (stage_ == nullptr || toolbar_ == nullptr) return;
  const ViewerStatus shown = status();
  status_->setVisible(shown != ViewerStatus::None);
  status_icon_->setVisible(shown == ViewerStatus::Missing);
  status_text_->setText(qs(i18n::i18n_text(
      shown == ViewerStatus::Missing ? "preview:empty.imageMissing" : "preview:title.loading")));
  const bool several = state_.entries.size() > 1;
  previous_box_->setVisible(several);
  next_box_->setVisible(several);
  text_button_->setVisible(text_.present());
  text_button_->set_selected(text_.show);
  scale_button_->set_label(qs(clipboard::viewer_zoom_label(state_.transform.scale)));
  // The toolbar's width depends on whether the text button is visible and on the scale label, so
  // it is sized after both and before the stage places its children.
  toolbar_->adjustSize();
  stage_->place_children();
  stage_->refresh_cursor();
  stage_->update();
  refresh_title();
}

void ImageViewer::refresh_title() {
  const std::string title = viewer_title(opened_ ? &*opened_ : nullptr, state_.rotation,
                                         state_.index, state_.entries.size());
  // Redraws are frequent during a drag, so the window system is told of a title just when it
  // differs.
  if (title != title_) {
    title_ = title;
    setWindowTitle(qs(title_));
    title_bar_->set_title(qs(title_));
  }
  // What the desktop tests read of the viewer, once per change.
  const auto range = text_.range();
  // The line opens with a comma because it is a run of fields to follow others in an object, not a
  // complete object.
  std::string line = fmt::format(
      R"(,"window":{},"title":{},"index":{},"count":{},"rotation":{},"scale":"{}","fit":{},)"
      R"("status":"{}","text":{},"show_text":{},"highlights":{},"selection":{})",
      testAttribute(Qt::WA_WState_Created) ? static_cast<std::uint64_t>(winId()) : 0,
      probe::probe_json_string(title_), state_.index, state_.entries.size(),
      static_cast<int>(state_.rotation), clipboard::viewer_zoom_label(state_.transform.scale),
      state_.transform.fit,
      status() == ViewerStatus::Missing   ? "missing"
      : status() == ViewerStatus::Loading ? "loading"
                                          : "shown",
      text_.present(), text_.show, overlay_polygons().size(),
      range ? fmt::format("[{},{}]", range->first, range->second) : std::string("null"));
  if (line != probe_line_) {
    probe_line_ = std::move(line);
    probe::probe_log_event("viewer", probe_line_);
  }
}

void ImageViewer::set_reveal_on_first_frame(std::function<void()> reveal) {
  reveal_ = std::move(reveal);
}

void ImageViewer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ui::palette_material_background(ui::theme_palette(), 0));
  // The callback is taken out of the member before it runs, so it runs for the first paint alone,
  // even if it causes another paint itself.
  if (auto reveal = std::exchange(reveal_, nullptr)) reveal();
}

}  // namespace sv::app::viewers
