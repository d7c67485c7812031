#include "app/selftest/launch_modes.h"

#include <QObject>
#include <filesystem>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "app/clipboard/source/core_source.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"

namespace sv::app::selftest {
namespace {

namespace cb = sv::app::clipboard;

// The throw-away core of the core list: its own private folder, the
// synthetic records captured as copies (texts, images and files among
// them), and nothing left once it has shut down.
TEST(SelftestCore, HoldsTheSyntheticRecordsAndGoesWithItsFolder) {
  sv::testing::TempDir assets_dir;
  auto assets = prepare_synthetic_assets(assets_dir.path());
  ASSERT_TRUE(assets) << assets.error().full();
  auto started = start_selftest_core(*assets);
  ASSERT_TRUE(started) << started.error().full();
  const std::shared_ptr<SelftestCore> core = *started;
  const std::filesystem::path dir = core->dir();
  // Windows names the temporary folder with a trailing separator.
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  EXPECT_EQ(dir.parent_path(), temp.has_filename() ? temp : temp.parent_path());
  EXPECT_TRUE(dir.filename().string().starts_with("skelvoran-selftest-core-"));
#ifndef _WIN32
  // Windows keeps the folder to its owner by an access list, not by modes.
  EXPECT_EQ(std::filesystem::status(dir).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
#endif
  EXPECT_TRUE(std::filesystem::is_directory(dir / "local"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "logs"));

  const cb::CoreSource source(core->root(), core);
  cb::ListQuery query;
  query.limit = 50;
  QObject context;
  std::optional<Result<cb::ItemPage>> page;
  auto task = source.list_page(query).start(
      &context, [&](Result<cb::ItemPage> answer) { page = std::move(answer); });
  ASSERT_TRUE(sv::testing::process_events_until([&] { return page.has_value(); }));
  ASSERT_TRUE(*page) << page->error().full();
  EXPECT_EQ((*page)->total, kSelftestCoreItems);
  std::set<cb::ClipboardKind> kinds;
  for (const cb::ListItemPtr& item : (*page)->items) kinds.insert(item->kind);
  EXPECT_EQ(kinds, (std::set<cb::ClipboardKind>{cb::ClipboardKind::Text, cb::ClipboardKind::Image,
                                                cb::ClipboardKind::Files}));

  EXPECT_TRUE(core->shutdown());
  EXPECT_FALSE(std::filesystem::exists(dir));
  EXPECT_TRUE(core->shutdown());
}

}  // namespace
}  // namespace sv::app::selftest
