/*
 * Feeds the system file readers with short texts and with folders built in a temporary directory,
 * then runs them on the machine itself. The made-up inputs pin down exact results, such as order,
 * trimming and fallbacks, while the last test asserts only what does not hang on the hardware or a
 * display.
 */
#include "os/x11/system_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace sv::os::x11 {
namespace {

TEST(LinuxSystemInfo, SystemFileTexts) {
  EXPECT_EQ(os_release_name("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 "
                            "(bookworm)\"\nID=debian\n"),
            "Debian GNU/Linux 12 (bookworm)");
  // No PRETTY_NAME here, so NAME steps in, and single quotes are stripped like double ones.
  EXPECT_EQ(os_release_name("NAME='Arch Linux'\n"), "Arch Linux");
  EXPECT_EQ(os_release_name("ID=x\n"), std::nullopt);
  // The blanks at the end are trimmed and the second processor's name is ignored.
  EXPECT_EQ(cpuinfo_model("processor\t: 0\nmodel name\t: AMD Ryzen 7 5800X  \nmodel name\t: B\n"),
            "AMD Ryzen 7 5800X");
  EXPECT_EQ(cpuinfo_model("processor\t: 0\nmodel\t: 33\n"), std::nullopt);
  EXPECT_EQ(meminfo_total_bytes("MemFree: 5 kB\nMemTotal:       16314480 kB\n"),
            16314480ull * 1024);
  EXPECT_EQ(meminfo_total_bytes("MemFree: 5 kB\n"), std::nullopt);
}

TEST(LinuxSystemInfo, SysfsFolders) {
  sv::testing::TempDir dir;
  const auto card = [&](const std::string& name, const std::string& driver) {
    std::filesystem::create_directories(dir / "drm" / name / "device");
    // The links lead nowhere, which is enough, since only their text is read.
    std::filesystem::create_symlink("../../bus/pci/drivers/" + driver,
                                    dir / "drm" / name / "device" / "driver");
  };
  card("card10", "nouveau");
  card("card1", "amdgpu");
  card("card0", "i915");
  card("card2", "i915");
  // Has a driver link like a real card, so its name alone must keep it out.
  card("card0-HDMI-A-1", "ignored");
  std::filesystem::create_directories(dir / "drm" / "card3");  // no driver
  // In number order the cards give i915, amdgpu, i915 and nouveau; the second i915 is dropped.
  EXPECT_EQ(drm_card_drivers(dir / "drm"), (std::vector<std::string>{"i915", "amdgpu", "nouveau"}));
  EXPECT_EQ(drm_card_drivers(dir / "none"), std::nullopt);

  sv::testing::write_file(dir / "dmi" / "sys_vendor", "LENOVO\n");
  // product_name does not exist yet, so the vendor stands alone.
  EXPECT_EQ(dmi_model(dir / "dmi"), "LENOVO");
  sv::testing::write_file(dir / "dmi" / "product_name", " 20XW \n");
  EXPECT_EQ(dmi_model(dir / "dmi"), "LENOVO 20XW");
  EXPECT_EQ(dmi_model(dir / "none"), std::nullopt);
}

TEST(LinuxSystemInfo, ForegroundPrivilegeByEffectiveUids) {
  sv::testing::TempDir proc;
  // Real and effective uid differ here, and the other way round for process 8, so taking the wrong
  // column would change the results.
  sv::testing::write_file(proc / "7" / "status", "Name:\tx\nUid:\t1000\t0\t0\t0\n");
  std::filesystem::create_symlink("/usr/bin/gedit", proc / "7" / "exe");
  sv::testing::write_file(proc / "8" / "status", "Uid:\t0\t1000\t1000\t1000\n");
  // Process 8 has no exe link, and process 9 has no folder at all.
  const struct {
    unsigned pid;
    unsigned own;
    ForegroundProcess expected;
  } cases[] = {
      {7, 1000, {"gedit", "higher"}},
      {7, 0, {"gedit", "same"}},
      {8, 1000, {std::nullopt, "same"}},
      {9, 1000, {std::nullopt, "likely-higher"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(foreground_process_of(proc.path(), c.pid, c.own), c.expected) << c.pid;
  }
  // This process as /proc shows it.
  const auto self = foreground_process_of("/proc", static_cast<unsigned>(getpid()), geteuid());
  // The process is compared with its own effective uid, so this holds for root too.
  EXPECT_EQ(self.privilege, "same");
  EXPECT_TRUE(self.exe.has_value());
}

TEST(LinuxSystemInfo, ThisMachine) {
  const SystemInfo info = read_system_info();
  EXPECT_EQ(system_platform_name(), "linux");
  EXPECT_TRUE(info.os_version.has_value());
  EXPECT_TRUE(info.cpu_threads.has_value());
  // Stops the test before the empty optional would be dereferenced below.
  ASSERT_TRUE(info.memory_bytes.has_value());
  EXPECT_GT(*info.memory_bytes, 1024u * 1024u);
  EXPECT_EQ(info.elevated, geteuid() == 0);
  EXPECT_EQ(info.display_scales, std::nullopt) << "the UI's screens give them";
}

}  // namespace
}  // namespace sv::os::x11
