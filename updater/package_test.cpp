/*
 * Runs packages for each install kind through the checker and the extractor and compares the
 * written file or the error text with the expected one. The first test is a table: outcome() folds
 * both functions into one string per case, so accepted and refused packages are compared alike,
 * and the folder is then checked to be empty after a refusal. The second probes the size limit at
 * its last allowed byte and one past it.
 */
#include "updater/package.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <string>
#include <optional>

#include "core/backup/backup_test_support.h"
#include "testing/temp_dir.h"

namespace sv::updater {
namespace {

using core::backup::test_support::zip_bytes;

// Computed through OpenSSL's one-shot SHA256 rather than the updater's own sha256(), so the two
// check each other.
std::array<unsigned char, 32> digest_of(const std::string& bytes) {
  std::array<unsigned char, 32> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return digest;
}

const std::string kSetup = "MZ setup program";
const std::string kProgram = "MZ portable program";

// What a package check writes ("{file name}: {content}") or what an
// extraction gives, else the error's full text.
std::string outcome(const std::optional<InstallKind>& kind, const std::string& data,
                    const std::filesystem::path& dir) {
  // No kind selects the extractor, which writes no file; `dir` is then unused.
  if (!kind) {
    const auto extracted = extract_portable_executable(data);
    return extracted ? *extracted : extracted.error().full();
  }
  const auto checked = check_update_package(dir, *core::text::parse_semver("2.1.0"), *kind, data);
  if (!checked) return checked.error().full();
  const std::string content = sv::testing::read_file(checked->file);
  // The digest is that of the file written, not of the download.
  EXPECT_EQ(checked->sha256, digest_of(content));
  return checked->file.filename().string() + ": " + content;
}

TEST(UpdatePackage, TakesTheFormEachInstallKindNeeds) {
  // Serves three cases: as an installer it yields Setup.EXE, matched in spite of its case, with
  // the folder and the text passed over; as a portable package it is kept byte for byte; as a
  // macOS update it is refused.
  const std::string installer_zip =
      zip_bytes({{"setup/", "", S_IFDIR}, {"setup/Setup.EXE", kSetup}, {"readme.txt", "read me"}});
  const std::string gzip = "\x1f\x8b\x08\x00 a tar inside";
  const InstallKind nsis = InstallKind::nsis();
  const InstallKind portable = InstallKind::portable();
  const InstallKind app = InstallKind::mac_app("/Applications/Skelvoran.app");
  const std::nullopt_t extract = std::nullopt;
  struct Case {
    const char* what;
    std::optional<InstallKind> kind;  // none: extract_portable_executable
    std::string data;
    std::string expected;  // the outcome; one ending in ": " is the start of an error
  };
  // Some folders and links here carry .exe names, so only the trailing slash or the link type can
  // keep them from counting. In the case of a link beside the executable, counting the link would
  // give "more than one executable".
  const Case cases[] = {
      {"installer", nsis, kSetup, "Skelvoran-2.1.0-installer.exe: " + kSetup},
      {"installer in a zip", nsis, installer_zip, "Skelvoran-2.1.0-installer.exe: " + kSetup},
      {"zip of two installers", nsis, zip_bytes({{"a/setup.exe", kSetup}, {"b/setup.exe", kSetup}}),
       "installer archive contains more than one executable"},
      {"zip of an .exe folder", nsis, zip_bytes({{"tools.exe/", "", S_IFDIR}, {"readme.txt", "x"}}),
       "installer archive contains no executable"},
      {"zip of a linked installer", nsis, zip_bytes({{"setup.exe", "../other.exe", S_IFLNK}}),
       "installer archive contains no executable"},
      {"zip of a text called setup.exe", nsis, zip_bytes({{"setup.exe", "#!/bin/sh"}}),
       "installer is not a Windows program"},
      {"broken zip", nsis, "PK\x03\x04 broken", "failed to read installer archive: "},
      {"neither", nsis, "#!/bin/sh", "installer is neither an exe nor a zip archive"},
      {"portable zip as it is", portable, installer_zip,
       "Skelvoran-2.1.0-portable.zip: " + installer_zip},
      {"portable installer", portable, kSetup, "portable update is not a zip archive"},
      {"app archive", app, gzip, "Skelvoran-2.1.0.app.tar.gz: " + gzip},
      {"app zip", app, installer_zip, "macOS update is not a gzip archive"},
      {"unmanaged", InstallKind::unmanaged(), kSetup, "this build does not install updates"},
      {"executable in a folder, upper case", extract,
       zip_bytes({{"Skelvoran/", "", S_IFDIR},
                  {"Skelvoran/SKELVORAN.EXE", kProgram},
                  {"readme.txt", "x"}}),
       kProgram},
      {"executable in a backslash folder", extract, zip_bytes({{"bin\\skelvoran.exe", kProgram}}),
       kProgram},
      {"a link beside the executable", extract,
       zip_bytes({{"latest.exe", "skelvoran.exe", S_IFLNK}, {"skelvoran.exe", kProgram}}),
       kProgram},
      {"an .exe folder only", extract, zip_bytes({{"skelvoran.exe/", "", S_IFDIR}}),
       "portable package contains no executable"},
      {"no executable", extract, zip_bytes({{"readme.txt", "x"}, {"skelvoran.dll", "MZ"}}),
       "portable package contains no executable"},
      {"two in different folders", extract,
       zip_bytes({{"a/skelvoran.exe", kProgram}, {"b/helper.exe", kProgram}}),
       "portable package contains more than one executable"},
      {"not a Windows program", extract, zip_bytes({{"skelvoran.exe", "ELF"}}),
       "portable package executable is not a Windows program"},
      {"not a zip", extract, "PK but no archive", "failed to read portable package: "},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so the emptiness check below sees only what this case wrote.
    sv::testing::TempDir dir;
    const std::string got = outcome(c.kind, c.data, dir.path());
    // These errors go on with libzip's own wording, so only the part before it is compared.
    if (c.expected.ends_with(": ")) {
      EXPECT_EQ(got.rfind(c.expected, 0), 0U) << c.what << ": " << got;
    } else {
      EXPECT_EQ(got, c.expected) << c.what;
    }
    // A refused package writes nothing.
    if (c.kind && !c.expected.starts_with("Skelvoran-")) {
      EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << c.what;
    }
  }
  // Shows that the digest check in outcome() can tell the extracted installer from the ZIP it came
  // in; with equal digests it would prove nothing.
  EXPECT_NE(digest_of(kSetup), digest_of(installer_zip));

  sv::testing::TempDir dir;
  // The folder "gone" does not exist and opening creates only a file, so the write fails. The
  // version also shows that the pre-release and build parts, "-rc.1+7", reach the file name.
  const auto unwritable = check_update_package(
      dir / "gone", *core::text::parse_semver("2.1.0-rc.1+7"), InstallKind::nsis(), kSetup);
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error().full(),
            "failed to write " + (dir / "gone" / "Skelvoran-2.1.0-rc.1+7-installer.exe").string() +
                ": No such file or directory");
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
    // Exactly 209715200 bytes: the reader then asks for one more byte, gets the end and accepts.
    const auto extracted = extract_portable_executable(package_of(kPackageEntryLimit));
    ASSERT_TRUE(extracted) << extracted.error().full();
    EXPECT_EQ(extracted->size(), kPackageEntryLimit);
    EXPECT_TRUE(extracted->starts_with("MZ"));
    // Every byte after "MZ" must still be zero, so stray data between the reader's pieces would
    // show.
    EXPECT_EQ(extracted->find_first_not_of('\0', 2), std::string::npos);
  }
  // One byte more, 209715201, is refused, and the reader's own error follows the extractor's text.
  const auto refused = extract_portable_executable(package_of(kPackageEntryLimit + 1));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().full(),
            "failed to extract executable from portable package: package entry is larger than "
            "209715200 bytes");
}

}  // namespace
}  // namespace sv::updater
