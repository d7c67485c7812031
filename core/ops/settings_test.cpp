/*
 * Drives both settings tasks against a running core and checks three traces of each change: the
 * stored settings, the clean-up request and the emitted events. The fixture clears what start-up
 * left behind, and requests and events are consumed as they are checked, so every assertion sees
 * only the latest change.
 */
#include "core/ops/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>

#include "core/root/root_test_support.h"
#include "testing/block_on.h"
#include "core/settings/store.h"

namespace sv::core::ops {
namespace {

using sv::testing::block_on;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

json::Document parsed(std::string_view text) { return *json::parse_document(text); }

class SettingsChanges : public root::test_support::RunningCore {
 protected:
  // Reading also clears the request, so in a loop each case starts from false. The mutex guards
  // the schedule against the core's own use of it.
  bool cleanup_requested() {
    std::lock_guard lock(core().cleanup.mutex);
    return std::exchange(core().cleanup.schedule.requested, false);
  }
  void SetUp() override {
    start();
    (void)cleanup_requested();
    events_->clear();
  }
};

TEST_F(SettingsChanges, APatchWakesTheCleanupOnlyWhenItReachesTheHistory) {
  // The null case holds no "history" key, yet it counts as reaching the history because it
  // replaces the parent section.
  const std::pair<const char*, bool> cases[] = {
      {R"({"clipboard": null})", true},  // replaces the whole section
      {R"({"clipboard": {"history": {"maxCount": 5}}})", true},
      {R"({"clipboard": {"content": {"copyPlain": true}}})", false},
      {R"({"sync": {"lan": {"enabled": false}}})", false},
  };
  for (const auto& [text, wakes] : cases) {
    auto updated = block_on(runtime(), root_update_settings_task(root(), parsed(text)));
    ASSERT_TRUE(updated.has_value()) << text << ": " << updated.error().full();
    EXPECT_EQ(cleanup_requested(), wakes) << text;
    const auto events = events_->events();
    ASSERT_EQ(events.size(), 1u) << text;
    const auto& event = std::get<root::core_event::SettingsUpdated>(events[0]);
    EXPECT_EQ(*event.settings, *updated);
    ASSERT_TRUE(event.delta);
    EXPECT_EQ(*event.delta, parsed(text));
    events_->clear();
  }
  // The cases build on each other: the limit of 5 from the second patch survives the third, which
  // merges only into "content".
  EXPECT_EQ(root::settings_snapshot(core()).clipboard.history.max_count, 5u);
  EXPECT_TRUE(root::settings_snapshot(core()).clipboard.content.copy_plain);
}

TEST_F(SettingsChanges, ARejectedPatchChangesAndAnnouncesNothing) {
  const settings::Settings before = root::settings_snapshot(core());
  // The first text is an array instead of an object, the second a string where a number belongs.
  for (const char* text : {R"([1])", R"({"clipboard": {"history": {"maxCount": "x"}}})"}) {
    auto updated = block_on(runtime(), root_update_settings_task(root(), parsed(text)));
    EXPECT_FALSE(updated.has_value()) << text;
  }
  EXPECT_EQ(root::settings_snapshot(core()), before);
  EXPECT_FALSE(cleanup_requested());
  EXPECT_THAT(events_->names(), IsEmpty());
}

TEST_F(SettingsChanges, ResetRestoresTheLocaleDefaultsAndAnnouncesWithoutAPatch) {
  ASSERT_TRUE(block_on(runtime(), root_update_settings_task(root(), parsed(R"({"clipboard": {
                  "content": {"copyPlain": true}}})")))
                  .has_value());
  // Drops the event of the preparing patch, which would otherwise appear in the list below. That
  // patch touches only "content", so the clean-up request checked later comes from the reset.
  events_->clear();
  auto reset = block_on(runtime(), root_reset_settings_task(root()));
  ASSERT_TRUE(reset.has_value());
  EXPECT_EQ(*reset, settings::settings_default_for_locale(std::nullopt));
  EXPECT_EQ(root::settings_snapshot(core()), *reset);
  EXPECT_TRUE(cleanup_requested());
  // Text recognition is restarted before the announcement, which puts the settings event at index
  // 1.
  EXPECT_THAT(events_->names(), ElementsAre("OcrChanged", "SettingsUpdated"));
  EXPECT_EQ(std::get<root::core_event::SettingsUpdated>(events_->events()[1]).delta, nullptr);
}

}  // namespace
}  // namespace sv::core::ops
