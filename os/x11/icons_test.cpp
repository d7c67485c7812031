/*
 * Tests the way from a name, file or program to an icon's pixels: theme lookup, icon loading,
 * desktop entries and the PNG made at the end. Most tests run in IconWorld, which builds a small
 * desktop in a temporary folder and points the environment at it, so search paths have to be asked
 * for after SetUp. Nearly every planted icon is a plain square of its own colour, and the colour
 * at the centre of a result tells which file it came from. Files that block, never end or are too
 * large are planted as well, to show that lookups still finish.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <cstdlib>

#include "core/clipboard/image_codec.h"
#include "core/fs/path_text.h"
#include "os/x11/desktop_entry.h"
#include "testing/hostile_files.h"
#include "os/x11/file_icon.h"
#include "os/x11/icon_theme.h"
#include "testing/captured_log.h"
#include "testing/temp_dir.h"

namespace sv::os::x11 {
namespace {

namespace fs = std::filesystem;

std::string png_filled(int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_RGBA8888);
  image.fill(color);
  return core::clipboard::encode_png(image).value();
}

// The centre is used because scaling can blend or pad the edges, while the middle of a plain
// square keeps its colour.
QColor centre_colour(const std::string& png) {
  const QImage image = core::clipboard::decode_image(png).value();
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

QColor centre_colour(const core::image::RgbaImage& icon) {
  // Rows follow one another without gaps, four bytes to a pixel: in a 4x4 icon the centre pixel
  // (2, 2) starts at byte (2 * 4 + 2) * 4 = 40.
  const std::size_t at = (std::size_t{icon.height} / 2 * icon.width + icon.width / 2) * 4;
  return QColor(static_cast<unsigned char>(icon.pixels[at]),
                static_cast<unsigned char>(icon.pixels[at + 1]),
                static_cast<unsigned char>(icon.pixels[at + 2]),
                static_cast<unsigned char>(icon.pixels[at + 3]));
}

// A private desktop: a theme "Testing" that inherits nothing, the fallback
// theme hicolor, a pixmap folder and desktop entries, found through the
// XDG variables of the environment ahead of the system's.
class IconWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old values are saved before the first setenv. A variable that was not set is kept as
    // nullopt, which TearDown needs to tell it from an empty one.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("HOME", (dir_ / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_ / "home/.local/share").c_str(), 1);
    // The system folders stay after ours: they hold the shared MIME database.
    ::setenv("XDG_DATA_DIRS", (core::fs::path_utf8(dir_.path()) + "/share:/usr/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    // Makes "Testing" the first of the preferred themes, ahead of the built-in "Adwaita".
    sv::testing::write_file(dir_ / "config/gtk-3.0/settings.ini",
                            "[Settings]\ngtk-icon-theme-name=Testing\n");
    // Two fixed sizes and one scalable folder, so that a lookup can match exactly, take the
    // closest size or fall within a range.
    sv::testing::write_file(share() / "icons/Testing/index.theme",
                            "[Icon Theme]\nName=Testing\n"
                            "Directories=16x16/mimetypes,64x64/mimetypes,scalable/apps\n"
                            "[16x16/mimetypes]\nSize=16\nType=Fixed\n"
                            "[64x64/mimetypes]\nSize=64\nType=Fixed\n"
                            "[scalable/apps]\nSize=64\nMinSize=16\nMaxSize=512\nType=Scalable\n");
    // hicolor has a size that Testing lacks, 256, which lets a test tell the order of themes from
    // the closeness of sizes.
    sv::testing::write_file(share() / "icons/hicolor/index.theme",
                            "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps,256x256/mimetypes\n"
                            "[48x48/apps]\nSize=48\nType=Threshold\n"
                            "[256x256/mimetypes]\nSize=256\nType=Fixed\n");
    put_icon("icons/Testing/16x16/mimetypes/text-plain.png", 16, Qt::red);
    put_icon("icons/Testing/64x64/mimetypes/text-plain.png", 64, Qt::green);
    put_icon("icons/hicolor/256x256/mimetypes/text-plain.png", 256, Qt::yellow);
    put_icon("icons/hicolor/48x48/apps/only-hicolor.png", 48, Qt::blue);
    put_icon("icons/Testing/64x64/mimetypes/inode-directory.png", 64, Qt::cyan);
    put_icon("pixmaps/old-style.png", 32, Qt::magenta);
    // The SVG states a size of 32, so a result of any other size shows that it was fitted.
    sv::testing::write_file(share() / "icons/Testing/scalable/apps/tool-icon.svg",
                            "<svg xmlns='http://www.w3.org/2000/svg' width='32' height='32'>"
                            "<rect width='32' height='32' fill='#0000ff'/></svg>");
    tool_ = dir_ / "bin/tool";
    sv::testing::write_file(tool_, "#!/bin/sh\n");
    // Makes the script executable; it stands for an installed program, reached directly or through
    // the link made next.
    fs::permissions(tool_, fs::perms::owner_all);
    fs::create_symlink(tool_, dir_ / "bin/tool-link");
  }

  void TearDown() override {
    // Restores the environment for the tests that follow in the same process, removing the
    // variables that were not set before.
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  // The first folder of XDG_DATA_DIRS, not the data home, so what is planted here is found the way
  // system-wide files are.
  fs::path share() const { return dir_ / "share"; }

  void put_icon(const std::string& relative, int size, QColor color) {
    sv::testing::write_file(share() / relative, png_filled(size, size, color));
  }

  void put_desktop_entry(const std::string& name, const std::string& text) {
    sv::testing::write_file(share() / "applications" / name, text);
  }

  sv::testing::TempDir dir_;
  fs::path tool_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(IconWorld, IconsAreFoundByThemeSizeAndFallbacks) {
  const IconSearchPaths paths = default_icon_search_paths();
  EXPECT_EQ(paths.themes.front(), "Testing");
  struct Case {
    std::string name;
    int size;
    std::optional<fs::path> expected;
  };
  // For "text-plain" at 50 the distances are 34 to the 16 folder and 14 to the 64 folder, so the
  // latter is expected. At 256 "tool-icon" lies within its range of 16 to 512, and "only-hicolor"
  // is taken although it is 208 away, as no other theme has it.
  const Case cases[] = {
      {"text-plain", 16, share() / "icons/Testing/16x16/mimetypes/text-plain.png"},
      // The preferred theme wins with its closest size over an exact size
      // in the fallback theme.
      {"text-plain", 256, share() / "icons/Testing/64x64/mimetypes/text-plain.png"},
      {"text-plain", 50, share() / "icons/Testing/64x64/mimetypes/text-plain.png"},
      {"tool-icon", 256, share() / "icons/Testing/scalable/apps/tool-icon.svg"},
      {"only-hicolor", 256, share() / "icons/hicolor/48x48/apps/only-hicolor.png"},
      {"old-style", 256, share() / "pixmaps/old-style.png"},
      {"missing", 256, std::nullopt},
      {"../Testing/16x16/mimetypes/text-plain", 16, std::nullopt},
      {"", 16, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(find_icon(paths, c.name, c.size), c.expected) << c.name;
}

// Sizes at the ends of the int range are distances like any others: the
// folder 8,000 times too small does not come out closest by a wrap.
TEST_F(IconWorld, SizesAtTheEndsOfTheIntRangeKeepTheirDistance) {
  sv::testing::write_file(share() / "icons/Edges/index.theme",
                          "[Icon Theme]\nDirectories=tiny,32x32\n"
                          "[tiny]\nSize=16\nMinSize=-2147483648\nMaxSize=-2147483648\n"
                          "Type=Scalable\n"
                          "[32x32]\nSize=32\nType=Fixed\n");
  put_icon("icons/Edges/tiny/edge.png", 16, Qt::red);
  put_icon("icons/Edges/32x32/edge.png", 32, Qt::green);
  // Filled in by hand, without the environment, so that "Edges" is the only preferred theme.
  IconSearchPaths paths;
  paths.icon_dirs = {share() / "icons"};
  paths.themes = {"Edges"};
  // The tiny folder is 256 + 2147483648 = 2147483904 away, which would wrap to a negative number
  // in 32 bits and win. In 64 bits the 32x32 folder, 224 away, is the closest.
  EXPECT_EQ(find_icon(paths, "edge", 256), share() / "icons/Edges/32x32/edge.png");
}

TEST_F(IconWorld, IconFilesAreFittedToTheSize) {
  // Both kinds of file are enlarged to the asked size: the SVG from 32 to 256 and, below, the PNG
  // from 16 to 64.
  const core::image::RgbaImage drawn =
      load_icon_file(share() / "icons/Testing/scalable/apps/tool-icon.svg", 256).value();
  EXPECT_EQ(drawn.width, 256u);
  EXPECT_EQ(drawn.height, 256u);
  EXPECT_EQ(drawn.pixels.size(), 256u * 256u * 4u);
  EXPECT_EQ(centre_colour(drawn), QColor(Qt::blue));
  const core::image::RgbaImage scaled =
      load_icon_file(share() / "icons/Testing/16x16/mimetypes/text-plain.png", 64).value();
  EXPECT_EQ(scaled.width, 64u);
  EXPECT_EQ(centre_colour(scaled), QColor(Qt::red));
  EXPECT_FALSE(load_icon_file(dir_ / "nothing.png", 64));
  // The file exists, so it is the size of 0 alone that makes this fail.
  EXPECT_FALSE(load_icon_file(share() / "pixmaps/old-style.png", 0));
}

TEST_F(IconWorld, FileTypesComeFromTheMimeDatabase) {
  sv::testing::write_file(dir_ / "notes.txt", "plain words\n");
  const IconSearchPaths paths = default_icon_search_paths();
  // The type text/plain leads to the icon "text-plain", red at size 16. A folder has the type
  // inode/directory, whose only planted icon is the cyan one of size 64, taken for 256 as well.
  EXPECT_EQ(centre_colour(file_type_icon(paths, dir_ / "notes.txt", 16).value()), QColor(Qt::red));
  EXPECT_EQ(centre_colour(file_type_icon(paths, dir_.path(), 256).value()), QColor(Qt::cyan));
  EXPECT_THAT(file_type_icon(paths, dir_ / "missing.txt", 16).error().full(),
              "the file does not exist");
  EXPECT_THAT(file_type_icon(paths, dir_ / "notes.txt", 0).error().full(), "the icon size is 0");

  // Capturing starts here, so the list below holds just what the next call logs. That call gives
  // nullopt and logs the reason, where file_type_icon returned an error.
  const sv::testing::CapturedLog log;
  EXPECT_EQ(file_icon_rgba(core::fs::path_utf8(dir_ / "missing.txt"), 16), std::nullopt);
  EXPECT_THAT(log.warnings(), ::testing::ElementsAre("icon_png: get_file_icon failed for " +
                                                     core::fs::path_utf8(dir_ / "missing.txt") +
                                                     ": the file does not exist"));
}

TEST(DesktopEntries, TheApplicationGroupIsRead) {
  struct Case {
    std::string text;
    std::optional<std::string> program;
    std::string icon;
  };
  // The cases cover field codes such as %U, which are no part of the program, a quoted path with a
  // blank, CRLF line ends, blanks around "=", a translated Icon key that must not replace the
  // plain one, and groups before the right one. A link and a hidden entry give no result.
  const Case cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=/usr/bin/tool --new %U\nIcon=tool\n",
       "/usr/bin/tool", "tool"},
      {"[Desktop Entry]\r\nType = Application\r\nExec=\"/opt/my app/run\" %f\r\nIcon[de]=x\r\n"
       "Icon=/opt/my app/icon.png\r\n",
       "/opt/my app/run", "/opt/my app/icon.png"},
      {"[Other]\nExec=elsewhere\n[Desktop Entry]\nExec=tool\nType=Application\n", "tool", ""},
      {"[Desktop Entry]\nType=Link\nURL=https://example.org\n", std::nullopt, ""},
      {"[Desktop Entry]\nType=Application\nExec=tool\nHidden=true\n", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const std::optional<DesktopEntry> entry = parse_desktop_entry(c.text);
    // Ends the test on a mismatch, since the lines below read both optionals.
    ASSERT_EQ(entry.has_value(), c.program.has_value()) << c.text;
    if (!entry) continue;
    EXPECT_EQ(entry->program, *c.program);
    EXPECT_EQ(entry->icon, c.icon);
  }
}

TEST_F(IconWorld, ApplicationsAreMatchedToTheirEntries) {
  // Runs another program, so it must not be picked for the tool.
  put_desktop_entry("other.desktop", "[Desktop Entry]\nType=Application\nExec=/bin/true\nIcon=x\n");
  // Matches only if subfolders are searched and links are followed: the entry names the link,
  // while the test asks for the file behind it.
  put_desktop_entry("sub/tool-app.desktop", "[Desktop Entry]\nType=Application\nExec=" +
                                                core::fs::path_utf8(dir_ / "bin/tool-link") +
                                                " %U\nIcon=tool-icon\n");
  const IconSearchPaths paths = default_icon_search_paths();
  EXPECT_EQ(desktop_entry_for_executable(paths, tool_).value().icon, "tool-icon");

  // Without an entry that runs it, the entry named after the executable.
  const fs::path other = dir_ / "bin/editor";
  sv::testing::write_file(other, "#!/bin/sh\n");
  // The Exec line names a different program, which leaves the entry's file name, "editor", as the
  // only connection.
  put_desktop_entry("editor.desktop",
                    "[Desktop Entry]\nType=Application\nExec=editor-wrapper\n"
                    "Icon=only-hicolor\n");
  EXPECT_EQ(desktop_entry_for_executable(paths, other).value().icon, "only-hicolor");
  EXPECT_EQ(desktop_entry_for_executable(paths, dir_ / "bin/missing"), std::nullopt);
}

TEST_F(IconWorld, ApplicationIconsAsPng) {
  // The Icon value carries an extension, while find_icon appends its own and would look for
  // "tool-icon.svg.png". The icon is found only if the extension is dropped first.
  put_desktop_entry("tool.desktop", "[Desktop Entry]\nType=Application\nExec=" +
                                        core::fs::path_utf8(tool_) + "\nIcon=tool-icon.svg\n");
  const std::optional<std::string> app = app_icon_png(core::fs::path_utf8(tool_));
  ASSERT_TRUE(app);
  const QImage image = core::clipboard::decode_image(*app).value();
  EXPECT_EQ(image.size(), QSize(256, 256));
  EXPECT_EQ(centre_colour(*app), QColor(Qt::blue));

  // Files without an entry get their type's icon, made in this process.
  sv::testing::write_file(dir_ / "notes.txt", "words\n");
  const std::optional<std::string> file = app_icon_png(core::fs::path_utf8(dir_ / "notes.txt"));
  ASSERT_TRUE(file);
  // Green is the 64 pixel icon of the preferred theme; the 256 pixel one in hicolor, an exact
  // match for size, would be yellow.
  EXPECT_EQ(centre_colour(*file), QColor(Qt::green));
  EXPECT_EQ(app_icon_png(core::fs::path_utf8(dir_ / "missing")), std::nullopt);
}

// FIFOs and links to /dev/zero among the desktop entries, in place of a
// theme's index or the GTK settings, or named by an entry's Icon= path cost
// only themselves: the lookup still ends and finds what else is there.
TEST_F(IconWorld, FilesThatAreNoFilesCostOnlyThemselves) {
  using sv::testing::HostileFile;
  using sv::testing::plant_hostile_file;
  // Each stands for a different trouble: opening a FIFO can wait for a writer without end,
  // /dev/zero never runs out, and the last file is one byte over the limit.
  plant_hostile_file(share() / "applications/evil.desktop", HostileFile::Fifo, 0);
  plant_hostile_file(share() / "applications/zero.desktop", HostileFile::DevZero, 0);
  plant_hostile_file(share() / "applications/huge.desktop", HostileFile::Oversized,
                     kMaxDesktopFileBytes + 1);
  // Without readable settings "Testing" is no longer a preferred theme, but the search paths are
  // still built.
  plant_hostile_file(dir_ / "config/gtk-3.0/settings.ini", HostileFile::Fifo, 0);
  const fs::path icon = dir_ / "planted-icon.png";
  plant_hostile_file(icon, HostileFile::Fifo, 0);
  put_desktop_entry("tool.desktop",
                    "[Desktop Entry]\nType=Application\nExec=" + core::fs::path_utf8(tool_) +
                        "\nIcon=" + core::fs::path_utf8(icon) + "\n");
  const IconSearchPaths paths = default_icon_search_paths();
  // The Icon path comes back as the entry has it, even though it leads to a FIFO.
  EXPECT_EQ(desktop_entry_for_executable(paths, tool_).value().icon, core::fs::path_utf8(icon));
  // The entry's icon is a FIFO: the application gets its file type's icon,
  // or none, but the lookup ends.
  (void)app_icon_png(core::fs::path_utf8(tool_));

  plant_hostile_file(dir_ / "config/gtk-3.0/settings.ini", HostileFile::DevZero, 0);
  // The paths are made anew because the settings file is read while they are built. "old-style"
  // lies in a pixmap folder, so it needs no theme to be found.
  EXPECT_EQ(find_icon(default_icon_search_paths(), "old-style", 32),
            share() / "pixmaps/old-style.png");

  for (const auto kind : sv::testing::kHostileFiles) {
    // The size is one byte over the icon limit, which matters for the oversized kind.
    plant_hostile_file(icon, kind, kMaxIconFileBytes + 1);
    EXPECT_FALSE(load_icon_file(icon, 64)) << sv::testing::hostile_file_name(kind);
  }
}

// The chunk types of a PNG stream, in order.
std::vector<std::string> chunk_types(const std::string& png) {
  std::vector<std::string> types;
  // A PNG starts with a signature of 8 bytes. The condition makes sure that a chunk's length and
  // type, 8 bytes together, lie within the data before they are read.
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(png[i]); };
    const std::size_t length =
        (std::size_t{byte(at)} << 24) | (byte(at + 1) << 16) | (byte(at + 2) << 8) | byte(at + 3);
    types.push_back(png.substr(at + 4, 4));
    // Length, type and checksum take 12 bytes besides the data, so after the IHDR chunk at 8,
    // which holds 13 bytes, the next one starts at 33.
    at += 12 + length;
  }
  return types;
}

TEST(IconPng, PixelsBecomeAPlainRgbaPng) {
  const core::image::RgbaImage one{1, 1, std::string("\x10\x20\x30\x40", 4)};
  const std::optional<std::string> png = icon_png(one, "/p", 256);
  ASSERT_TRUE(png);
  // Only the chunks a PNG cannot do without: no gamma, resolution or text chunks may be added.
  EXPECT_THAT(chunk_types(*png), ::testing::ElementsAre("IHDR", "IDAT", "IEND"));
  // Byte 24 follows the signature, the chunk's length and type, and the width and height. The five
  // bytes are bit depth 8, colour type 6 (RGBA), and zeros for compression, filter and no
  // interlacing. The explicit 5 is needed because the string holds zero bytes.
  EXPECT_EQ(png->substr(24, 5), std::string("\x08\x06\x00\x00\x00", 5));
  const QImage image =
      core::clipboard::decode_image(*png).value().convertToFormat(QImage::Format_RGBA8888);
  ASSERT_EQ(image.size(), QSize(1, 1));
  // The alpha of 0x40 must leave the colours as they were, so the bytes are compared exactly.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.constBits()), 4), one.pixels);

  const sv::testing::CapturedLog log;
  // A 2x2 icon needs 2 * 2 * 4 = 16 bytes, so 3 are refused with a warning before any PNG is made.
  EXPECT_EQ(icon_png({2, 2, "abc"}, "/p", 256), std::nullopt);
  EXPECT_THAT(log.warnings(), ::testing::ElementsAre("icon_png: 2x2 icon has 3 bytes for /p"));
}

}  // namespace
}  // namespace sv::os::x11
