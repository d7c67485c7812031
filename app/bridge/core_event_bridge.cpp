/*
 * Moves each posted event to the heap and emits it later on the bridge's own thread, because the
 * queued call outlives post().
 */
#include "app/bridge/core_event_bridge.h"

#include <memory>

#include <QMetaObject>

namespace sv::app::bridge {

CoreEventBridge::CoreEventBridge(QObject* parent) : QObject(parent) {
  qRegisterMetaType<core::root::CoreEvent>();
}

void CoreEventBridge::post(core::root::CoreEvent event) {
  auto boxed = std::make_shared<core::root::CoreEvent>(std::move(event));
  QMetaObject::invokeMethod(
      this, [this, boxed] { Q_EMIT coreEvent(*boxed); }, Qt::QueuedConnection);
}

}  // namespace sv::app::bridge
