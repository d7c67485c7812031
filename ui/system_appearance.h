#pragma once

// The system's light or dark appearance on Linux desktops: the desktop
// portal's "color-scheme" setting of "org.freedesktop.appearance", read over
// the session bus (1 = prefers dark; 0, 2 and a missing portal or bus mean
// light). Windows reads its registry instead (os/win/appearance.h).

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

namespace sv::ui {

// The portal's answer on `bus`; false when it cannot be asked. Waits at most
// a short time for the reply.
[[nodiscard]] bool portal_prefers_dark(const QDBusConnection& bus);
[[nodiscard]] bool system_prefers_dark();

// Follows the portal's SettingChanged signal and reports each change of the
// dark flag.
class SystemAppearanceWatcher final : public QObject {
  Q_OBJECT

 public:
  explicit SystemAppearanceWatcher(QDBusConnection bus, QObject* parent = nullptr);
  [[nodiscard]] bool dark() const { return dark_; }

 Q_SIGNALS:
  void darkChanged(bool dark);

 private Q_SLOTS:
  void onSettingChanged(const QString& name_space, const QString& key, const QDBusVariant& value);

 private:
  bool dark_ = false;
};

}  // namespace sv::ui
