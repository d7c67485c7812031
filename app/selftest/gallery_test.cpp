/*
 * Tests how the gallery takes its starting state from environment variables, how its header
 * buttons and one checkbox show that state, and which sample texts and sort options it offers.
 * Theme mode, text scale and language belong to the whole process, so the fixture sets the same
 * baseline before and after each test. A test that needs other values sets them first and then
 * builds the gallery or asks for the texts.
 */
#include "app/selftest/gallery.h"

#include <QApplication>
#include <cstdlib>

#include <gtest/gtest.h>

#include "app/bridge/ui_integration.h"
#include "app/i18n/i18n.h"
#include "testing/widget_test.h"
#include "ui/button.h"
#include "ui/theme.h"
#include "ui/toggle.h"
#include "testing/scoped_env.h"

namespace sv::app::selftest {
namespace {

using sv::testing::set_env;

class GalleryTest : public ::testing::Test {
 protected:
  GalleryTest() {
    bridge::install_ui_integration();
    // The theme stays installed for the whole process, so a later test finds it there and must not
    // install it again.
    if (!ui::theme_installed()) ui::install_theme(false);
    reset();
  }
  // Clearing the variables as well keeps a later test in this process from picking up the values
  // of the last case.
  ~GalleryTest() override {
    reset();
    for (const char* name : {"SV_GALLERY_THEME", "SV_GALLERY_LANG", "SV_TEXT_SCALE"}) {
      set_env(name, nullptr);
    }
  }
  static void reset() {
    ui::theme_set_mode(ui::ThemeMode::Light);
    ui::theme_set_text_scale(1.0f);
    bridge::component_strings_refresh(core::InterfaceLanguage::ZhCN);
  }
};

TEST_F(GalleryTest, TheEnvironmentTakesOnlyExactValues) {
  struct Case {
    const char* theme;
    const char* language;
    const char* scale;
    ui::ThemeMode want_mode;
    core::InterfaceLanguage want_language;
    float want_scale;
  };
  using L = core::InterfaceLanguage;
  // The rejected values differ from accepted ones by letter case ("Dark", "EN-US"), a short form
  // ("en") or a leading space (" light"), and they expect the baseline of reset(). A scale of "3"
  // is a valid number above the range, so it ends at 2.25 instead of being ignored.
  const std::vector<Case> cases = {
      {"dark", "en-US", "1.25", ui::ThemeMode::Dark, L::EnUS, 1.25f},
      {"Dark", "en", "abc", ui::ThemeMode::Light, L::ZhCN, 1.0f},
      {"system", "zh-CN", "3", ui::ThemeMode::System, L::ZhCN, 2.25f},
      {" light", "EN-US", "0.5", ui::ThemeMode::Light, L::ZhCN, 1.0f},
      {nullptr, nullptr, nullptr, ui::ThemeMode::Light, L::ZhCN, 1.0f},
  };
  for (const auto& c : cases) {
    // Without this, a case that changes nothing would see the values of the case before it.
    reset();
    set_env("SV_GALLERY_THEME", c.theme);
    set_env("SV_GALLERY_LANG", c.language);
    set_env("SV_TEXT_SCALE", c.scale);
    gallery_apply_environment();
    const std::string label = std::string(c.theme ? c.theme : "-") + "/" +
                              (c.language ? c.language : "-") + "/" + (c.scale ? c.scale : "-");
    EXPECT_EQ(ui::sv_theme_global().mode, c.want_mode) << label;
    EXPECT_EQ(i18n::current_language(), c.want_language) << label;
    EXPECT_FLOAT_EQ(ui::theme_text_scale(), c.want_scale) << label;
  }
}

TEST_F(GalleryTest, TheHeaderFollowsTheStateAndTheThemeGateStartsFocusOff) {
  set_env("SV_TEXT_SCALE", "1.249");
  gallery_apply_environment();
  Gallery gallery(/*theme_gate=*/false);
  const auto variant = [&](const char* id) {
    auto* button = gallery.findChild<ui::Button*>(QString::fromLatin1(id));
    EXPECT_NE(button, nullptr) << id;
    // Link is neither of the variants expected below, so a missing button fails the comparison too
    // instead of crashing on a null pointer.
    return button ? button->variant() : ui::ButtonVariant::Link;
  };
  // 1.249 lies within 0.01 of 1.25.
  EXPECT_EQ(variant("scale-125"), ui::ButtonVariant::Primary);
  EXPECT_EQ(variant("scale-100"), ui::ButtonVariant::Default);
  EXPECT_EQ(variant("theme-Light"), ui::ButtonVariant::Primary);
  EXPECT_EQ(variant("language-zh-CN"), ui::ButtonVariant::Primary);
  auto* focus = gallery.findChild<ui::Checkbox*>(QStringLiteral("check-focus"));
  ASSERT_NE(focus, nullptr);
  EXPECT_TRUE(focus->isChecked());
  Gallery gated(/*theme_gate=*/true);
  EXPECT_FALSE(gated.findChild<ui::Checkbox*>(QStringLiteral("check-focus"))->isChecked());
  EXPECT_FALSE(gallery.last_answer().has_value());
}

TEST_F(GalleryTest, SampleTextsPerToastKind) {
  // The constructor chose Chinese; the texts are looked up at the time of the call, so the switch
  // must come first.
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
  EXPECT_EQ(gallery_feedback_text(ui::ToastKind::Success), QStringLiteral("Deleted 3 items"));
  EXPECT_EQ(gallery_feedback_text(ui::ToastKind::Error),
            QStringLiteral("Copy failed: The clipboard is in use by another app"));
  const auto options = search_sort_options();
  ASSERT_EQ(options.size(), 3u);
  EXPECT_EQ(options[0].value, QStringLiteral("createdAtDesc"));
  EXPECT_EQ(options[2].value, QStringLiteral("useCountDesc"));
}

}  // namespace
}  // namespace sv::app::selftest
