/*
 * Checks how the LAN sync settings become the name and attachment allowance that this device
 * reports. The plain tests call the functions on hand-built values, while the fixture test stores
 * changed settings in a running core and reads them back through its root. The last test leaves
 * the root out and expects the fallbacks.
 */
#include "core/sync/local_device.h"

#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "core/root/root_test_support.h"
#include "core/settings/store.h"

namespace sv::core::sync {
namespace {

TEST(LocalAttachmentAllowance, FollowsTheImageSettings) {
  const struct {
    bool image;
    std::uint32_t max_image_mb;
    // In bytes, 1 MiB being 1,048,576: 20 gives 20,971,520. The setting is held between 1 and 100,
    // so 250 counts as 100 and 0 as 1. With images off the allowance is 0 whatever the size.
    std::uint64_t expected;
  } cases[] = {
      {true, 20, 20'971'520}, {true, 100, 104'857'600}, {true, 250, 104'857'600},
      {true, 0, 1'048'576},   {false, 20, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max_image_mb);
    settings::LanSync lan;
    lan.image = c.image;
    lan.max_image_mb = c.max_image_mb;
    EXPECT_EQ(local_attachment_allowance(lan), c.expected);
  }
}

TEST(LanSyncDeviceName, TrimsTheConfiguredNameOrFallsBackToTheHostName) {
#ifdef _WIN32
  const char* computer = std::getenv("COMPUTERNAME");
  // Must stop the test here, since building a std::string from a null pointer is undefined.
  ASSERT_NE(computer, nullptr);
  EXPECT_EQ(default_device_name(), std::string(computer));
#else
  // Zero-filled and passed one byte short, so the name stays terminated even if gethostname cuts
  // it off.
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(default_device_name(), std::string(host));
#endif
  // Only the ends are trimmed; the inner space stays.
  EXPECT_EQ(lan_sync_device_name("  Desk 2 \n"), "Desk 2");
  EXPECT_EQ(lan_sync_device_name(" \t"), default_device_name());
  EXPECT_EQ(lan_sync_device_name(""), default_device_name());
}

class LocalDeviceInfoTest : public root::test_support::RunningCore {};

TEST_F(LocalDeviceInfoTest, DescribesThisDeviceFromTheCurrentSettings) {
  start();
  // Editing a snapshot keeps every other setting as it was.
  auto settings = root::settings_snapshot(core());
  settings.sync.lan.device_name = "  Study PC ";
  settings.sync.lan.max_image_mb = 5;
  ASSERT_TRUE(settings::settings_update(*core().settings, settings));

  const LocalServiceInfo service{root(), "2.0.9", VersionRange{2, 2}, 41600};
  EXPECT_EQ(local_device_info(service), (DeviceInfo{
                                            .name = "Study PC",
                                            .platform = db::kBuildPlatform,
                                            .app_version = "2.0.9",
                                            .protocol = {2, 2},
                                            .listen_port = 41600,
                                            .max_attachment_bytes = 5 * 1'048'576,
                                        }));
  // The weak pointer overload has to reach the same stored 5 MiB.
  EXPECT_EQ(local_attachment_allowance(std::weak_ptr<root::CoreRoot>(root())), 5 * 1'048'576u);
}

TEST(LocalDeviceInfo, WithoutARootUsesTheDefaultNameAndTakesNoAttachments) {
  const LocalServiceInfo service{{}, "2.0.9", VersionRange{2, 2}, 41573};
  const auto info = local_device_info(service);
  EXPECT_EQ(info.name, default_device_name());
  EXPECT_EQ(info.max_attachment_bytes, 0u);
  EXPECT_EQ(local_attachment_allowance(std::weak_ptr<root::CoreRoot>()), 0u);
}

}  // namespace
}  // namespace sv::core::sync
