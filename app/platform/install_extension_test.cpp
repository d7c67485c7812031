// The extensions that stand beside the program: installed while the data
// folder has no registry yet, and never brought back once the user removed
// them.

#include "app/platform/install_extension.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/extensions/registry.h"
#include "testing/captured_log.h"
#include "testing/temp_dir.h"

namespace sv::app::platform {
namespace {

namespace extensions = core::extensions;

TEST(BundledExtensions, InstalledOnceAndNotBroughtBackAfterARemoval) {
  sv::testing::TempDir temp;
  const std::filesystem::path program_dir = temp.path() / "program";
  const std::filesystem::path extensions_dir = temp.path() / "data" / "extensions";
  std::filesystem::create_directories(program_dir);
  const auto name = extensions::extension_exe_file_name("ocr");
  ASSERT_TRUE(name);
  // The first bytes of a program of this system, which is all the installation looks at.
#ifdef _WIN32
  std::ofstream(program_dir / *name, std::ios::binary) << "MZ engine";
#else
  std::ofstream(program_dir / *name, std::ios::binary) << "#!/bin/sh\n";
#endif

  sv::testing::CapturedLog log;
  install_bundled_extensions(program_dir, extensions_dir);
  EXPECT_THAT(log.warnings(), ::testing::IsEmpty());
  EXPECT_TRUE(extensions::load_installed_extensions(extensions_dir).contains("ocr"));
  EXPECT_TRUE(std::filesystem::exists(program_dir / *name)) << "the bundled file stays";

  // The user removes it: the next start leaves it removed.
  extensions::ExtensionRegistry registry(extensions_dir,
                                         extensions::load_installed_extensions(extensions_dir));
  ASSERT_TRUE(extensions::write_installed_extensions(registry, {}));
  install_bundled_extensions(program_dir, extensions_dir);
  EXPECT_FALSE(extensions::load_installed_extensions(extensions_dir).contains("ocr"));
}

}  // namespace
}  // namespace sv::app::platform
