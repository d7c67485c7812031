/*
 * Exercises the theme through its public functions and counts applications with a spy on the
 * notifier's signal. The theme and the notifier are shared by the whole process, so the fixture
 * removes the theme after each test and makes a new spy for the next. Colour sets are compared by
 * address, which proves that the shared object is in use and not merely an equal copy.
 */
#include "ui/theme.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QSignalSpy>

namespace sv::ui {
namespace {

class ThemeTest : public ::testing::Test {
 protected:
  // A theme left behind would turn the next test's `install_theme` into a no-op.
  void TearDown() override { uninstall_theme_for_tests(); }

  // Starts at zero with each fixture. Installing a theme adds one, which is why most tests clear
  // it after the install.
  QSignalSpy applied{&ThemeNotifier::instance(), &ThemeNotifier::applied};
};

TEST_F(ThemeTest, WithoutAThemeReadersFallBackAndSettersDoNothing) {
  EXPECT_FALSE(theme_installed());
  EXPECT_EQ(&theme_colors(), &theme_colors_for_mode(false));
  EXPECT_EQ(theme_text_scale(), 1.0F);
  EXPECT_FALSE(theme_is_dark());
  theme_set_mode(ThemeMode::Dark);
  theme_set_text_scale(2.0F);
  theme_update_dark_flag(WindowAppearance::Dark);
  EXPECT_EQ(applied.count(), 0);
  EXPECT_FALSE(theme_is_dark());
}

TEST_F(ThemeTest, InstallAppliesOnceAndSetsTheApplication) {
  install_theme(false);
  // The opposite flag makes a wrongly accepted second call visible: the count would be 2 and the
  // set dark.
  install_theme(true);
  EXPECT_EQ(applied.count(), 1);
  EXPECT_EQ(&theme_colors(), &theme_palette_cached(false, false));
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), theme_palette().bg_layout);
  EXPECT_EQ(QApplication::font().pixelSize(), 16);
}

TEST_F(ThemeTest, TextScaleIsNormalisedAndAppliedOnlyWhenItChanges) {
  install_theme(false);
  applied.clear();
  struct Case {
    float given;
    float stored;
    int applies;
  };
  // The rows depend on their order, since each starts from the scale the row before it stored.
  // Infinity applies nothing because NaN has just stored 1.0, while negative infinity follows 2.25
  // and so counts as a change.
  const Case cases[] = {
      {0.5F, 1.0F, 0},  // clamped to 1.0, the value already stored
      {1.5F, 1.5F, 1},
      {1.5F, 1.5F, 0},
      {3.0F, 2.25F, 1},
      {std::numeric_limits<float>::quiet_NaN(), 1.0F, 1},
      {std::numeric_limits<float>::infinity(), 1.0F, 0},
      {2.25F, 2.25F, 1},
      {-std::numeric_limits<float>::infinity(), 1.0F, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    applied.clear();
    theme_set_text_scale(c.given);
    EXPECT_EQ(theme_text_scale(), c.stored);
    EXPECT_EQ(applied.count(), c.applies);
  }
  // 16 px x 1.5 gives the 24 px font, and Small is 0.875 of that, 21 px.
  theme_set_text_scale(1.5F);
  EXPECT_EQ(QApplication::font().pixelSize(), 24);
  EXPECT_EQ(rems(text_size_rems(TextSize::Small)), 21.0F);
}

TEST_F(ThemeTest, ModeChangesSwitchSetsOnceAndSameModeDoesNothing) {
  install_theme(false);
  applied.clear();
  // System is already the mode after installation, so no application is expected.
  theme_set_mode(ThemeMode::System);
  EXPECT_EQ(applied.count(), 0);
  theme_set_mode(ThemeMode::Dark);
  EXPECT_EQ(applied.count(), 1);
  EXPECT_TRUE(theme_is_dark());
  EXPECT_EQ(&theme_colors(), &theme_colors_for_mode(true));
  EXPECT_EQ(QApplication::palette().color(QPalette::Base),
            theme_palette_for_mode(true).bg_container);
  theme_set_mode(ThemeMode::Dark);
  EXPECT_EQ(applied.count(), 1);
}

TEST_F(ThemeTest, SystemDarkFlagMattersOnlyInSystemMode) {
  install_theme(false);
  theme_set_mode(ThemeMode::Light);
  applied.clear();
  theme_update_dark_flag(WindowAppearance::VibrantDark);
  // The flag is recorded although nothing was applied; the switch to System below relies on it.
  EXPECT_TRUE(sv_theme_global().system_dark);
  EXPECT_FALSE(theme_is_dark());
  EXPECT_EQ(applied.count(), 0);
  // VibrantDark and Dark both mean a dark system, so the single application counted below comes
  // from the mode change.
  theme_update_dark_flag(WindowAppearance::Dark);  // unchanged
  theme_set_mode(ThemeMode::System);
  EXPECT_EQ(applied.count(), 1);
  EXPECT_EQ(&theme_colors(), &theme_colors_for_mode(true));
  theme_update_dark_flag(WindowAppearance::Light);
  EXPECT_EQ(applied.count(), 2);
  EXPECT_FALSE(theme_is_dark());
}

TEST_F(ThemeTest, TranslucencySwitchesBetweenSharedSets) {
  install_theme(false);
  applied.clear();
  theme_set_translucent(true);
  EXPECT_EQ(&theme_colors(), &theme_palette_cached(false, true));
  // The repeated value adds nothing, which leaves two applications for three calls.
  theme_set_translucent(true);
  theme_set_translucent(false);
  EXPECT_EQ(&theme_colors(), &theme_palette_cached(false, false));
  EXPECT_EQ(applied.count(), 2);
}

TEST(ThemeModeSetting, MapsTheSettingsValues) {
  EXPECT_EQ(theme_mode_from_setting(u"auto"), ThemeMode::System);
  EXPECT_EQ(theme_mode_from_setting(u"system"), ThemeMode::System);
  EXPECT_EQ(theme_mode_from_setting(u"light"), ThemeMode::Light);
  EXPECT_EQ(theme_mode_from_setting(u"dark"), ThemeMode::Dark);
  EXPECT_EQ(theme_mode_from_setting(u"Dark"), ThemeMode::System);
}

}  // namespace
}  // namespace sv::ui
