/*
 * Runs the portal query and the watcher against a real dbus-daemon started for each test, with a
 * fake portal object answering from a second thread. SetUp keeps the address the daemon prints,
 * and start_portal and client open two separately named connections to it. announce sends over the
 * portal's connection, so start_portal has to come first. TearDown takes things down from the
 * inside out: the object, its thread, the connections, then the daemon.
 */
#include "ui/system_appearance.h"

#include <memory>

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>

#include "testing/widget_test.h"

namespace sv::ui {
namespace {

// The settings interface of a desktop portal that answers one colour scheme.
class FakePortal final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  explicit FakePortal(uint scheme) : scheme_(scheme) {}

 public Q_SLOTS:
  // The portal's reply wraps the value in a second variant.
  QDBusVariant Read(const QString& name_space, const QString& key) {
    if (name_space != QLatin1String("org.freedesktop.appearance") ||
        key != QLatin1String("color-scheme")) {
      return QDBusVariant(QVariant());
    }
    return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme_)));
  }

 private:
  // Unsigned, so that QtDBus sends it as the D-Bus type `u`.
  uint scheme_;
};

// A private session bus, and a portal on its own connection and thread so
// that blocking calls from the test's thread are answered.
class PortalBus : public ::testing::Test {
 protected:
  void SetUp() override {
    // --nofork keeps the daemon a direct child of this process, so that the kill in TearDown ends
    // the daemon itself.
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address")});
    ASSERT_TRUE(daemon_.waitForStarted()) << "dbus-daemon is missing (scripts/bootstrap)";
    // readLine does not wait for output, so the address line must have arrived before it is read.
    ASSERT_TRUE(daemon_.waitForReadyRead(5000));
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    ASSERT_FALSE(address_.isEmpty());
  }

  void TearDown() override {
    // A test that never called start_portal has neither a running thread nor an object to destroy.
    if (portal_thread_.isRunning()) {
      // The object is destroyed in the thread it lives in, and the call blocks until that is done,
      // so the event loop still runs when it is needed.
      QMetaObject::invokeMethod(
          portal_.get(), [this] { portal_.reset(); }, Qt::BlockingQueuedConnection);
      portal_thread_.quit();
      portal_thread_.wait();
    }
    // Connection names are shared by the whole process: if these stayed open, the next test would
    // get them back, tied to a daemon that is gone.
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    daemon_.kill();
    daemon_.waitForFinished();
  }

  void start_portal(uint scheme) {
    portal_ = std::make_unique<FakePortal>(scheme);
    portal_->moveToThread(&portal_thread_);
    portal_thread_.start();
    bool ok = false;
    // Blocking keeps the captured references valid and has the portal on the bus before the test
    // asks it anything.
    QMetaObject::invokeMethod(
        portal_.get(),
        [&] {
          QDBusConnection bus = QDBusConnection::connectToBus(address_, QStringLiteral("portal"));
          // The object is registered before the name, so a client that can see the name also finds
          // the object.
          ok = bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), portal_.get(),
                                  QDBusConnection::ExportAllSlots) &&
               bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
        },
        Qt::BlockingQueuedConnection);
    ASSERT_TRUE(ok);
  }

  void announce(uint scheme) {
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
    // The signal carries the value in one variant, where the reply of Read has two.
    signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
           << QVariant::fromValue(QDBusVariant(scheme));
    ASSERT_TRUE(QDBusConnection(QStringLiteral("portal")).send(signal));
  }

  QDBusConnection client() {
    return QDBusConnection::connectToBus(address_, QStringLiteral("client"));
  }

  QProcess daemon_;
  QString address_;
  QThread portal_thread_;
  std::unique_ptr<FakePortal> portal_;
};

TEST_F(PortalBus, WithoutAPortalTheSystemIsLight) {
  EXPECT_FALSE(portal_prefers_dark(client()));
  EXPECT_FALSE(portal_prefers_dark(QDBusConnection(QStringLiteral("not-connected"))));
}

TEST_F(PortalBus, SchemeOneIsDark) {
  start_portal(1);
  EXPECT_TRUE(portal_prefers_dark(client()));
}

TEST_F(PortalBus, NoPreferenceAndLightAreLight) {
  start_portal(2);
  EXPECT_FALSE(portal_prefers_dark(client()));
}

TEST_F(PortalBus, WatcherFollowsTheSettingChangedSignal) {
  start_portal(0);
  SystemAppearanceWatcher watcher(client());
  EXPECT_FALSE(watcher.dark());
  QSignalSpy changes(&watcher, &SystemAppearanceWatcher::darkChanged);
  announce(1);
  ASSERT_TRUE(sv::testing::process_events_until([&] { return changes.count() == 1; }));
  EXPECT_TRUE(watcher.dark());
  announce(1);  // unchanged: no report
  // Had the repeated 1 been reported, the second entry of the spy would be true and the last check
  // would fail.
  announce(2);
  ASSERT_TRUE(sv::testing::process_events_until([&] { return changes.count() == 2; }));
  EXPECT_FALSE(changes.at(1).at(0).toBool());
}

}  // namespace
}  // namespace sv::ui

#include "system_appearance_test.moc"
