/*
 * Installs the texts twice with different words behind the integration, and checks after each
 * install that the signal came once more and that the accessor gives the new words.
 */
#include "ui/component_strings.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "ui/test_integration.h"

namespace sv::ui {
namespace {

TEST(ComponentStrings, InstalledFromTheApplicationsTextsAndRefreshed) {
  TestIntegration app;
  app.texts = {{"common:ui.ok", QStringLiteral("确定")},
               {"common:actions.cancel", QStringLiteral("取消")},
               {"common:ui.selectPlaceholder", QStringLiteral("请选择")}};
  QSignalSpy changed(&ComponentStringsNotifier::instance(), &ComponentStringsNotifier::changed);
  // An earlier test in the same process may have filled the static set, so the install is explicit
  // and not left to the first read.
  component_strings_install();
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(component_strings().ok, QStringLiteral("确定"));
  EXPECT_EQ(component_strings().select_placeholder, QStringLiteral("请选择"));

  // The language changes: the application installs the texts again.
  app.texts = {{"common:ui.ok", QStringLiteral("OK")},
               {"common:actions.cancel", QStringLiteral("Cancel")}};
  // Changing the map alone leaves the installed texts as they were; they are looked up again here.
  component_strings_install();
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(component_strings().ok, QStringLiteral("OK"));
  EXPECT_EQ(component_strings().cancel, QStringLiteral("Cancel"));
  // A text the bundles lack shows its key.
  EXPECT_EQ(component_strings().select_placeholder, QStringLiteral("common:ui.selectPlaceholder"));
}

}  // namespace
}  // namespace sv::ui
