/*
 * Runs shortcut_recorder_field against a fake page that answers for a single taken shortcut,
 * Alt+X. One test walks through the states of a field in English; the other checks the Chinese
 * texts and that the click handler is passed through.
 */
#include "app/preferences/shortcut_field.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/i18n/i18n.h"

namespace sv::app::preferences {
namespace {

// A page where "shortcuts.openPreferences" owns Alt+X and shortcuts show as
// their text with spaces around "+".
class FakePage final : public ShortcutFieldContext {
 public:
  // The owner of Alt+X gets no message about its own shortcut, while another field with Alt+X
  // does, unless it is recording.
  std::optional<QString> shortcut_in_use_message(std::string_view field, std::string_view shortcut,
                                                 bool recording) const override {
    asked.emplace_back(field, shortcut);
    if (recording || shortcut != "Alt+X" || field == "shortcuts.openPreferences") {
      return std::nullopt;
    }
    return QStringLiteral("Used by Open preferences");
  }
  QString shortcut_display_text(std::string_view shortcut) const override {
    return QString::fromStdString(std::string(shortcut)).replace('+', QStringLiteral(" + "));
  }
  // Mutable because the const query above records its arguments here.
  mutable std::vector<std::pair<std::string, std::string>> asked;
};

TEST(ShortcutRecorderField, LabelsHintsAndIdsFollowTheShortcutsState) {
  i18n::set_current_language(core::InterfaceLanguage::EnUS);
  const FakePage page;
  const struct {
    const char* name;
    const char* field;
    const char* shortcut;
    bool recording;
    QString label;
    QString hint;
  } cases[] = {
      {"recording", "shortcuts.openClipboard", "Alt+X", true, "Record shortcut", "Record shortcut"},
      {"free", "shortcuts.openPreferences", "Alt+X", false, "Alt + X", "Record shortcut"},
      {"blank", "shortcuts.openClipboard", "  ", false, "Not set", "Record shortcut"},
      {"empty", "shortcuts.openClipboard", "", false, "Not set", "Record shortcut"},
      {"in use", "shortcuts.openClipboard", "Alt+X", false, "Alt + X \u26A0",
       "Used by Open preferences"},
  };
  for (const auto& c : cases) {
    const ShortcutRecorderField field =
        shortcut_recorder_field(c.field, c.shortcut, c.recording, page, {});
    EXPECT_EQ(field.label, c.label) << c.name;
    EXPECT_EQ(field.hint, c.hint) << c.name;
    EXPECT_EQ(field.element_id, QStringLiteral("shortcut-") + c.field) << c.name;
  }
  // The page is asked with the field and its shortcut as given.
  ASSERT_FALSE(page.asked.empty());
  // back() belongs to the last row of the table, "in use", so a row added after it changes what is
  // expected here.
  EXPECT_EQ(page.asked.back(),
            (std::pair<std::string, std::string>{"shortcuts.openClipboard", "Alt+X"}));
}

TEST(ShortcutRecorderField, SpeaksTheInterfaceLanguageAndKeepsItsClick) {
  i18n::set_current_language(core::InterfaceLanguage::ZhCN);
  const FakePage page;
  int clicks = 0;
  const ShortcutRecorderField field =
      shortcut_recorder_field("shortcuts.openClipboard", "", false, page, [&] { ++clicks; });
  EXPECT_EQ(field.label, QStringLiteral("未设置"));
  EXPECT_EQ(field.hint, QStringLiteral("录制快捷键"));
  // Asserted before the call, since calling an empty std::function throws.
  ASSERT_TRUE(field.on_click);
  field.on_click();
  EXPECT_EQ(clicks, 1);
  // The language set here outlives the test, so it is put back to English for those that follow.
  i18n::set_current_language(core::InterfaceLanguage::EnUS);
}

}  // namespace
}  // namespace sv::app::preferences
