#include "updater/minisign_test_support.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/wait.h>

#include <vector>

#include "core/fs/path_text.h"
#include "core/process/launch.h"

namespace sv::updater::test_support {
namespace {

// Runs minisign with `arguments`; fails the test unless it exits with 0.
void run_minisign(std::vector<std::string> arguments) {
  core::process::LaunchOptions options;
  options.executable = "minisign";
  options.search_path = true;
  options.arguments = std::move(arguments);
  options.input = core::process::StandardStream::Null;
  options.output = core::process::StandardStream::Null;
  auto launched = core::process::launch_process(options);
  ASSERT_TRUE(launched) << launched.error().full() << " (scripts/bootstrap installs minisign)";
  int status = 0;
  ASSERT_EQ(::waitpid(launched->pid, &status, 0), launched->pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "minisign failed: " << status;
}

}  // namespace

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string from_base64(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  EXPECT_EQ(
      sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
      0);
  out.resize(length);
  return out;
}

MinisignKeys::MinisignKeys() {
  run_minisign({"-G", "-W", "-p", core::fs::path_utf8(dir_ / "key.pub"), "-s",
                core::fs::path_utf8(dir_ / "key.sec")});
  public_key_ = base64(sv::testing::read_file(dir_ / "key.pub"));
}

std::string MinisignKeys::sign_file(const std::filesystem::path& file,
                                    std::string_view trusted_comment, Form form) const {
  const auto signature = dir_ / "signature.minisig";
  std::vector<std::string> arguments = {"-S",
                                        "-s",
                                        core::fs::path_utf8(dir_ / "key.sec"),
                                        "-m",
                                        core::fs::path_utf8(file),
                                        "-x",
                                        core::fs::path_utf8(signature),
                                        "-t",
                                        std::string(trusted_comment)};
  if (form == Form::Legacy) arguments.emplace_back("-l");
  run_minisign(std::move(arguments));
  return base64(sv::testing::read_file(signature));
}

std::string MinisignKeys::sign(std::string_view bytes, std::string_view trusted_comment,
                               Form form) const {
  const auto file = dir_ / "signed";
  sv::testing::write_file(file, bytes);
  return sign_file(file, trusted_comment, form);
}

}  // namespace sv::updater::test_support
