// What other programs install and the icon lookup reads: the first byte picks
// the reader, the rest is the file.
//   0  a desktop entry, parsed and then looked up for the executable it names
//      in a sandbox of application folders;
//   1  two index.theme files (a preferred theme and hicolor, split at the
//      first NUL) over a sandbox of icon folders; the icon found is one of
//      the files there;
//   2  an icon file (the second byte picks its extension and the size
//      wanted), decoded and fitted: the pixels fill the size they report,
//      and they encode as a PNG. A PNG's chunk CRCs are made right first
//      (fuzz/png_chunks.h);
//   3  the user's GTK settings file: the icon theme it names, if any, is
//      preferred before "Adwaita".

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/log/log.h"
#include "fuzz/gui_application.h"
#include "fuzz/png_chunks.h"
#include "os/x11/desktop_entry.h"
#include "os/x11/file_icon.h"
#include "os/x11/icon_theme.h"
#include "fuzz/scratch.h"

namespace fs = std::filesystem;
namespace x11 = sv::os::x11;

namespace {

fs::path sandbox;

// The icon folders of the theme "Fuzz" and of hicolor, with an icon "app"
// in some of them; what a theme names beyond these does not exist.
constexpr std::array<std::string_view, 5> kIconFiles = {
    "Fuzz/16x16/apps/app.png", "Fuzz/scalable/apps/app.svg", "Fuzz/48x48/apps/app.xpm",
    "hicolor/256x256/apps/app.png", "hicolor/apps/app.png"};

void desktop_entry(std::string_view text) {
  const auto entry = x11::parse_desktop_entry(text);
  sv::fuzz::write_file(sandbox / "applications" / "app.desktop", text);
  x11::IconSearchPaths paths;
  paths.application_dirs = {sandbox / "applications"};
  const auto found = x11::desktop_entry_for_executable(paths, sandbox / "bin" / "app");
  // The executable has no entry but this one, which its file name names.
  if (found.has_value() != entry.has_value()) std::abort();
}

void icon_theme(std::string_view text) {
  const std::size_t split = text.find('\0');
  sv::fuzz::write_file(sandbox / "icons" / "Fuzz" / "index.theme", text.substr(0, split));
  sv::fuzz::write_file(
      sandbox / "icons" / "hicolor" / "index.theme",
      split == std::string_view::npos ? std::string_view() : text.substr(split + 1));
  x11::IconSearchPaths paths;
  paths.icon_dirs = {sandbox / "icons"};
  paths.themes = {"Fuzz"};
  for (const int size : {16, 48, 256}) {
    const auto icon = x11::find_icon(paths, "app", size);
    if (!icon) continue;
    bool known = false;
    for (const std::string_view file : kIconFiles) known |= *icon == sandbox / "icons" / file;
    if (!known) std::abort();
  }
}

void icon_file(std::string_view bytes) {
  if (bytes.empty()) return;
  static constexpr std::array<std::string_view, 4> kExtensions = {".png", ".svg", ".xpm", ""};
  const auto choice = static_cast<unsigned char>(bytes.front());
  const fs::path file = sandbox / (std::string("icon") + std::string(kExtensions[choice % 4]));
  const std::uint16_t size = static_cast<std::uint16_t>(1 + choice / 4 % 64);
  sv::fuzz::write_file(file, sv::fuzz::with_png_checksums(bytes.substr(1)));
  const auto icon = x11::load_icon_file(file, size);
  fs::remove(file);
  if (!icon) return;
  if (icon->pixels.size() != std::uint64_t{icon->width} * icon->height * 4) std::abort();
  if (icon->width > size && icon->height > size) std::abort();
  if (icon->width > 0 && icon->height > 0 && !x11::icon_png(*icon, "icon", size)) std::abort();
}

void gtk_settings(std::string_view text) {
  sv::fuzz::write_file(sandbox / "config" / "gtk-3.0" / "settings.ini", text);
  const x11::IconSearchPaths paths = x11::default_icon_search_paths();
  if (paths.themes.empty() || paths.themes.back() != "Adwaita") std::abort();
  if (paths.themes.size() > 2) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sv::core::log::set_max_level(sv::core::log::Level::Error);
  sv::fuzz::start_offscreen_gui();
  sandbox = sv::fuzz::scratch_folder("desktop-icons");
  sv::fuzz::write_file(sandbox / "bin" / "app", "#!/bin/sh\n");
  for (const std::string_view file : kIconFiles) sv::fuzz::write_file(sandbox / "icons" / file, "");
  ::setenv("XDG_CONFIG_HOME", (sandbox / "config").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      desktop_entry(text);
      break;
    case 1:
      icon_theme(text);
      break;
    case 2:
      icon_file(text);
      break;
    default:
      gtk_settings(text);
      break;
  }
  return 0;
}
