/*
 * Queues a call to the application object's thread, even from that thread itself, so it never runs
 * inline.
 */
#include "app/bridge/ui_task.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace sv::app::bridge::detail {

void post_to_ui(std::function<void()> call) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

}  // namespace sv::app::bridge::detail
