// The main of every widget test: a QApplication on Qt's offscreen platform
// with the pinned fonts, so that measurements and pixels repeat on every
// machine. Fontconfig sees only the fonts of the Debian packages
// fonts-dejavu-core, fonts-noto-core, fonts-noto-cjk and fonts-noto-color-emoji.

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

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qunsetenv("QT_SCALE_FACTOR");
  qunsetenv("QT_SCREEN_SCALE_FACTORS");
  const QTemporaryDir config_dir;
  if (!config_dir.isValid() || !pin_fonts(config_dir)) {
    std::fprintf(stderr, "widget tests: could not write the font configuration\n");
    return 1;
  }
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
