/*
 * Runs the dialog in which applications are ticked for a setting, from the control's request to
 * the saved ids. The listing runs as a task, and its result opens a dialog that works on its own
 * copy of the setting's ids. Checkbox changes and row clicks meet in source_app_choice_set, which
 * edits that copy and renders the rows from it, so the rows hold no choice of their own. On OK the
 * ids are copied into a shared slot, which the save task reads once the answer arrives. The
 * asynchronous callbacks hold guarded pointers, because the window or dialog may close while a
 * task or file choice is pending.
 */
#include "app/preferences/view/capture/source_apps.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/bridge/ui_task.h"
#include "app/clipboard/list/image_cache.h"
#include "app/clipboard/view/panel_pin.h"
#include "app/preferences/settings_values.h"
#include "app/preferences/view/data/export_parts.h"
#include "app/preferences/view/controls/elided_label.h"
#include "app/preferences/view/preferences_view.h"
#include "app/preferences/view/controls/rows.h"
#include "app/preferences/view/view_text.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/root/core_root.h"
#include "core/settings/settings.h"
#include "ui/button.h"
#include "ui/dialog.h"
#include "ui/icon.h"
#include "ui/icon_name.h"
#include "ui/theme.h"
#include "ui/toggle.h"

namespace sv::app::preferences::view {
namespace {

constexpr std::size_t kIconCacheCapacity = 128;
constexpr float kIconRems = 1.25F;
constexpr float kListMaxRems = 24.0F;

// The ids of executables are their paths; other ids (an application
// synced from another system, say) name none.
bool names_path(std::string_view id) {
  return id.find('/') != std::string_view::npos || id.find('\\') != std::string_view::npos;
}

// The cache key of an icon file at the drawn size in device pixels.
clipboard::ImageKey icon_key(const std::string& path, qreal device_pixel_ratio) {
  const auto side = static_cast<std::uint32_t>(
      std::max(1.0, std::ceil(static_cast<double>(ui::rems(kIconRems)) * device_pixel_ratio)));
  return {path, std::nullopt, side, side, true};
}

}  // namespace

// The ids are copied into the request, so later edits in the dialog leave the settings untouched
// until the save.
SourceAppsRequest source_apps_request(std::string_view control,
                                      const core::settings::Settings& settings) {
  if (control == "shortcuts.pauseApps") {
    return {settings.shortcuts.pause_app_ids,
            "preferences:schema.settings.shortcuts.pauseApps.title", "shortcuts.pauseAppIds"};
  }
  return {settings.clipboard.filters.excluded_app_ids,
          "preferences:schema.settings.source.excludedApps.title",
          "clipboard.filters.excludedAppIds"};
}

SourceAppIcon::SourceAppIcon(std::optional<std::string> icon_path,
                             std::shared_ptr<clipboard::SvImageCache> cache, QWidget* parent)
    : QWidget(parent), icon_path_(std::move(icon_path)), cache_(std::move(cache)) {
  setFixedSize(sizeHint());
  if (icon_path_ && cache_) {
    // The signal is not tied to one image: a change in the shared cache repaints each icon
    // connected to it, and each then asks for its own key. Without this, an icon that was loading
    // at its first paint would stay blank.
    connect(cache_.get(), &clipboard::SvImageCache::changed, this, [this] { update(); });
  }
}

QSize SourceAppIcon::sizeHint() const { return {px(kIconRems), px(kIconRems)}; }

// Loading does not count as fallback, so the answer can turn from false to true once a read fails.
// The key is built as in paintEvent, so both ask about the same image.
bool SourceAppIcon::shows_fallback() const {
  if (!icon_path_ || !cache_) return true;
  return cache_->get(icon_key(*icon_path_, devicePixelRatioF())).state ==
         clipboard::ImageState::Failed;
}

void SourceAppIcon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const qreal ratio = devicePixelRatioF();
  if (icon_path_ && cache_) {
    const clipboard::ImageAnswer answer = cache_->get(icon_key(*icon_path_, ratio));
    // Leaves the square blank instead of flashing the monitor icon; the cache's changed signal
    // brings the next paint.
    if (answer.state == clipboard::ImageState::Loading) return;
    if (answer.state == clipboard::ImageState::Ready) {
      // The image is measured in device pixels and the painter works in logical units, hence the
      // division: 30 pixels at a ratio of 1.5 cover 20 units. The result is centred, so an image
      // that is not square keeps its proportions.
      const QSizeF shown = QSizeF(answer.image.size()) / ratio;
      const QPointF at((width() - shown.width()) / 2, (height() - shown.height()) / 2);
      painter.drawImage(QRectF(at, shown), answer.image);
      return;
    }
  }
  // Reached without an icon file, without a cache, or after a failed read.
  const int side = px(1.1F);
  const QPixmap monitor = ui::icon_pixmap(ui::icon_asset_path(ui::IconName::Monitor), side,
                                          ui::theme_palette().tertiary, ratio);
  painter.drawPixmap(QPoint((width() - side) / 2, (height() - side) / 2), monitor);
}

// The row starts without a parent and gets one when the dialog adds it to the list's layout. It
// keeps a reference to the dialog, which must therefore outlive it. The dialog's ids and cache
// have to be set before a row is made, as both are read here.
SourceAppRow::SourceAppRow(const core::ops::SourceAppEntry& app, bool first,
                           SourceAppsDialog& dialog)
    : QWidget(nullptr),
      id_(app.id),
      first_(first),
      dialog_(dialog),
      checkbox_(new ui::Checkbox(QStringLiteral("excluded-app-") + qs(app.id), this)) {
  const QString id = qs(app.id);
  const QString name = app.name.empty() ? id : qs(app.name);
  setObjectName(QStringLiteral("excluded-app-row-") + id);
  setAccessibleName(name);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(px(0.75F), px(0.5F), px(0.75F), px(0.5F));
  column->setSpacing(px(0.125F));

  auto* first_line = new QHBoxLayout;
  first_line->setSpacing(px(0.5F));
  // The name is drawn by the elided label beside the icon, so the checkbox shows no text and
  // carries the name for accessibility only.
  checkbox_->set_label(std::nullopt);
  checkbox_->set_accessible_label(name);
  checkbox_->set_on_click([this](bool checked) { source_apps_set(dialog_, id_, checked); });
  name_ = new ElidedLabel(name, this);
  name_->setObjectName(QStringLiteral("excluded-app-name-") + id);
  name_->setFont(ui::text_size_font(ui::TextSize::Small));
  first_line->addWidget(checkbox_);
  first_line->addWidget(new SourceAppIcon(app.icon_path, dialog.cache(), this));
  first_line->addWidget(name_, 1);
  column->addLayout(first_line);

  const ui::Palette& palette = ui::theme_palette();
  set_color(name_, QPalette::WindowText, palette.text);
  if (names_path(app.id)) {
    // Under the name: past the checkbox and the icon with their gaps.
    path_ = new ElidedLabel(id, this);
    path_->setObjectName(QStringLiteral("excluded-app-path-") + id);
    path_->setFont(ui::text_size_font(ui::TextSize::XSmall));
    // The icon's 1.25 rem and two gaps of 0.5 rem make 2.25, which leaves 1 rem of the indent for
    // the checkbox.
    path_->setContentsMargins(px(3.25F), 0, 0, 0);
    set_color(path_, QPalette::WindowText, palette.tertiary);
    column->addWidget(path_);
  }
  set_checked(dialog.is_selected(app.id));
}

// The cast holds because the constructor makes name_ as an ElidedLabel; the member is typed as
// QLabel, which has no full_text. path_text relies on the same for path_.
QString SourceAppRow::name_text() const { return static_cast<ElidedLabel*>(name_)->full_text(); }

std::optional<QString> SourceAppRow::path_text() const {
  if (path_ == nullptr) return std::nullopt;
  return static_cast<ElidedLabel*>(path_)->full_text();
}

void SourceAppRow::set_checked(bool checked) { checkbox_->set_checked(checked); }

// Draws the separator along the row's top edge, so the first row has none. first_ never needs
// updating, since new applications are added at the end.
void SourceAppRow::paintEvent(QPaintEvent*) {
  if (first_) return;
  QPainter painter(this);
  painter.fillRect(QRect(0, 0, width(), 1), ui::theme_palette().border_secondary);
}

void SourceAppRow::mouseReleaseEvent(QMouseEvent* event) {
  // The position check lets the user cancel by moving off the row before letting go of the button.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    source_apps_toggle(dialog_, id_);
  }
  QWidget::mouseReleaseEvent(event);
}

SourceAppRow* source_app_row(const core::ops::SourceAppEntry& app, bool first,
                             SourceAppsDialog& dialog) {
  return new SourceAppRow(app, first, dialog);
}

// Rendering comes last because it needs the list and the state in place. The changed signal it
// emits here comes before a caller could have connected to it.
SourceAppsDialog::SourceAppsDialog(std::vector<core::ops::SourceAppEntry> apps,
                                   std::vector<std::string> selected_ids,
                                   std::shared_ptr<clipboard::SvImageCache> cache, QWidget* parent)
    : QWidget(parent),
      apps_(std::move(apps)),
      selected_ids_(std::move(selected_ids)),
      cache_(std::move(cache)),
      list_(new data::CappedColumn(QStringLiteral("excluded-apps-list"), 0.0F, kListMaxRems)) {
  setObjectName(QStringLiteral("source-apps-dialog"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  InfoCard* card = info_card(this);
  card->column()->setContentsMargins(0, px(0.25F), 0, px(0.25F));
  card->column()->addWidget(list_);
  root->addWidget(card);
  source_apps_render();
}

// Compares through app_ids_equal rather than by plain text, so differently written ids of one
// application count as the same.
bool SourceAppsDialog::is_selected(std::string_view id) const {
  return std::any_of(selected_ids_.begin(), selected_ids_.end(), [id](const std::string& chosen) {
    return core::ops::app_ids_equal(chosen, id);
  });
}

// The view must not point into selected_ids_, which changes during the call; the rows pass their
// own id_ string. Ids without a listed application have no row, and rendering does not drop them,
// so they stay among the ids to save.
void SourceAppsDialog::source_app_choice_set(std::string_view id, bool checked) {
  core::ops::app_id_list_set(selected_ids_, id, checked);
  source_apps_render();
}

// Listing does not tick: the new row is ticked only if its id was already among the selected ones.
// For an application already listed, the entry passed in is discarded and the existing row keeps
// its name and icon.
void SourceAppsDialog::source_apps_add_app(core::ops::SourceAppEntry app) {
  const bool listed = std::any_of(apps_.begin(), apps_.end(), [&app](const auto& known) {
    return core::ops::app_ids_equal(known.id, app.id);
  });
  if (!listed) apps_.push_back(std::move(app));
  source_apps_render();
}

void SourceAppsDialog::source_apps_render() {
  // A row is made once per application: only a new application adds one.
  for (std::size_t index = rows_.size(); index < apps_.size(); ++index) {
    SourceAppRow* row = source_app_row(apps_[index], index == 0, *this);
    list_->rows()->addWidget(row);
    // Shown now, not at the layout's next pass, so that the list's height
    // counts it.
    row->show();
    rows_.push_back(row);
  }
  for (SourceAppRow* row : rows_) row->set_checked(is_selected(row->app_id()));
  // Drops the layout's cached sizes first, so that fit measures the list with its new rows.
  list_->rows()->invalidate();
  list_->fit();
  Q_EMIT changed();
}

void source_apps_set(SourceAppsDialog& dialog, std::string_view id, bool checked) {
  dialog.source_app_choice_set(id, checked);
}

void source_apps_toggle(SourceAppsDialog& dialog, std::string_view id) {
  // Flips the state held by the dialog rather than the checkbox's, and the render that follows
  // brings the checkbox in line.
  dialog.source_app_choice_set(id, !dialog.is_selected(id));
}

// Needs a view with a core, which is used here unchecked; open_source_apps_dialog makes sure of
// it.
void source_apps_load_task(Preferences& view, SourceAppsRequest request) {
  const std::shared_ptr<core::root::CoreRoot>& core = view.core();
  const QPointer<Preferences> target(&view);
  bridge::UiTask::start(
      core->runtime, &view, core::ops::ops_list_source_apps_task(core),
      [target, request = std::move(request)](Result<std::vector<core::ops::SourceAppEntry>> apps) {
        if (!apps) {
          core::log::warn(kViewTarget, "could not load source apps: {}", apps.error().full());
          return;
        }
        // The view may have been destroyed while the listing ran; then the result is dropped.
        if (target) show_source_apps_dialog(*target, request, std::move(*apps));
      });
}

void show_source_apps_dialog(Preferences& view, const SourceAppsRequest& request,
                             std::vector<core::ops::SourceAppEntry> apps) {
  // One cache per dialog, shared by its rows and freed with the last icon or dialog that holds it.
  auto cache = std::make_shared<clipboard::SvImageCache>(kIconCacheCapacity);
  auto* dialog = new SourceAppsDialog(std::move(apps), request.selected_ids, std::move(cache));
  const QPointer<SourceAppsDialog> guarded(dialog);

  auto add =
      std::make_unique<ui::Button>(QStringLiteral("source-app-add"),
                                   tr_key("preferences:schema.settings.source.appTransfer.addApp"));
  add->set_icon(ui::IconName::Plus);
  // The callback keeps its own share of the core, and the guard covers a click that comes after
  // the dialog's content is gone.
  add->set_on_click([guarded, core = view.core()] {
    if (guarded && core) source_app_add_task(*guarded, core);
  });

  // Links on_ok, which fills it, with the save task, which reads it later. It stays empty unless
  // OK ran while the content still existed.
  auto read = std::make_shared<std::optional<std::vector<std::string>>>();
  ui::DialogRequest dialog_request;
  dialog_request.title = tr_key(request.title_key);
  dialog_request.ok_label = tr_key("common:actions.save");
  dialog_request.cancel_label = tr_key("common:actions.cancel");
  // The dialog grows with the rows that Add App brings.
  dialog_request.body = std::make_unique<data::ScrollingDialogBody>(dialog);
  dialog_request.footer_extra = std::move(add);
  // The ids are read as OK accepts them: the body goes with the dialog.
  dialog_request.on_ok = [guarded, read] {
    if (guarded) *read = guarded->selected_ids();
    return true;
  };
  source_apps_save_task(ui::open_dialog(view.window(), std::move(dialog_request)), read,
                        request.settings_key, view);
}

void source_apps_save_task(ui::OneShot<bool>::Receiver answer,
                           std::shared_ptr<std::optional<std::vector<std::string>>> read,
                           std::string settings_key, Preferences& view) {
  answer.then(&view, [&view, read = std::move(read),
                      key = std::move(settings_key)](std::optional<bool> saved) {
    // An answer that never came counts as a cancel, because an empty optional also differs from
    // true. The second test stops the save when no ids were read. An empty list that was read does
    // pass, and is written as an empty array, which clears the setting.
    if (saved != true || !*read) return;
    Document ids = Document::array();
    for (const std::string& id : **read) ids.push_back(id);
    preferences_set_value(view, key, std::move(ids));
  });
}

// Waits twice, for the user's pick and for the core's record, and checks the guard after each,
// since the dialog can close during either. The core is held by a shared pointer across both
// waits.
void source_app_add_task(SourceAppsDialog& dialog,
                         const std::shared_ptr<core::root::CoreRoot>& core) {
  const QPointer<SourceAppsDialog> guarded(&dialog);
  clipboard::OpenDialogOptions options;
  options.title = tr_key("preferences:schema.settings.source.appTransfer.addAppTitle");
  options.multiple = false;
  options.directories = false;
  clipboard::pin_open_file_dialog(
      options, &dialog, [guarded, core](std::optional<std::vector<std::filesystem::path>> paths) {
        if (!guarded || !paths || paths->empty()) return;
        // One file at most was asked for, so the first path is the whole pick. A failure is only
        // logged and leaves the list as it was.
        bridge::UiTask::start(
            core->runtime, guarded.data(),
            core::ops::ops_set_source_app_metadata_task(core, core::fs::path_utf8(paths->front())),
            [guarded](Result<core::ops::SourceAppEntry> app) {
              if (!app) {
                core::log::warn(kViewTarget, "could not add source app: {}", app.error().full());
                return;
              }
              if (guarded) guarded->source_apps_add_app(std::move(*app));
            });
      });
}

// The setting's ids are taken now, before the listing starts, so a change to the setting during
// the load does not show in the dialog.
void open_source_apps_dialog(Preferences& view, std::string_view control) {
  if (!view.core()) return;
  source_apps_load_task(view, source_apps_request(control, view.settings()));
}

}  // namespace sv::app::preferences::view
