#pragma once

// The JSON names of the item enumerations (core/db/item_kinds.h). Reading and
// writing go through the JSON codecs (core/json/record.h): a name outside a
// table fails with "unknown variant `x`, expected ...", except for
// ListItemAction, whose unknown names read as ListItemAction::Unknown. An
// absent sub-kind is a std::optional<ClipboardSubKind>, written as null.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/db/item_kinds.h"
#include "core/json/record.h"

namespace sv::core::json {

template <>
struct EnumNames<db::ClipboardKind> {
  static constexpr std::array<std::string_view, 3> json{"text", "image", "files"};
  static constexpr std::array<std::string_view, 3> rendered{"Text", "Image", "Files"};
};

template <>
struct EnumNames<db::ClipboardSubKind> {
  static constexpr std::array<std::string_view, 6> json{"rtf",   "html",  "url",
                                                        "email", "color", "path"};
  static constexpr std::array<std::string_view, 6> rendered{"Rtf",   "Html",  "Url",
                                                            "Email", "Color", "Path"};
};

template <>
struct EnumNames<db::Platform> {
  static constexpr std::array<std::string_view, 3> json{"macos", "windows", "linux"};
  static constexpr std::array<std::string_view, 3> rendered{"Macos", "Windows", "Linux"};
};

template <>
struct EnumNames<db::FilesPreviewKind> {
  static constexpr std::array<std::string_view, 2> json{"imagePreview", "list"};
  static constexpr std::array<std::string_view, 2> rendered{"ImagePreview", "List"};
};

template <>
struct EnumNames<db::QuickSnippetKind> {
  static constexpr std::array<std::string_view, 6> json{"link", "email",  "phone",
                                                        "time", "number", "custom"};
  static constexpr std::array<std::string_view, 6> rendered{"Link", "Email",  "Phone",
                                                            "Time", "Number", "Custom"};
};

// ListItemAction is read only (list-page fixtures); nothing writes it.
template <>
struct Codec<db::ListItemAction> {
  static constexpr std::array<std::string_view, 17> names{
      "paste",        "pasteAsPlainText", "pasteAsPath",      "copy",
      "saveImage",    "copyImageText",    "splitWords",       "openLink",
      "sendEmail",    "revealInFinder",   "revealInExplorer", "toggleFavorite",
      "togglePinned", "editNote",         "restoreOriginal",  "select",
      "delete"};
  static constexpr std::array<std::string_view, 18> rendered{
      "Paste",        "PasteAsPlainText", "PasteAsPath",      "Copy",
      "SaveImage",    "CopyImageText",    "SplitWords",       "OpenLink",
      "SendEmail",    "RevealInFinder",   "RevealInExplorer", "ToggleFavorite",
      "TogglePinned", "EditNote",         "RestoreOriginal",  "Select",
      "Delete",       "Unknown"};

  static Result<db::ListItemAction> read(const Node& node);
  static void render(std::string& out, db::ListItemAction action) {
    out += rendered[static_cast<std::size_t>(action)];
  }
};

}  // namespace sv::core::json
