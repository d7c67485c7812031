/*
 * Looks up an icon's path and name in a table expanded from the same macro list as the enum, so an
 * enumerator's value is its index in the table.
 */
#include "ui/icon_name.h"

namespace sv::ui {

namespace {

struct IconEntry {
  const char* name;
  const char* path;
};

constexpr IconEntry kIcons[] = {
#define SV_UI_ICON_ENTRY(name, path) {#name, path},
    SV_UI_ICON_NAMES(SV_UI_ICON_ENTRY)
#undef SV_UI_ICON_ENTRY
};
static_assert(std::size(kIcons) == kIconNameCount);

const IconEntry& entry(IconName name) { return kIcons[static_cast<std::size_t>(name)]; }

}  // namespace

QString icon_asset_path(IconName name) { return QString::fromLatin1(entry(name).path); }

bool icon_is_builtin(IconName name) {
  // Only a prefix test tells the sets apart, since "sv-icons/" contains "icons/" too.
  return QLatin1String(entry(name).path).startsWith(QLatin1String("icons/"));
}

const char* icon_name_text(IconName name) { return entry(name).name; }

}  // namespace sv::ui
