#pragma once

// The small enumerations that describe a clipboard item and the system it was
// captured on. The item store owns them: its tables keep them as codes, and
// the code of a value is the position of its name in core/db/item_kinds_json.h,
// which reads and writes them as JSON (LAN sync records, the trusted-peer file,
// the platform probe's event log, list-page fixtures).

#include <cstdint>

namespace sv::core::db {

enum class ClipboardKind : std::uint8_t { Text, Image, Files };

enum class ClipboardSubKind : std::uint8_t { Rtf, Html, Url, Email, Color, Path };

// The system an item was captured on or a device runs.
enum class Platform : std::uint8_t { Macos, Windows, Linux };

// The platform this build runs on: what its items carry and what it tells
// sync peers.
#ifdef _WIN32
inline constexpr Platform kBuildPlatform = Platform::Windows;
#else
inline constexpr Platform kBuildPlatform = Platform::Linux;
#endif

// The actions a list row offers. Every name outside the table reads as
// Unknown, which has no JSON name of its own.
enum class ListItemAction : std::uint8_t {
  Paste,
  PasteAsPlainText,
  PasteAsPath,
  Copy,
  SaveImage,
  CopyImageText,
  SplitWords,
  OpenLink,
  SendEmail,
  RevealInFinder,
  RevealInExplorer,
  ToggleFavorite,
  TogglePinned,
  EditNote,
  RestoreOriginal,
  Select,
  Delete,
  Unknown,
};

enum class FilesPreviewKind : std::uint8_t { ImagePreview, List };

enum class QuickSnippetKind : std::uint8_t { Link, Email, Phone, Time, Number, Custom };

}  // namespace sv::core::db
