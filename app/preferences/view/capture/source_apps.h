#pragma once

// The source-application dialog of the preferences window: the
// applications the system knows (running ones and those recorded), one row
// each with a checkbox, for the two settings that name applications by id
// ("clipboard.filters.excludedAppIds", whose copies are not recorded, and
// "shortcuts.pauseAppIds", where the global shortcuts pause). The footer's
// "Add App" records an executable the user picks and lists it. The dialog
// changes only itself; Save writes the ticked ids to the setting.

#include <QLabel>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ops/apps.h"
#include "ui/one_shot.h"

namespace sv::app::clipboard {
class SvImageCache;
}

namespace sv::core::root {
class CoreRoot;
}

namespace sv::core::settings {
struct Settings;
}

namespace sv::ui {
class Checkbox;
}

namespace sv::app::preferences::view::data {
class CappedColumn;
}

namespace sv::app::preferences::view {

class Preferences;
class SourceAppsDialog;

// What an application-list control asks of the dialog.
struct SourceAppsRequest {
  std::vector<std::string> selected_ids;  // the setting's ids now
  std::string title_key;
  std::string settings_key;  // receives the ticked ids
  friend bool operator==(const SourceAppsRequest&, const SourceAppsRequest&) = default;
};

// "shortcuts.pauseApps" (matched exactly) edits the pause list; every other
// control the excluded applications.
[[nodiscard]] SourceAppsRequest source_apps_request(std::string_view control,
                                                    const core::settings::Settings& settings);

// The application's icon, 1.25 rem square: its icon file through the
// cache, nothing while it loads, and the monitor icon when it has none or
// it cannot be read.
class SourceAppIcon final : public QWidget {
  Q_OBJECT

 public:
  SourceAppIcon(std::optional<std::string> icon_path,
                std::shared_ptr<clipboard::SvImageCache> cache, QWidget* parent = nullptr);
  [[nodiscard]] QSize sizeHint() const override;
  // Whether the monitor icon stands in (no icon file, or a failed read).
  [[nodiscard]] bool shows_fallback() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<std::string> icon_path_;
  std::shared_ptr<clipboard::SvImageCache> cache_;
};

// One application's row: the checkbox "excluded-app-" + the id, the icon,
// the name (the id when it has none) and, under it, the path the id names.
// Names and paths come from executables and are shown as plain text. The
// checkbox hands its new state on; a click elsewhere on the row flips it.
class SourceAppRow final : public QWidget {
  Q_OBJECT

 public:
  SourceAppRow(const core::ops::SourceAppEntry& app, bool first, SourceAppsDialog& dialog);

  [[nodiscard]] const std::string& app_id() const { return id_; }
  [[nodiscard]] ui::Checkbox* checkbox() const { return checkbox_; }
  // The name and the path line in full, as the elided labels hold them.
  [[nodiscard]] QLabel* name() const { return name_; }
  [[nodiscard]] QString name_text() const;
  // None when the id names no path.
  [[nodiscard]] QLabel* path() const { return path_; }
  [[nodiscard]] std::optional<QString> path_text() const;
  void set_checked(bool checked);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::string id_;
  bool first_;
  SourceAppsDialog& dialog_;
  ui::Checkbox* checkbox_;
  QLabel* name_;
  QLabel* path_ = nullptr;
};

[[nodiscard]] SourceAppRow* source_app_row(const core::ops::SourceAppEntry& app, bool first,
                                           SourceAppsDialog& dialog);

// The dialog's state: the listed applications in order and the ticked ids.
class SourceAppsDialog final : public QWidget {
  Q_OBJECT

 public:
  SourceAppsDialog(std::vector<core::ops::SourceAppEntry> apps,
                   std::vector<std::string> selected_ids,
                   std::shared_ptr<clipboard::SvImageCache> cache, QWidget* parent = nullptr);

  [[nodiscard]] const std::vector<core::ops::SourceAppEntry>& apps() const { return apps_; }
  [[nodiscard]] const std::vector<std::string>& selected_ids() const { return selected_ids_; }
  [[nodiscard]] const std::shared_ptr<clipboard::SvImageCache>& cache() const { return cache_; }
  [[nodiscard]] const std::vector<SourceAppRow*>& rows() const { return rows_; }
  [[nodiscard]] bool is_selected(std::string_view id) const;

  // Ticks or unticks `id` (ids compare normalised); redraws.
  void source_app_choice_set(std::string_view id, bool checked);
  // Lists `app` last unless an application of an equal id is listed;
  // redraws either way.
  void source_apps_add_app(core::ops::SourceAppEntry app);
  // The rows follow the state.
  void source_apps_render();

 Q_SIGNALS:
  // After a tick, an untick or a new application.
  void changed();

 private:
  std::vector<core::ops::SourceAppEntry> apps_;
  std::vector<std::string> selected_ids_;
  std::shared_ptr<clipboard::SvImageCache> cache_;
  data::CappedColumn* list_;
  std::vector<SourceAppRow*> rows_;
};

// The checkbox's change and the row's click.
void source_apps_set(SourceAppsDialog& dialog, std::string_view id, bool checked);
void source_apps_toggle(SourceAppsDialog& dialog, std::string_view id);

// Lists the applications through the core, then shows the dialog for the
// request; a failed listing logs WARN "could not load source apps: " with
// the error and opens nothing.
void source_apps_load_task(Preferences& view, SourceAppsRequest request);
// Shows the loaded dialog on the view's window and starts its save task.
void show_source_apps_dialog(Preferences& view, const SourceAppsRequest& request,
                             std::vector<core::ops::SourceAppEntry> apps);
// Waits for the answer; on Save writes the ids OK read to the key as a JSON
// array of texts. Cancel writes nothing.
void source_apps_save_task(ui::OneShot<bool>::Receiver answer,
                           std::shared_ptr<std::optional<std::vector<std::string>>> read,
                           std::string settings_key, Preferences& view);
// The footer's "Add App": a native dialog for one file, then the core
// records the executable and the dialog lists it. A cancelled pick does
// nothing; a refusal logs WARN "could not add source app: " with the error.
void source_app_add_task(SourceAppsDialog& dialog,
                         const std::shared_ptr<core::root::CoreRoot>& core);

// The button of an application-list control, and the demo "apps": opens
// the dialog for `control`; nothing without a core.
void open_source_apps_dialog(Preferences& view, std::string_view control);

}  // namespace sv::app::preferences::view
