/*
 * Compares the hashing functions with an independent implementation, the b3sum command. For each
 * case the test joins kind name, colon and content, lets b3sum hash them from a temporary file,
 * and expects the same digest from content_hash and from blake3_hex.
 */
#include "core/clipboard/content_hash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <tuple>

#include "core/fs/path_text.h"
#include "testing/temp_dir.h"
#include "testing/platform_skips.h"

namespace sv::core::clipboard {
namespace {

// The digest that the b3sum tool computes for `bytes`.
std::string b3sum_of(const sv::testing::TempDir& dir, std::string_view bytes) {
  const auto path = dir / "input.bin";
  sv::testing::write_file(path, bytes);
  // --no-names leaves the digest alone on the output line, and the single quotes keep blanks in
  // the path from splitting the argument.
  const std::string command = "b3sum --no-names '" + core::fs::path_utf8(path) + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  // This text is not 64 characters long, so the caller's size check fails and prints it.
  if (!pipe) return "b3sum could not be started";
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) output += buffer;
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return output;
}

TEST(ContentHash, EqualsB3sumOfKindColonContent) {
  SV_SKIP_WITHOUT_LINUX_TOOL("b3sum");
  const sv::testing::TempDir dir;
  // Long inputs cross the 1 KiB chunk size and the SIMD batch sizes.
  using db::ClipboardKind;
  // The kind names are spelled out rather than derived, so a changed name, which would change the
  // keys, fails the test. The last case passes its length because a literal without one would end
  // at its first NUL byte.
  const std::tuple<ClipboardKind, std::string_view, std::string> cases[] = {
      {ClipboardKind::Text, "text", ""},
      {ClipboardKind::Text, "text", "hello"},
      {ClipboardKind::Text, "text", "  spaced  \n\ttext"},
      {ClipboardKind::Text, "text", "漢字とかな😀"},
      {ClipboardKind::Image, "image",
       "3f2a0000000000000000000000000000000000000000000000000000000000ff.png"},
      {ClipboardKind::Files, "files", "/home/user/a.txt\n/home/user/folder"},
      {ClipboardKind::Text, "text", std::string(1024, 'x')},
      {ClipboardKind::Text, "text", std::string(1025, 'y')},
      {ClipboardKind::Text, "text", std::string(1 << 20, '\x7f') + "end"},
      {ClipboardKind::Text, "text", std::string("\0binary\0", 8)},
  };
  for (const auto& [kind, kind_name, content] : cases) {
    const std::string hashed = std::string(kind_name) + ":" + content;
    const std::string expected = b3sum_of(dir, hashed);
    // Stops at a failed b3sum run before its output is taken for a digest.
    ASSERT_EQ(expected.size(), 64u) << "b3sum output: " << expected;
    EXPECT_EQ(content_hash(kind, content), expected)
        << kind_name << " of " << content.size() << " bytes";
    EXPECT_EQ(blake3_hex(hashed), expected);
  }
}

}  // namespace
}  // namespace sv::core::clipboard
