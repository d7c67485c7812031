/*
 * Pins the material decision, the theme choice and the two output forms with fixed inputs, so no
 * window or desktop is needed. The decision cases go through decide_window_material, which covers
 * the fallback rules and the kept request together, and a failing case prints its name.
 */
#include "os/window_material.h"

#include <gtest/gtest.h>

namespace sv::os {
namespace {

// The initialisers here are positional: transparency, high contrast, dark for the signals;
// request, theme, signals, direct composition off, crash degraded, build for the inputs. Swapping
// two bool fields in the header would still compile but change what the cases test.
TEST(WindowMaterial, TheDecisionTable) {
  const MaterialSignals normal{true, false, false};
  const MaterialSignals no_transparency{false, false, false};
  const MaterialSignals high_contrast{true, true, false};
  struct Case {
    const char* name;
    MaterialInputs inputs;
    MaterialKind effective;
  };
  // Two cases sit right at the limits: 22000 is the first build that gets Mica, and 17762 is one
  // below the first that gets Acrylic.
  const Case cases[] = {
      {"default stays default",
       {MaterialKind::Default, MaterialTheme::Auto, normal, false, false, 22621},
       MaterialKind::Default},
      {"mica on Windows 11",
       {MaterialKind::Mica, MaterialTheme::Auto, normal, false, false, 22621},
       MaterialKind::Mica},
      {"mica on the first Windows 11 build",
       {MaterialKind::Mica, MaterialTheme::Auto, normal, false, false, 22000},
       MaterialKind::Mica},
      {"mica on Windows 10",
       {MaterialKind::Mica, MaterialTheme::Auto, normal, false, false, 19045},
       MaterialKind::Default},
      {"acrylic on Windows 10",
       {MaterialKind::Acrylic, MaterialTheme::Auto, normal, false, false, 19045},
       MaterialKind::Acrylic},
      {"acrylic before 1809",
       {MaterialKind::Acrylic, MaterialTheme::Auto, normal, false, false, 17762},
       MaterialKind::Default},
      {"transparency off",
       {MaterialKind::Acrylic, MaterialTheme::Auto, no_transparency, false, false, 22621},
       MaterialKind::Default},
      {"high contrast",
       {MaterialKind::Mica, MaterialTheme::Auto, high_contrast, false, false, 22621},
       MaterialKind::Default},
      {"no signals yet",
       {MaterialKind::Acrylic, MaterialTheme::Auto, std::nullopt, false, false, 22621},
       MaterialKind::Acrylic},
      {"direct composition off",
       {MaterialKind::Mica, MaterialTheme::Auto, normal, true, false, 22621},
       MaterialKind::Default},
      {"crash degraded",
       {MaterialKind::Acrylic, MaterialTheme::Auto, normal, false, true, 22621},
       MaterialKind::Default},
      // No Windows (build 0): never a material.
      {"Linux",
       {MaterialKind::Acrylic, MaterialTheme::Auto, normal, false, false, 0},
       MaterialKind::Default},
  };
  for (const Case& c : cases) {
    const WindowMaterialState state = decide_window_material(c.inputs);
    EXPECT_EQ(state.effective, c.effective) << c.name;
    // The request must survive a fallback, or a refused material could not be told from one never
    // asked for.
    EXPECT_EQ(state.requested, c.inputs.requested) << c.name;
  }
}

TEST(WindowMaterial, AutoFollowsTheSystemAndFixedThemesIgnoreIt) {
  const MaterialSignals dark{true, false, true};
  EXPECT_TRUE(material_dark(MaterialTheme::Auto, dark));
  EXPECT_FALSE(material_dark(MaterialTheme::Auto, MaterialSignals{}));
  // Missing signals must give the same answer as a light system, not a failure.
  EXPECT_FALSE(material_dark(MaterialTheme::Auto, std::nullopt));
  EXPECT_FALSE(material_dark(MaterialTheme::Light, dark));
  EXPECT_TRUE(material_dark(MaterialTheme::Dark, std::nullopt));
}

TEST(WindowMaterial, PackedFormAndLogText) {
  EXPECT_EQ(pack_material_state(std::nullopt), (std::array<std::uint8_t, 3>{0, 0, 0}));
  const WindowMaterialState state{true, MaterialKind::Acrylic, MaterialKind::Default};
  // True packs as 1, Acrylic as 2 and Default as 0, so renumbering the kinds would break this
  // form.
  EXPECT_EQ(pack_material_state(state), (std::array<std::uint8_t, 3>{1, 2, 0}));
  EXPECT_EQ(material_state_text(state), "{dark: true, requested: acrylic, effective: default}");
}

}  // namespace
}  // namespace sv::os
