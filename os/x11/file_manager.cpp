#include "os/x11/file_manager.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QUrl>

#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/log/targets.h"

namespace sv::os::x11 {
namespace {

constexpr int kReplyTimeoutMs = 5000;

}  // namespace

Result<void> show_in_file_manager(const std::filesystem::path& path, const QDBusConnection& bus) {
  if (!path.is_absolute()) return fail("cannot show a relative path: " + core::fs::path_utf8(path));
  if (!bus.isConnected()) return fail("the session bus is not connected");
  const QString uri = QUrl::fromLocalFile(QString::fromStdString(core::fs::path_utf8(path)))
                          .toString(QUrl::FullyEncoded);
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(kFileManagerService), QString::fromLatin1(kFileManagerPath),
      QString::fromLatin1(kFileManagerService), QStringLiteral("ShowItems"));
  call << QStringList{uri} << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kReplyTimeoutMs));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [watcher, shown = core::fs::path_utf8(path)] {
                     const QDBusPendingReply<> reply = *watcher;
                     if (reply.isError()) {
                       core::log::warn(core::log::target::kOsFileManager,
                                       "the file manager did not show {}: {}", shown,
                                       reply.error().message().toStdString());
                     }
                     watcher->deleteLater();
                   });
  return {};
}

Result<void> show_in_file_manager(const std::filesystem::path& path) {
  return show_in_file_manager(path, QDBusConnection::sessionBus());
}

}  // namespace sv::os::x11
