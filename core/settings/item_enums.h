#pragma once

// The small enumerations that describe a clipboard item and the devices it
// travels between. They occur wherever items or devices are written as JSON
// (LAN sync records, the trusted-peer file, the device announcement, the
// platform probe's event log, list-page fixtures) and in the item store's
// tables, always with the names below. The code of a value is the position of
// its name.
//
// Reading and writing go through the JSON codecs (core/json/record.h): a name
// outside a table fails with "unknown variant `x`, expected ...", except for
// ListItemAction, whose unknown names read as ListItemAction::Unknown. An
// absent sub-kind is a std::optional<ClipboardSubKind>, written as null.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/record.h"

namespace sv::core::settings {

enum class ClipboardKind : std::uint8_t { Text, Image, Files };

enum class ClipboardSubKind : std::uint8_t { Rtf, Html, Url, Email, Color, Path };

// The system an item was captured on or a device runs.
enum class Platform : std::uint8_t { Macos, Windows, Linux };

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

// The range of sync protocol versions a device speaks.
struct VersionRange {
  std::uint16_t min = 0;
  std::uint16_t max = 0;
  friend bool operator==(const VersionRange&, const VersionRange&) = default;
};

}  // namespace sv::core::settings

namespace sv::core::json {

template <>
struct EnumNames<settings::ClipboardKind> {
  static constexpr std::array<std::string_view, 3> json{"text", "image", "files"};
  static constexpr std::array<std::string_view, 3> rendered{"Text", "Image", "Files"};
};

template <>
struct EnumNames<settings::ClipboardSubKind> {
  static constexpr std::array<std::string_view, 6> json{"rtf",   "html",  "url",
                                                        "email", "color", "path"};
  static constexpr std::array<std::string_view, 6> rendered{"Rtf",   "Html",  "Url",
                                                            "Email", "Color", "Path"};
};

template <>
struct EnumNames<settings::Platform> {
  static constexpr std::array<std::string_view, 3> json{"macos", "windows", "linux"};
  static constexpr std::array<std::string_view, 3> rendered{"Macos", "Windows", "Linux"};
};

template <>
struct EnumNames<settings::FilesPreviewKind> {
  static constexpr std::array<std::string_view, 2> json{"imagePreview", "list"};
  static constexpr std::array<std::string_view, 2> rendered{"ImagePreview", "List"};
};

template <>
struct EnumNames<settings::QuickSnippetKind> {
  static constexpr std::array<std::string_view, 6> json{"link", "email",  "phone",
                                                        "time", "number", "custom"};
  static constexpr std::array<std::string_view, 6> rendered{"Link", "Email",  "Phone",
                                                            "Time", "Number", "Custom"};
};

// ListItemAction is read only (list-page fixtures); nothing writes it.
template <>
struct Codec<settings::ListItemAction> {
  static constexpr std::array<std::string_view, 17> names{
      "paste",          "pasteAsPlainText", "pasteAsPath",      "copy",
      "saveImage",      "copyImageText",    "splitWords",       "openLink",
      "sendEmail",      "revealInFinder",   "revealInExplorer", "toggleFavorite",
      "togglePinned",   "editNote",         "restoreOriginal",  "select",
      "delete"};
  static constexpr std::array<std::string_view, 18> rendered{
      "Paste",          "PasteAsPlainText", "PasteAsPath",      "Copy",
      "SaveImage",      "CopyImageText",    "SplitWords",       "OpenLink",
      "SendEmail",      "RevealInFinder",   "RevealInExplorer", "ToggleFavorite",
      "TogglePinned",   "EditNote",         "RestoreOriginal",  "Select",
      "Delete",         "Unknown"};

  static Result<settings::ListItemAction> read(const Node& node);
  static void render(std::string& out, settings::ListItemAction action) {
    out += rendered[static_cast<std::size_t>(action)];
  }
};

template <>
struct Record<settings::VersionRange> {
  static constexpr std::string_view name = "VersionRange";
  static constexpr auto fields = std::tuple{field("min", "min", &settings::VersionRange::min),
                                            field("max", "max", &settings::VersionRange::max)};
};

}  // namespace sv::core::json
