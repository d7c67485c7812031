/*
 * Asks the desktop portal over D-Bus whether dark colours are preferred, and follows later
 * changes. The watcher takes its starting state from one blocking read, then compares each change
 * signal with dark_ and emits only when the answer flips. Any failure to get an answer counts as
 * not dark.
 */
#include "ui/system_appearance.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

namespace sv::ui {

namespace {

constexpr auto kService = "org.freedesktop.portal.Desktop";
constexpr auto kPath = "/org/freedesktop/portal/desktop";
constexpr auto kInterface = "org.freedesktop.portal.Settings";
constexpr auto kNamespace = "org.freedesktop.appearance";
constexpr auto kKey = "color-scheme";
// The read blocks its calling thread, so this bounds the wait when the portal does not answer.
constexpr int kReplyTimeoutMs = 500;

// The portal wraps the value in one or two variants, depending on its
// version.
bool prefers_dark(QVariant value) {
  while (value.userType() == qMetaTypeId<QDBusVariant>()) {
    value = value.value<QDBusVariant>().variant();
  }
  bool ok = false;
  // Only a value that converts to the number 1 means dark; 0, 2 or an unconvertible value gives
  // false.
  const uint scheme = value.toUInt(&ok);
  return ok && scheme == 1;
}

}  // namespace

bool portal_prefers_dark(const QDBusConnection& bus) {
  if (!bus.isConnected()) return false;
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                     QString::fromLatin1(kInterface), QStringLiteral("Read"));
  call << QString::fromLatin1(kNamespace) << QString::fromLatin1(kKey);
  const QDBusMessage reply = bus.call(call, QDBus::Block, kReplyTimeoutMs);
  // A timeout or an absent service arrives as an error message, not as a reply.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  return prefers_dark(reply.arguments().constFirst());
}

bool system_prefers_dark() { return portal_prefers_dark(QDBusConnection::sessionBus()); }

SystemAppearanceWatcher::SystemAppearanceWatcher(QDBusConnection bus, QObject* parent)
    : QObject(parent), dark_(portal_prefers_dark(bus)) {
  // The string-based SLOT form needs onSettingChanged to stay a slot with these argument types, as
  // a mismatch shows up only at run time.
  bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
              QString::fromLatin1(kInterface), QStringLiteral("SettingChanged"), this,
              SLOT(onSettingChanged(QString, QString, QDBusVariant)));
}

void SystemAppearanceWatcher::onSettingChanged(const QString& name_space, const QString& key,
                                               const QDBusVariant& value) {
  // The signal also reports unrelated settings, which must not touch dark_.
  if (name_space != QLatin1String(kNamespace) || key != QLatin1String(kKey)) return;
  const bool dark = prefers_dark(value.variant());
  // A move between two values that both mean not dark, such as 0 to 2, stays silent.
  if (dark == dark_) return;
  dark_ = dark;
  Q_EMIT darkChanged(dark);
}

}  // namespace sv::ui
