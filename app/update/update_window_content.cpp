#include "app/update/update_window_content.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/i18n/i18n.h"
#include "app/update/release_notes.h"

namespace sv::app::update {
namespace {

using sv::updater::InstallKind;

bool content_unmanaged(const UpdateWindowState& state) {
  return state.status.target.variant == InstallKind::Variant::Unmanaged;
}

std::string content_text(std::string_view key) { return i18n::i18n_text(key); }

std::string content_heading(const UpdateWindowState& state) {
  if (state.checking) return content_text("common:update.checking");
  if (state.check_failed && state.checks_nothing) {
    return content_text("common:update.notCheckedTitle");
  }
  if (state.check_failed) return content_text("common:update.checkErrorTitle");
  if (state.error_text) return content_text("common:update.errorTitle");
  if (state.downloading || state.installing) return content_text("common:update.updatingTitle");
  if (update_ready_state(state)) return content_text("common:update.downloadedTitle");
  if (update_no_release(state)) return content_text("common:update.latestTitle");
  return content_text("common:update.available");
}

std::string content_body(const UpdateWindowState& state) {
  const std::string version = state.status.details ? state.status.details->version : "";
  const i18n::TranslationArg args[] = {{"version", version},
                                       {"currentVersion", state.status.current_version},
                                       {"message", state.error_text.value_or("")}};
  if (state.checking) return content_text("common:update.checkingBody");
  if (state.check_failed && state.checks_nothing) return content_text("common:update.notChecked");
  if (state.check_failed) return content_text("common:update.checkError");
  if (state.error_text) return i18n::i18n_text_args("common:update.error", args);
  if (state.downloading) return i18n::i18n_text_args("common:update.downloading", args);
  if (state.installing || update_ready_state(state))
    return content_text("common:update.downloaded");
  if (update_no_release(state)) return i18n::i18n_text_args("common:update.latest", args);
  // A copy that cannot install asks nothing: the manual-install line follows.
  if (content_unmanaged(state))
    return i18n::i18n_text_args("common:update.availableBodyManual", args);
  return i18n::i18n_text_args("common:update.availableBody", args);
}

std::vector<UpdateWindowButton> content_buttons(const UpdateWindowState& state) {
  const bool details = state.status.details.has_value();
  const bool ready = update_ready_state(state);
  const bool offer = details && !state.checking && !ready && !state.downloading &&
                     !state.installing && !state.error_text;
  std::vector<UpdateWindowButton> buttons;
  if (offer) buttons.push_back({"update-later", "common:update.later", false});
  if (state.checking || state.downloading) {
    buttons.push_back({"update-cancel", "common:update.cancel", false});
  }
  if (state.check_failed && !state.checks_nothing) {
    buttons.push_back({"update-check-again", "common:update.checkAgain", false});
  }
  if ((!details && !state.checking) || state.error_text) {
    buttons.push_back({"update-ok", "common:update.ok", true});
  }
  // A copy that cannot install updates is only told where to get them.
  if (offer && !content_unmanaged(state)) {
    buttons.push_back({"update-download", "common:update.download", true});
  }
  if (ready && !update_no_release(state) && !state.downloading && !state.installing &&
      !state.error_text) {
    buttons.push_back({"update-install", "common:update.install", true});
  }
  return buttons;
}

}  // namespace

bool update_no_release(const UpdateWindowState& state) {
  return !state.status.details || state.checking;
}

bool update_ready_state(const UpdateWindowState& state) {
  return state.ready || (!update_no_release(state) && state.status.details->downloaded);
}

bool update_window_busy(const UpdateWindowState& state) {
  return state.checking || state.downloading || state.installing;
}

std::optional<std::string> update_install_version(const UpdateWindowState& state) {
  if (state.ready) return state.ready->version;
  if (state.status.details && state.status.details->downloaded) {
    return state.status.details->version;
  }
  return std::nullopt;
}

bool update_window_has_notes(const sv::updater::UpdateStatus& status, bool english) {
  if (!status.details || status.details->downloaded) return false;
  return release_notes_text(status.details->notes, english).has_value();
}

UpdateWindowContent update_window_content(const UpdateWindowState& state, bool english) {
  UpdateWindowContent content;
  content.title = content_text(state.downloading || state.installing ? "common:update.updatingTitle"
                                                                     : "common:update.title");
  content.heading = content_heading(state);
  content.body = content_body(state);
  const bool no_release = update_no_release(state);
  const bool ready = update_ready_state(state);
  content.release_link = !no_release && !state.error_text;
  if (content.release_link && content_unmanaged(state) && !ready) {
    content.manual_install = content_text("common:update.manualInstall");
  }
  if (!no_release && !state.error_text && !state.downloading && !state.installing && !ready) {
    content.notes = release_notes_text(state.status.details->notes, english);
  }
  const bool known_fraction = state.progress && state.progress->fraction;
  if (state.checking) {
    content.bar_fill = 1.0F;
    content.pulsing = true;
  } else if (state.downloading || state.progress) {
    content.bar_fill = known_fraction
                           ? std::clamp(static_cast<float>(*state.progress->fraction), 0.0F, 1.0F)
                           : kUnknownProgressFill;
  }
  if (known_fraction && !state.checking) {
    const double percent = std::round(*state.progress->fraction * 100.0);
    const std::string figure = fmt::format("{:.0f}", percent);
    const i18n::TranslationArg args[] = {{"progress", figure}};
    content.progress_text = i18n::i18n_text_args("common:update.progress", args);
  }
  content.buttons = content_buttons(state);
  return content;
}

}  // namespace sv::app::update
