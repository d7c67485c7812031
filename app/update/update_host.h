#pragma once

// The update host loop: the UI thread's side of the updater's `UpdaterUi`
// handle. It answers how long the user has been idle and keeps the
// `platform::UpdateState` and `platform::ExtensionState` entities current; a message whose
// entity does not exist is dropped. A prompt that the user may be asked
// about opens the update window (or shows the status in the open one); the
// download progress reaches the open window and is dropped without one.

#include <QObject>
#include <functional>
#include <string_view>

#include "app/update/update_window.h"
#include "core/error.h"
#include "core/runtime/runtime.h"
#include "updater/handles.h"

namespace sv::app::update {

// The idle rule (os::user_idle_time); tests give their own.
using IdleRule = std::function<sv::updater::IdleTime()>;
// Opens an announcement's link with the desktop's opener.
using LinkOpener = std::function<Result<void>(std::string_view url)>;

// One message, on the UI thread. An announcement is shown modally
// (announcement_task_dialog) and answered; a link that cannot be opened is
// the WARN line "announcement link could not be opened: {error}".
void handle_update_ui_message(sv::updater::UpdateUiMessage message, const IdleRule& idle,
                              const LinkOpener& open_link, const UpdateWindowServices& window = {});

// The prompt rule: the status allows a prompt, its target wants one and a
// release is offered.
[[nodiscard]] bool update_prompt_wanted(const sv::updater::UpdateStatus& status);

// Runs the loop until every sender of `receiver` is gone.
void spawn_update_host_loop(const core::runtime::RuntimeHandle& runtime,
                            sv::updater::UpdateUiReceiver receiver, QObject* context, IdleRule idle,
                            LinkOpener open_link, UpdateWindowServices window);

}  // namespace sv::app::update
