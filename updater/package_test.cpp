#include "updater/package.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <string>
#include <vector>

#include "core/backup/backup_test_support.h"
#include "testing/temp_dir.h"

namespace sv::updater {
namespace {

using core::backup::test_support::zip_bytes;
using core::backup::test_support::ZipTestEntry;

std::array<unsigned char, 32> digest_of(const std::string& bytes) {
  std::array<unsigned char, 32> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return digest;
}

const std::string kSetup = "MZ setup program";
const std::string kProgram = "MZ portable program";

TEST(UpdatePackage, TakesTheFormEachInstallKindNeeds) {
  const std::string installer_zip =
      zip_bytes({{"setup/", "", S_IFDIR}, {"setup/Setup.EXE", kSetup}, {"readme.txt", "read me"}});
  const std::string portable_zip = zip_bytes({{"Skelvoran.exe", kProgram}});
  const std::string gzip = "\x1f\x8b\x08\x00 a tar inside";
  struct Case {
    const char* what;
    InstallKind kind;
    std::string data;
    std::string expected;  // the package file's name and content, or the error's start
    std::string content;
  };
  const Case cases[] = {
      {"installer", InstallKind::nsis(), kSetup, "Skelvoran-2.1.0-installer.exe", kSetup},
      {"installer in a zip", InstallKind::nsis(), installer_zip, "Skelvoran-2.1.0-installer.exe",
       kSetup},
      {"zip of two installers", InstallKind::nsis(),
       zip_bytes({{"a/setup.exe", kSetup}, {"b/setup.exe", kSetup}}),
       "installer archive contains more than one executable", ""},
      {"zip of an .exe folder", InstallKind::nsis(),
       zip_bytes({{"tools.exe/", "", S_IFDIR}, {"readme.txt", "x"}}),
       "installer archive contains no executable", ""},
      {"zip of a linked installer", InstallKind::nsis(),
       zip_bytes({{"setup.exe", "../elsewhere.exe", S_IFLNK}}),
       "installer archive contains no executable", ""},
      {"zip of a text called setup.exe", InstallKind::nsis(),
       zip_bytes({{"setup.exe", "#!/bin/sh"}}), "installer is not a Windows program", ""},
      {"broken zip", InstallKind::nsis(), "PK\x03\x04 broken",
       "failed to read installer archive: ", ""},
      {"neither", InstallKind::nsis(), "#!/bin/sh", "installer is neither an exe nor a zip archive",
       ""},
      {"portable zip as it is", InstallKind::portable(), installer_zip,
       "Skelvoran-2.1.0-portable.zip", installer_zip},
      {"portable installer", InstallKind::portable(), kSetup,
       "portable update is not a zip archive", ""},
      {"app archive", InstallKind::mac_app("/Applications/Skelvoran.app"), gzip,
       "Skelvoran-2.1.0.app.tar.gz", gzip},
      {"app zip", InstallKind::mac_app("/Applications/Skelvoran.app"), portable_zip,
       "macOS update is not a gzip archive", ""},
      {"unmanaged", InstallKind::unmanaged(), kSetup, "this build does not install updates", ""},
  };
  const auto version = core::text::parse_semver("2.1.0");
  for (const Case& c : cases) {
    sv::testing::TempDir dir;
    const auto checked = check_update_package(dir.path(), *version, c.kind, c.data);
    if (c.content.empty()) {
      ASSERT_FALSE(checked) << c.what;
      EXPECT_EQ(checked.error().full().rfind(c.expected, 0), 0U)
          << c.what << ": " << checked.error().full();
      EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << c.what;
      continue;
    }
    ASSERT_TRUE(checked) << c.what << ": " << checked.error().full();
    EXPECT_EQ(checked->file, dir / c.expected) << c.what;
    EXPECT_EQ(sv::testing::read_file(checked->file), c.content) << c.what;
    // The digest is that of the file written, not of the download.
    EXPECT_EQ(checked->sha256, digest_of(c.content)) << c.what;
  }
  EXPECT_NE(digest_of(kSetup), digest_of(installer_zip));

  sv::testing::TempDir dir;
  const auto unwritable = check_update_package(
      dir / "gone", *core::text::parse_semver("2.1.0-rc.1+7"), InstallKind::nsis(), kSetup);
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error().full(),
            "failed to write " + (dir / "gone" / "Skelvoran-2.1.0-rc.1+7-installer.exe").string() +
                ": No such file or directory");
}

TEST(PortablePackage, GivesItsOneExecutable) {
  struct Case {
    const char* what;
    std::vector<ZipTestEntry> entries;
    std::string expected;  // the executable, or the error's start
  };
  const Case cases[] = {
      {"upper-case ending in a folder",
       {{"Skelvoran/", "", S_IFDIR}, {"Skelvoran/SKELVORAN.EXE", kProgram}, {"readme.txt", "x"}},
       kProgram},
      {"backslash folder", {{"bin\\skelvoran.exe", kProgram}}, kProgram},
      {"a link beside the executable",
       {{"latest.exe", "skelvoran.exe", S_IFLNK}, {"skelvoran.exe", kProgram}},
       kProgram},
      {"an .exe folder only",
       {{"skelvoran.exe/", "", S_IFDIR}},
       "portable package contains no executable"},
      {"no executable",
       {{"readme.txt", "x"}, {"skelvoran.dll", "MZ"}},
       "portable package contains no executable"},
      {"two in different folders",
       {{"a/skelvoran.exe", kProgram}, {"b/helper.exe", kProgram}},
       "portable package contains more than one executable"},
      {"not a Windows program",
       {{"skelvoran.exe", "ELF"}},
       "portable package executable is not a Windows program"},
  };
  for (const Case& c : cases) {
    const auto extracted = extract_portable_executable(zip_bytes(c.entries));
    const std::string got = extracted ? *extracted : extracted.error().full();
    EXPECT_EQ(got, c.expected) << c.what;
  }
  const auto broken = extract_portable_executable("PK but no archive");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), "failed to read portable package");
}

TEST(PortablePackage, ReadsAnExecutableUpToTwoHundredMebibytes) {
  // A program of `size` bytes: "MZ" and zeros, which compress to little.
  const auto package_of = [](std::size_t size) {
    std::string program(size, '\0');
    program[0] = 'M';
    program[1] = 'Z';
    return zip_bytes({{"skelvoran.exe", program}});
  };
  {
    const auto extracted = extract_portable_executable(package_of(kPackageEntryLimit));
    ASSERT_TRUE(extracted) << extracted.error().full();
    EXPECT_EQ(extracted->size(), kPackageEntryLimit);
    EXPECT_TRUE(extracted->starts_with("MZ"));
    EXPECT_EQ(extracted->find_first_not_of('\0', 2), std::string::npos);
  }
  const auto refused = extract_portable_executable(package_of(kPackageEntryLimit + 1));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().full(),
            "failed to extract executable from portable package: package entry is larger than "
            "209715200 bytes");
}

}  // namespace
}  // namespace sv::updater
