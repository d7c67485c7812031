#include "os/x11/file_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QObject>
#include <QProcess>

#include "testing/captured_log.h"
#include "testing/widget_test.h"

namespace sv::os::x11 {
namespace {

// The file manager's side: records what it was asked to show.
class FakeFileManager final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  QStringList shown;
  QString startup_id = QStringLiteral("unset");

 public Q_SLOTS:
  void ShowItems(const QStringList& uris, const QString& startup) {
    shown += uris;
    startup_id = startup;
  }
};

// A session bus of the test's own.
class PrivateBus : public ::testing::Test {
 protected:
  void SetUp() override {
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
    ASSERT_TRUE(daemon_.waitForStarted()) << "dbus-daemon could not be started";
    ASSERT_TRUE(daemon_.waitForReadyRead(5000));
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    ASSERT_FALSE(address_.isEmpty());
  }
  void TearDown() override {
    QDBusConnection::disconnectFromBus(QStringLiteral("caller"));
    QDBusConnection::disconnectFromBus(QStringLiteral("service"));
    daemon_.kill();
    daemon_.waitForFinished();
  }
  QDBusConnection connect(const QString& name) {
    return QDBusConnection::connectToBus(address_, name);
  }

  QProcess daemon_;
  QString address_;
};

TEST_F(PrivateBus, ShowItemsCarriesTheFileAsAUri) {
  QDBusConnection service = connect(QStringLiteral("service"));
  FakeFileManager manager;
  ASSERT_TRUE(service.registerService(QString::fromLatin1(kFileManagerService)));
  ASSERT_TRUE(service.registerObject(QString::fromLatin1(kFileManagerPath), &manager,
                                     QDBusConnection::ExportAllSlots));
  QDBusConnection caller = connect(QStringLiteral("caller"));
  ASSERT_TRUE(show_in_file_manager("/tmp/a dir/名字 #1.txt", caller));
  ASSERT_TRUE(sv::testing::process_events_until([&] { return !manager.shown.isEmpty(); }));
  EXPECT_EQ(manager.shown,
            QStringList{QStringLiteral("file:///tmp/a%20dir/%E5%90%8D%E5%AD%97%20%231.txt")});
  EXPECT_EQ(manager.startup_id, QString());
}

TEST_F(PrivateBus, RefusalsAndAMissingFileManager) {
  QDBusConnection caller = connect(QStringLiteral("caller"));
  EXPECT_EQ(show_in_file_manager("relative/file", caller).error().full(),
            "cannot show a relative path: relative/file");
  EXPECT_FALSE(show_in_file_manager("/tmp/x", QDBusConnection(QStringLiteral("none"))));
  sv::testing::CapturedLog log;
  ASSERT_TRUE(show_in_file_manager("/tmp/x", caller));  // nobody serves the name
  ASSERT_TRUE(sv::testing::process_events_until([&] { return !log.warnings().empty(); }));
  EXPECT_THAT(log.warnings().front(),
              ::testing::StartsWith("the file manager did not show /tmp/x: "));
}

}  // namespace
}  // namespace sv::os::x11

#include "file_manager_test.moc"
