#pragma once

// The core's event sink on the UI side: every event the core posts, from any
// thread, is re-emitted as the signal `coreEvent` on the UI thread, in the
// order posted. Views connect to it and never see the core's threads.
//
// The bridge must outlive the core that posts to it (the core host shuts
// the core down first).

#include <QObject>

#include "core/root/events.h"

Q_DECLARE_METATYPE(sv::core::root::CoreEvent)

namespace sv::app::bridge {

class CoreEventBridge final : public QObject, public core::root::CoreEventSink {
  Q_OBJECT

 public:
  explicit CoreEventBridge(QObject* parent = nullptr);

  void post(core::root::CoreEvent event) override;

 Q_SIGNALS:
  void coreEvent(const sv::core::root::CoreEvent& event);
};

}  // namespace sv::app::bridge
