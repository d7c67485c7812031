// The check of a downloaded update package for each install kind: the
// package is refused, or written to the update folder under its own name
// with the SHA-256 of what was written.
//
// The first byte: bits 0-1 the install kind (installer, portable, macOS
// application, unmanaged); bits 2-3 the package (0 a ZIP and 1 a
// gzip-compressed tar of entries as fuzz/archive_writer.h reads them, which
// the harness writes so that the checksums are right; 2 and 3 the bytes as
// they stand). Then the version text up to the first "\n" (one that does
// not parse is 1.0.0), then the entries or the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/fs/guarded_read.h"
#include "core/log/log.h"
#include "core/text/semver.h"
#include "fuzz/archive_writer.h"
#include "fuzz/scratch.h"
#include "updater/package.h"

namespace fs = std::filesystem;
namespace updater = sv::updater;

namespace {

fs::path folder;

void expect(bool condition) {
  if (!condition) std::abort();
}

updater::InstallKind install_kind(std::uint8_t choice) {
  switch (choice & 3) {
    case 0:
      return updater::InstallKind::nsis();
    case 1:
      return updater::InstallKind::portable();
    case 2:
      return updater::InstallKind::mac_app("/Applications/Skelvoran.app");
    default:
      return {};
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sv::core::log::set_max_level(sv::core::log::Level::Error);
  folder = sv::fuzz::scratch_folder("update-package");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t line = rest.find('\n');
  auto version = sv::core::text::parse_semver(rest.substr(0, line));
  if (!version) version = sv::core::text::parse_semver("1.0.0");
  rest.remove_prefix(line == std::string_view::npos ? rest.size() : line + 1);
  std::string package;
  switch ((data[0] >> 2) & 3) {
    case 0:
      package = sv::fuzz::write_zip(sv::fuzz::read_archive_entries(rest));
      break;
    case 1:
      package = sv::fuzz::write_tar_gz(sv::fuzz::read_archive_entries(rest));
      break;
    default:
      package = std::string(rest);
      break;
  }

  const updater::InstallKind kind = install_kind(data[0]);
  const auto checked = updater::check_update_package(folder, *version, kind, package);
  if (checked) {
    // One file of the program's name, right in the folder, holding what
    // its digest tells: the package itself, or an installer's executable.
    expect(checked->file.parent_path() == folder);
    expect(checked->file.filename().string().starts_with("Skelvoran-" +
                                                         sv::core::text::semver_text(*version)));
    const auto written =
        sv::core::fs::read_guarded_file(checked->file, updater::kPackageEntryLimit);
    expect(written.has_value() && updater::sha256(*written) == checked->sha256);
    if (kind.variant == updater::InstallKind::Variant::Nsis) {
      expect(written->starts_with("MZ"));
    } else {
      expect(*written == package);
    }
  }
  // Nothing else is written, and a refusal writes nothing.
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    (void)entry;
    ++files;
  }
  expect(files == (checked ? 1u : 0u));
  std::error_code ignored;
  if (checked) fs::remove(checked->file, ignored);
  return 0;
}
