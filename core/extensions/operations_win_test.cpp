// Installing extensions on a running core on Windows: a staged Windows
// program is taken over, anything else is refused and changes nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/extensions/operations.h"
#include "core/paths/app_paths.h"
#include "core/root/root_test_support.h"

namespace sv::core::extensions {
namespace {

class ExtensionOperationsWin : public root::test_support::RunningCore {
 protected:
  void SetUp() override {
    root::CoreOptions options;
    options.ocr.delayed_start = std::chrono::seconds(60);
    start(std::move(options));
  }
  std::filesystem::path dir() const { return paths::extensions_dir_path(paths_); }
  // `bytes` staged outside the extensions folder, under a name with blanks
  // and Chinese as a download may have.
  std::filesystem::path stage(std::string_view name, std::string_view bytes) {
    const auto path = temp_ / ("下载 " + std::string(name));
    sv::testing::write_file(path, bytes);
    return path;
  }
  std::string install(const std::filesystem::path& staged) {
    auto done = run(install_extension(root(), "ocr", "1.0.0", staged, 2));
    return done ? std::string("(ok)") : done.error().full();
  }
};

TEST_F(ExtensionOperationsWin, AWindowsProgramIsTakenOver) {
  const std::string program = sv::testing::read_file(SV_FAKE_OCR_ENGINE);
  ASSERT_TRUE(program.starts_with("MZ"));
  const auto staged = stage("engine.exe", program);
  ASSERT_EQ(install(staged), "(ok)");
  EXPECT_EQ(core().extensions.installed_map(), (InstalledMap{{"ocr", {"1.0.0", 2, true}}}));
  const auto exe = installed_extension_exe(core().extensions, "ocr");
  ASSERT_TRUE(exe);
  EXPECT_EQ(exe->parent_path(), dir() / "ocr" / "1.0.0");
  EXPECT_EQ(sv::testing::read_file(*exe), program);
  EXPECT_FALSE(std::filesystem::exists(staged));
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(exe->parent_path()), {}), 1);
}

TEST_F(ExtensionOperationsWin, AnythingButAWindowsProgramIsRefused) {
  const auto folder = temp_ / "folder.exe";
  std::filesystem::create_directories(folder);
  const struct {
    std::filesystem::path staged;
    const char* error;
  } cases[] = {
      {stage("empty.exe", ""), "staged extension is empty"},
      {stage("script.exe", "#!/bin/sh\nexit 0\n"), "staged extension is not an executable"},
      {stage("elf.exe",
             "\x7f"
             "ELF program"),
       "staged extension is not an executable"},
      {folder, "staged extension is not a file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(install(c.staged), c.error);
    EXPECT_TRUE(std::filesystem::exists(c.staged));
  }
  EXPECT_TRUE(core().extensions.installed_map().empty());
}

}  // namespace
}  // namespace sv::core::extensions
