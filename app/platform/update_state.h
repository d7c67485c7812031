#pragma once

// What views follow of the updater: the last update status it published
// (`UpdateState`, which the panel header shows as its update badge) and the
// last extension change it told of (`ExtensionState`, after which the
// extension pages read the extension states anew). Each is an entity of the
// UI thread with one `changed` signal, installed as an application global
// by the update client's start; the global of the update state is the
// `UpdateStateHost`.

#include <QObject>
#include <functional>
#include <optional>
#include <string>

#include "updater/state.h"

namespace sv::app::platform {

class UpdateState final : public QObject {
  Q_OBJECT

 public:
  explicit UpdateState(sv::updater::UpdateStatus status, QObject* parent = nullptr);
  ~UpdateState() override;

  [[nodiscard]] const sv::updater::UpdateStatus& status() const { return status_; }
  // Replaces the status and tells the observers.
  void set_status(sv::updater::UpdateStatus status);

 Q_SIGNALS:
  void changed();

 private:
  sv::updater::UpdateStatus status_;
};

class ExtensionState final : public QObject {
  Q_OBJECT

 public:
  explicit ExtensionState(QObject* parent = nullptr);
  ~ExtensionState() override;

  [[nodiscard]] const std::string& text() const { return text_; }
  // Replaces the text and tells the observers.
  void set_text(std::string text);

 Q_SIGNALS:
  void changed();

 private:
  std::string text_;
};

// The globals: each entity while it lives (the first one made), none before
// the update client's start.
[[nodiscard]] UpdateState* update_state_host();

// The version the panel header's update badge offers for `status`: a
// release with details that this copy may be asked to install (a managed
// install kind whose prompt is allowed); none otherwise.
[[nodiscard]] std::optional<std::string> update_badge_version(
    const sv::updater::UpdateStatus& status);
[[nodiscard]] ExtensionState* extension_state_global();

// Opens the update window for a status, or raises the open one. The update
// client's start installs it once it has an updater; views that cannot link
// the window (the panel header) reach it through here.
using UpdateWindowOpener = std::function<void(sv::updater::UpdateStatus)>;
void install_update_window_opener(UpdateWindowOpener opener);
// The installed opener; an empty one before the update client's start.
[[nodiscard]] const UpdateWindowOpener& update_window_opener();

}  // namespace sv::app::platform
