// The main of every widget test: a QApplication on Qt's offscreen platform
// with the pinned fonts, so that measurements and pixels repeat on every
// machine. Fontconfig sees only the fonts of the Debian packages
// fonts-dejavu-core, fonts-noto-core, fonts-noto-cjk and fonts-noto-color-emoji.
// A Windows build (run under Wine) has no offscreen platform and no
// fontconfig: it runs on the windows platform, whose fonts under Wine are
// the machine's own through Wine's font search.

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "testing/widget_test.h"

namespace {

#ifndef _WIN32
constexpr const char* kFontConfig = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <dir>/usr/share/fonts/opentype/noto</dir>
  <dir>/usr/share/fonts/truetype/noto</dir>
  <cachedir>/var/cache/fontconfig</cachedir>
  <cachedir prefix="xdg">fontconfig</cachedir>
</fontconfig>
)";

// Writes the font configuration and points fontconfig at it; the folder
// lives as long as the process.
bool pin_fonts(const QTemporaryDir& dir) {
  const QString path = dir.filePath(QStringLiteral("fonts.conf"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(kFontConfig) < 0) return false;
  file.close();
  return qputenv("FONTCONFIG_FILE", QFile::encodeName(path));
}
#endif

}  // namespace

int main(int argc, char** argv) {
  qunsetenv("QT_SCALE_FACTOR");
  qunsetenv("QT_SCREEN_SCALE_FACTORS");
#ifdef _WIN32
  // Unaware of the screen's DPI, so that widgets measure at a device pixel
  // ratio of 1 as on Linux; Qt then also leaves alone the non-client DPI
  // scaling that Wine lacks (and would warn of for every window).
  qputenv("QT_QPA_PLATFORM", "windows:dpiawareness=0");
#else
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const QTemporaryDir config_dir;
  if (!config_dir.isValid() || !pin_fonts(config_dir)) {
    std::fprintf(stderr, "widget tests: could not write the font configuration\n");
    return 1;
  }
#endif
  QApplication app(argc, argv);
  for (const char* family : sv::testing::kPinnedFontFamilies) {
    if (!QFontDatabase::hasFamily(QString::fromLatin1(family))) {
      std::fprintf(stderr, "widget tests: the font \"%s\" is missing (run scripts/bootstrap)\n",
                   family);
      return 1;
    }
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
