#pragma once

// The update host loop: the UI thread's side of the updater's `UpdaterUi`
// handle. It answers how long the user has been idle and keeps the
// `UpdateState` and `ExtensionState` entities current; a message whose
// entity does not exist is dropped. The update window is not part of this
// build: a prompt and the download progress are dropped with a DEBUG line.

#include <QObject>
#include <functional>
#include <string_view>

#include "core/error.h"
#include "core/runtime/runtime.h"
#include "updater/handles.h"

namespace sv::app::platform::updater {

// The idle rule (os::user_idle_time); tests give their own.
using IdleRule = std::function<sv::updater::IdleTime()>;
// Opens an announcement's link with the desktop's opener.
using LinkOpener = std::function<Result<void>(std::string_view url)>;

// One message, on the UI thread. An announcement is shown modally
// (announcement_task_dialog) and answered; a link that cannot be opened is
// the WARN line "announcement link could not be opened: {error}".
void handle_update_ui_message(sv::updater::UpdateUiMessage message, const IdleRule& idle,
                              const LinkOpener& open_link);

// Runs the loop until every sender of `receiver` is gone.
void spawn_update_host_loop(const core::runtime::RuntimeHandle& runtime,
                            sv::updater::UpdateUiReceiver receiver, QObject* context, IdleRule idle,
                            LinkOpener open_link);

}  // namespace sv::app::platform::updater
