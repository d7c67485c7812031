/*
 * Turns the downloaded bytes of an update into the file to install, and pulls the single
 * executable out of a ZIP. check_update_package picks the form by install kind, refuses bytes with
 * the wrong leading magic, and only then writes the file and hashes what it wrote. Installer ZIPs
 * and portable packages share one path: open the archive in memory, walk its entries for exactly
 * one .exe, read it under a size limit and check that it begins with "MZ". The two uses differ
 * only in their error texts.
 */
#include "updater/package.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <zip.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "core/fs/fd.h"
#include "core/text/utf8.h"
#include "updater/file_context.h"

namespace sv::updater {
namespace {

// What the walk for the one executable of a ZIP says, in the words of the
// package it reads.
struct ExecutableTexts {
  std::string_view open;         // the archive cannot be opened
  std::string_view entry;        // an entry cannot be opened
  std::string_view none;         // no executable
  std::string_view many;         // a second executable
  std::string_view read;         // reading the executable failed
  std::string_view not_windows;  // it does not begin with "MZ"
};

constexpr ExecutableTexts kInstallerTexts = {
    "failed to read installer archive",
    "failed to read installer archive",
    "installer archive contains no executable",
    "installer archive contains more than one executable",
    "failed to read installer archive",
    "installer is not a Windows program",
};

constexpr ExecutableTexts kPortableTexts = {
    "failed to read portable package",
    "failed to read portable package entry",
    "portable package contains no executable",
    "portable package contains more than one executable",
    "failed to extract executable from portable package",
    "portable package executable is not a Windows program",
};

// The archive is only read, so it is discarded, which drops it without writing anything back.
struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;

// The bytes are not copied (the 0 leaves them with the caller), so `bytes` must outlive the
// returned archive.
Result<ZipArchive> open_zip(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  ZipArchive archive(source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error)
                            : nullptr);
  if (!archive) {
    Error cause(zip_error_strerror(&error));
    // A successful open hands the source to the archive; after a failed one it still belongs to
    // this function and must be freed here.
    if (source != nullptr) zip_source_free(source);
    zip_error_fini(&error);
    return fail(std::move(cause));
  }
  zip_error_fini(&error);
  return archive;
}

bool ends_with_exe(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  return base.size() >= 4 &&
         core::text::equals_ascii_ignore_case(base.substr(base.size() - 4), ".exe");
}

// A regular file entry (no folder, no link) named like an executable.
Result<bool> is_executable_entry(zip_t* archive, zip_uint64_t index, const zip_stat_t& stat) {
  const std::string_view name = (stat.valid & ZIP_STAT_NAME) ? stat.name : "";
  if (name.empty() || name.back() == '/' || !ends_with_exe(name)) return false;
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
    return fail(zip_strerror(archive));
  }
  // Entries made on Unix keep the file mode in the upper 16 bits: a link has type S_IFLNK there
  // and is passed over. Type 0 means the writer recorded none, and such an entry is accepted by
  // its name, as are entries from other systems.
  if (system == ZIP_OPSYS_UNIX) {
    const mode_t type = (attributes >> 16) & S_IFMT;
    if (type != 0 && type != S_IFREG) return false;
  }
  return true;
}

// Reads an entry's decompressed content, at most kPackageEntryLimit bytes:
// room for the declared size is reserved up front (no more than the limit),
// and the read stops at the first byte past the limit.
Result<std::string> read_package_entry_limited(zip_file_t* entry, std::uint64_t declared_size) {
  std::string out;
  out.reserve(static_cast<std::size_t>(std::min(declared_size, kPackageEntryLimit)));
  std::string buffer(64 * 1024, '\0');
  while (true) {
    // Cannot wrap, since `out` holds at most the limit here. With 209715200 bytes read it asks for
    // 1 more: none left means the content fits exactly, one byte means it is too large.
    const std::uint64_t wanted =
        std::min<std::uint64_t>(buffer.size(), kPackageEntryLimit + 1 - out.size());
    const zip_int64_t got = zip_fread(entry, buffer.data(), wanted);
    if (got < 0)
      return fail(Error(zip_file_strerror(entry)).context("failed to read package entry"));
    if (got == 0) return out;
    out.append(buffer.data(), static_cast<std::size_t>(got));
    if (out.size() > kPackageEntryLimit) {
      return fail(fmt::format("package entry is larger than {} bytes", kPackageEntryLimit));
    }
  }
}

// Goes through the whole index before reading any content, so a second executable is refused
// without decompressing anything.
Result<std::string> single_executable(std::string_view bytes, const ExecutableTexts& texts) {
  auto opened = open_zip(bytes);
  if (!opened) return fail(std::move(opened.error()).context(std::string(texts.open)));
  zip_t* archive = opened->get();
  // zip_strerror gives the archive's latest error, so this must be called right after the call
  // that failed.
  const auto entry_error = [&] {
    return Error(zip_strerror(archive)).context(std::string(texts.entry));
  };

  std::optional<std::pair<zip_uint64_t, std::uint64_t>> found;  // index, declared size
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0) return fail(entry_error());
    auto executable = is_executable_entry(archive, index, stat);
    if (!executable) return fail(std::move(executable.error()).context(std::string(texts.entry)));
    if (!*executable) continue;
    if (found) return fail(std::string(texts.many));
    // An entry without a declared size counts as 0, which only means that no room is reserved; the
    // reader measures the real content itself.
    found.emplace(index, (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0);
  }
  if (!found) return fail(std::string(texts.none));

  // Declared after `opened`, so it is closed before the archive it reads from is discarded.
  std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(archive, found->first, 0));
  if (!entry) return fail(entry_error());
  auto content = read_package_entry_limited(entry.get(), found->second);
  if (!content) return fail(std::move(content.error()).context(std::string(texts.read)));
  if (!content->starts_with("MZ")) return fail(std::string(texts.not_windows));
  return std::move(*content);
}

Result<void> write_package(const std::filesystem::path& file, std::string_view bytes) {
  // Reads errno when called, so it has to run before another system call can change it.
  const auto failed = [&file] {
    return update_file_write_context(Error(core::fs::errno_text()), file);
  };
  core::fs::UniqueFd fd(
      core::fs::open_fd(file, O_WRONLY | O_CREAT | O_TRUNC | core::fs::kOpenNoFollow, 0600));
  if (!fd) return fail(failed());
  // A failing close counts as a failed write, because some file systems report a write error only
  // then.
  if (!core::fs::write_all(fd.get(), bytes) || !fd.close()) return fail(failed());
  return {};
}

}  // namespace

std::array<unsigned char, 32> sha256(std::string_view bytes) {
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

Result<CheckedPackage> check_update_package(const std::filesystem::path& directory,
                                            const core::text::SemVer& version,
                                            const InstallKind& kind, std::string_view data) {
  const std::string prefix = "Skelvoran-" + core::text::semver_text(version);
  // `package` may become a view into this string, so it has to live until the file is written and
  // hashed.
  std::string installer;  // the executable out of an installer ZIP
  std::string_view package = data;
  std::string name;
  // Each refusal returns before write_package, so a package of the wrong form leaves no file
  // behind.
  switch (kind.variant) {
    case InstallKind::Variant::Nsis:
      if (data.starts_with("PK")) {
        SV_TRY(installer, single_executable(data, kInstallerTexts));
        package = installer;
      } else if (!data.starts_with("MZ")) {
        return fail("installer is neither an exe nor a zip archive");
      }
      name = prefix + "-installer.exe";
      break;
    case InstallKind::Variant::Portable:
      if (!data.starts_with("PK")) return fail("portable update is not a zip archive");
      name = prefix + "-portable.zip";
      break;
    case InstallKind::Variant::MacApp:
      if (!data.starts_with("\x1f\x8b")) return fail("macOS update is not a gzip archive");
      name = prefix + ".app.tar.gz";
      break;
    case InstallKind::Variant::Unmanaged:
      return fail("this build does not install updates");
  }
  CheckedPackage checked;
  checked.file = directory / name;
  SV_TRY(write_package(checked.file, package));
  // For an installer ZIP this is the digest of the extracted executable, not of the download.
  checked.sha256 = sha256(package);
  return checked;
}

Result<std::string> extract_portable_executable(std::string_view package) {
  return single_executable(package, kPortableTexts);
}

}  // namespace sv::updater
