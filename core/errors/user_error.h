#pragma once

// The errors that the core reports to the user in the user's language. An
// operation that meets one of these conditions fails with exactly the
// table's text in the interface language of the moment (read again for every
// error, so a language change applies to the next one); the UI shows the
// text unchanged. The value of each code is its number.

#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "core/interface_language.h"

namespace sv::core::errors {

enum class UserError : std::uint8_t {
  // Readable export.
  ExportNoGroupSelected = 0,
  ExportDataChanged = 1,
  ExportScopeEmpty = 2,
  ExportTargetInvalid = 3,
  ExportExceedsExcelLimits = 4,
  // Backup import.
  PartialBackupNeedsMerge = 5,
  // Item operations.
  DraggedFilesMissing = 6,
  ImageFileMissing = 7,
  TextEmpty = 8,
  LinkNotHttp = 9,
  SelectionNotInItem = 10,
  MergeTextWithImagesOrFiles = 11,
  SelectedFilesMissing = 12,
  QrCodeNotFound = 13,
  SplitWordsTextOnly = 14,
  SplitWordsSensitive = 15,
  // Data-directory change.
  PortableDataFixed = 16,
  TargetDiskFull = 17,
  TargetFreeSpaceUnreadable = 18,
  TargetHasData = 19,
  TargetInInstallFolder = 20,
  CustomDirectoryUnavailable = 21,
  // LAN-sync pairing and peers.
  LanSyncOff = 22,
  PairingCodeNotSixDigits = 23,
  PairingCodeIncorrect = 24,
  PairingCodeExpired = 25,
  PeerUnreachable = 26,
  PeerAddressInvalid = 27,
  PeerIncompatible = 28,
  PeerOutdated = 29,
  LocalOutdated = 30,
  PeerNotPaired = 31,
  PeerNotNearby = 32,
  PairWithSelf = 33,
};

inline constexpr std::size_t kUserErrorCount = 34;

// The text of `code` in `language`.
[[nodiscard]] std::string_view user_error_message(InterfaceLanguage language, UserError code);

// The error whose whole message is that text.
[[nodiscard]] Error user_error(InterfaceLanguage language, UserError code);

}  // namespace sv::core::errors
