/*
 * Makes minisign keys and signatures for tests by running command-line tools instead of signing in
 * the process. Constructing MinisignKeys writes a key pair into its directory, and the signing
 * methods then use that secret key and leave their own files beside it. run_tool starts each
 * program, collects its output and turns a failure into a test failure. base64 and from_base64
 * convert between raw bytes and Base64 text.
 */
#include "updater/minisign_test_support.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <vector>

#include "core/fs/path_text.h"
#include "core/process/launch.h"

namespace sv::updater::test_support {
namespace {

// Runs `program` with `arguments` and answers what it wrote to its standard
// output; fails the test unless it exits with 0.
std::string run_tool(const std::filesystem::path& program, std::vector<std::string> arguments) {
  core::process::LaunchOptions options;
  options.executable = program;
  options.search_path = true;
  options.arguments = std::move(arguments);
  options.input = core::process::StandardStream::Null;
  options.output = core::process::StandardStream::Pipe;
  options.error = core::process::StandardStream::Null;
  auto launched = core::process::launch_process(options);
  EXPECT_TRUE(launched) << launched.error().full() << " (scripts/bootstrap installs minisign)";
  // EXPECT_TRUE does not leave the function, so this keeps a failed launch from being used below.
  if (!launched) return {};
  std::string output;
  char buffer[4096];
  // The pipe is drained before waitpid: a child with more output than the pipe holds would block
  // on writing while this side waited for its exit.
  while (true) {
    const ssize_t n = ::read(launched->output.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  EXPECT_EQ(::waitpid(launched->pid, &status, 0), launched->pid);
  // An exit code has a meaning only after a normal exit, so WIFEXITED comes first; death by a
  // signal fails here too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << core::fs::path_utf8(program) << " failed: " << status;
  return output;
}

}  // namespace

std::string base64(std::string_view bytes) {
  // The size includes a closing NUL: 3 bytes need 4 characters and 1 more, and the 4 are returned.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string from_base64(std::string_view text) {
  // Decoding never yields more bytes than there are characters, so this is room enough until
  // `length` gives the true size.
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
  // -W makes a secret key without a password, so no prompt has to be answered here or when
  // signing.
  run_tool("minisign", {"-G", "-W", "-p", core::fs::path_utf8(dir_ / "key.pub"), "-s",
                        core::fs::path_utf8(dir_ / "key.sec")});
  public_key_ = base64(sv::testing::read_file(dir_ / "key.pub"));
}

std::string MinisignKeys::sign_file(const std::filesystem::path& file,
                                    std::string_view trusted_comment, Form form) const {
  // Each call replaces this file, so two calls on one object must not run at once.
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
  run_tool("minisign", std::move(arguments));
  return base64(sv::testing::read_file(signature));
}

std::string MinisignKeys::sign(std::string_view bytes, std::string_view trusted_comment,
                               Form form) const {
  const auto file = dir_ / "signed";
  sv::testing::write_file(file, bytes);
  return sign_file(file, trusted_comment, form);
}

std::string MinisignKeys::sign_release(std::string_view bytes, std::string_view version,
                                       std::string_view target) const {
  const auto file = dir_ / "package";
  sv::testing::write_file(file, bytes);
  // The arguments go by position: secret key, file, version, target. The output is returned as
  // printed, without the base64 step that sign_file adds.
  std::string printed =
      run_tool(SV_SIGN_RELEASE, {core::fs::path_utf8(dir_ / "key.sec"), core::fs::path_utf8(file),
                                 std::string(version), std::string(target)});
  // One line: the text the manifest's "signature" takes as it stands.
  EXPECT_TRUE(printed.ends_with('\n') && printed.find('\n') == printed.size() - 1) << printed;
  // The condition also guards pop_back, which must not be called on the empty output of a failed
  // run.
  if (printed.ends_with('\n')) printed.pop_back();
  return printed;
}

}  // namespace sv::updater::test_support
