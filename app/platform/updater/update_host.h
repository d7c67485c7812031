#pragma once

// The update host loop: the UI thread's side of the updater's `UpdaterUi`
// handle. It answers how long the user has been idle and keeps the
// `UpdateState` and `ExtensionState` entities current; a message whose
// entity does not exist is dropped. The update window is not part of this
// build: a prompt and the download progress are dropped with a DEBUG line.

#include <QObject>
#include <functional>

#include "core/runtime/runtime.h"
#include "updater/handles.h"

namespace sv::app::platform::updater {

// The idle rule (os::user_idle_time); tests give their own.
using IdleRule = std::function<sv::updater::IdleTime()>;

// One message, on the UI thread.
void handle_update_ui_message(sv::updater::UpdateUiMessage message, const IdleRule& idle);

// Runs the loop until every sender of `receiver` is gone.
void spawn_update_host_loop(const core::runtime::RuntimeHandle& runtime,
                            sv::updater::UpdateUiReceiver receiver, QObject* context,
                            IdleRule idle);

}  // namespace sv::app::platform::updater
