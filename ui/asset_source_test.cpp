/*
 * Checks how the asset source maps stored texts to paths, loads and lists files, and hashes inline
 * documents, mostly through tables of inputs and expected results. Tests that need inline
 * documents admitted hold a TestIntegration, whose check decides on them. The inline registry
 * lasts as long as the process, so what one test stores is still there for later ones.
 */
#include "ui/asset_source.h"

#include <gtest/gtest.h>

#include "ui/icon_name.h"
#include "ui/test_integration.h"

namespace sv::ui {
namespace {

const QString kFolder = QString::fromLatin1(kFolderIconPath);
const QString kSquare = QStringLiteral(
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><rect width="24" height="24" fill="currentColor"/></svg>)");

TEST(SvgIconFromPath, StoredTextsToAssetPaths) {
  const TestIntegration app;
  struct Case {
    QString stored;
    QString path;
  };
  // Blanks around the text are trimmed, but the rest must match exactly: another letter case, a
  // missing "i-" or an XML declaration before "<svg" all lead to the folder.
  const Case cases[] = {
      {QStringLiteral("i-lets-icons:folder"), kFolder},
      {QStringLiteral("  i-lets-icons:bell \n"), QStringLiteral("sv-icons/lets-icons-bell.svg")},
      {QStringLiteral("i-lucide:zoom-in"), QStringLiteral("sv-icons/lucide-zoom-in.svg")},
      {QStringLiteral("i-ph:push-pin-bold"), QStringLiteral("sv-icons/ph-push-pin-bold.svg")},
      {QStringLiteral("i-lets-icons:no-such-icon"), kFolder},
      {QStringLiteral("i-Lets-Icons:bell"), kFolder},
      {QStringLiteral("lets-icons:bell"), kFolder},
      {QStringLiteral(""), kFolder},
      {QStringLiteral("<?xml version=\"1.0\"?>") + kSquare, kFolder},
      // Refused by the item store's check: an image and an outside link.
      {QStringLiteral(
           R"(<svg xmlns="http://www.w3.org/2000/svg"><image href="file:///etc/passwd"/></svg>)"),
       kFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.toStdString());
    EXPECT_EQ(svg_icon_from_path(c.stored), c.path);
  }
}

TEST(SvgIconFromPath, InlineDocumentsAreRegisteredOnce) {
  const TestIntegration app;
  const QString path = svg_icon_from_path(QStringLiteral("  ") + kSquare);
  EXPECT_TRUE(path.startsWith(QStringLiteral("sv-svg/")));
  // Only the length is compared, 7 + 16 + 4 = 27 characters; the digits in the sample are
  // arbitrary.
  EXPECT_EQ(path.size(), QStringLiteral("sv-svg/0123456789abcdef.svg").size());
  // svg_icon_from_path() trims before it registers, so the text with leading blanks above and this
  // one share a path.
  EXPECT_EQ(svg_icon_from_path(kSquare), path);
  EXPECT_EQ(asset_load(path).bytes, kSquare.toUtf8());
  // register_inline_svg() hashes the text as given, so one trailing blank makes it another
  // document.
  EXPECT_NE(register_inline_svg(kSquare + QStringLiteral(" ")), path);
  EXPECT_TRUE(asset_list(QStringLiteral("sv-svg/")).isEmpty());

  // Too long for an icon: drawn as the folder.
  QString huge = kSquare;
  // The blanks go in before the closing "</svg>", which is 6 characters long, so the text keeps
  // its form and its size alone puts it over the limit.
  huge.insert(huge.size() - 6, QString(int(kMaxInlineSvgBytes), QLatin1Char(' ')));
  EXPECT_EQ(register_inline_svg(huge), kFolder);
}

TEST(SvgIconFromPath, WithoutTheApplicationNoInlineDocumentIsAdmitted) {
  // The application's check comes before the registry, so the result is the folder even if an
  // earlier test in this process has stored kSquare.
  EXPECT_EQ(svg_icon_from_path(kSquare), kFolder);
}

TEST(AssetSource, Load) {
  struct Case {
    QString path;
    bool found;
    QString error;
  };
  // Three outcomes: bytes; neither bytes nor an error, for an unknown own or inline path and for
  // an empty one; or an error, for any other unknown path. The last row shows that the message
  // keeps the caller's backslash. No TestIntegration is needed, since loading does not ask the
  // integration.
  const Case cases[] = {
      {QStringLiteral("sv-icons/lets-icons-star.svg"), true, {}},
      {QStringLiteral("sv-icons/ph-push-pin-bold.svg"), true, {}},
      {QStringLiteral("sv-icons/lucide-nope.svg"), false, {}},
      {QStringLiteral("sv-svg/0000000000000000.svg"), false, {}},
      {QStringLiteral(""), false, {}},
      {QStringLiteral("icons/check.svg"), true, {}},
      {QStringLiteral("icons\\window-close.svg"), true, {}},
      {QStringLiteral("icons/nope.svg"), false,
       QStringLiteral("could not find asset at path \"icons/nope.svg\"")},
      {QStringLiteral("elsewhere\\x.svg"), false,
       QStringLiteral("could not find asset at path \"elsewhere\\x.svg\"")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const AssetLoad load = asset_load(c.path);
    EXPECT_EQ(load.bytes.has_value(), c.found);
    if (load.bytes) {
      EXPECT_TRUE(load.bytes->contains("<svg"));
    }
    EXPECT_EQ(load.error, c.error);
  }
}

TEST(AssetSource, TablesAndListing) {
  EXPECT_EQ(own_icon_files().size(), 85);
  // asset_load() and svg_icon_from_path() search these tables by bisection, so an unsorted table
  // would hide files that are in it.
  EXPECT_TRUE(std::is_sorted(own_icon_files().begin(), own_icon_files().end()));
  EXPECT_TRUE(std::is_sorted(builtin_icon_files().begin(), builtin_icon_files().end()));
  // 67 and 17 make 84 of the 85 own files; the one left is ph-push-pin-bold.svg, which has neither
  // prefix.
  EXPECT_EQ(asset_list(QStringLiteral("sv-icons/lucide")).size(), 67);
  EXPECT_EQ(asset_list(QStringLiteral("sv-icons/lets-icons")).size(), 17);
  const QStringList windows = asset_list(QStringLiteral("icons/window-"));
  EXPECT_EQ(windows, (QStringList{QStringLiteral("icons/window-close.svg"),
                                  QStringLiteral("icons/window-maximize.svg"),
                                  QStringLiteral("icons/window-minimize.svg"),
                                  QStringLiteral("icons/window-restore.svg")}));
  // Every file of both tables loads, and so does every named icon.
  for (const QString& path : own_icon_files() + builtin_icon_files()) {
    EXPECT_TRUE(asset_load(path).bytes) << path.toStdString();
  }
  // The cast relies on the enumerators running from 0 to kIconNameCount - 1 without gaps.
  for (std::size_t i = 0; i < kIconNameCount; ++i) {
    const auto name = static_cast<IconName>(i);
    EXPECT_TRUE(asset_load(icon_asset_path(name)).bytes) << icon_name_text(name);
  }
  EXPECT_TRUE(icon_is_builtin(IconName::Check));
  EXPECT_FALSE(icon_is_builtin(IconName::PushPinBold));
}

TEST(AssetSource, InlineHashIsSipHash13WithAZeroKey) {
  // The reference value: CPython's siphash13 of the same bytes with a zero
  // key (PYTHONHASHSEED=0 python3 -c "print(hash(b'<svg/>\xff') % 2**64)").
  EXPECT_EQ(inline_svg_hash("<svg/>"), 9870616524666663590ULL);
  // The added blank makes the message 8 bytes: one full word, then a final word that holds only
  // the length.
  EXPECT_NE(inline_svg_hash("<svg/>"), inline_svg_hash("<svg />"));
  EXPECT_NE(inline_svg_hash(""), 0U);
}

}  // namespace
}  // namespace sv::ui
