/*
 * Starts small system programs through launch_process and compares what they print, hold open or
 * return with what was asked. Where output is read from a pipe, the order matters: close this
 * side's copies of ends that would hold off end of file, read to the end, then reap the child with
 * exit_code. A failed start is checked by its message alone, since launch_process has by then
 * reaped the child it forked.
 */
#include "core/process/launch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "testing/read_to_end.h"
#include "testing/eventually.h"

namespace sv::core::process {
namespace {

using sv::testing::read_to_end;

// Reaps the child, trying again when a signal interrupts the wait. A child ended by a signal gives
// -1, which no exit status (0 to 255) can equal.
int exit_code(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts `options` with standard output piped and gives what it printed.
std::string output_of(LaunchOptions options) {
  options.output = StandardStream::Pipe;
  LaunchedProcess child = launch_process(options).value();
  // Read before the wait: a child with more output than the pipe holds would block in its write
  // and not exit.
  std::string out = read_to_end(child.output.get());
  EXPECT_EQ(exit_code(child.pid), 0);
  return out;
}

TEST(LaunchProcess, PipesStandardInputAndOutput) {
  LaunchedProcess child = launch_process({.executable = "/bin/cat",
                                          .input = StandardStream::Pipe,
                                          .output = StandardStream::Pipe,
                                          .error = StandardStream::Null})
                              .value();
  ASSERT_TRUE(fs::write_all(child.input.get(), "through the child\n"));
  // Until this end closes, cat keeps waiting for input and the read below would not return.
  child.input.reset();  // the end of cat's input
  EXPECT_EQ(read_to_end(child.output.get()), "through the child\n");
  EXPECT_EQ(exit_code(child.pid), 0);
}

TEST(LaunchProcess, ArgumentsReachTheProgramAsTheyAreWithoutAShell) {
  // printf repeats its format for each further argument, so four arguments give four bracket
  // pairs. The empty one must arrive too, as the last [].
  EXPECT_EQ(output_of({.executable = "/usr/bin/printf",
                       .arguments = {"[%s]", "a b", "$HOME;*", "'\"", ""}}),
            "[a b][$HOME;*]['\"][]");
}

TEST(LaunchProcess, SearchesPathOnlyWhenAsked) {
  EXPECT_EQ(output_of({.executable = "printf", .arguments = {"found"}, .search_path = true}),
            "found");
  // Without the search, the bare name goes to execve as it is and is looked for in the working
  // directory; ENOENT comes back through the report pipe.
  const auto missing = launch_process({.executable = "printf", .arguments = {"x"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "cannot start printf: No such file or directory");
}

TEST(LaunchProcess, GivesTheEnvironmentAskedFor) {
  // The exact match shows that the list replaces the environment: an inherited variable would add
  // a line.
  EXPECT_EQ(output_of({.executable = "/usr/bin/env", .environment = {{"ONLY=this", "B=2"}}}),
            "ONLY=this\nB=2\n");
  ::setenv("SV_LAUNCH_TEST", "inherited", 1);
  EXPECT_NE(output_of({.executable = "/usr/bin/env"}).find("SV_LAUNCH_TEST=inherited\n"),
            std::string::npos);
  ::unsetenv("SV_LAUNCH_TEST");
}

TEST(LaunchProcess, PassesDescriptorsUnderTheirNewNumber) {
  fs::Pipe pipe = fs::open_pipe().value();
  LaunchedProcess child = launch_process({.executable = "/bin/sh",
                                          .arguments = {"-c", "echo ready >&5"},
                                          .passed_fds = {{pipe.write.get(), 5}}})
                              .value();
  // The child has its own copy as 5; while this one stays open, the read below gets no end of
  // file.
  pipe.write.reset();
  EXPECT_EQ(read_to_end(pipe.read.get()), "ready\n");
  EXPECT_EQ(exit_code(child.pid), 0);
}

// Whether the process sits in read() on its standard input. The C library
// opens and closes files of its own while a program starts, so a program that
// reads its input has only then settled on its descriptors.
bool reads_its_input(pid_t pid) {
  // The kernel gives the call number, then the arguments in hex: "0 0x0 ..." is read (0 on x86-64)
  // on descriptor 0. A running process gives just "running", so the second extraction fails and
  // the result is false.
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  std::string number;
  std::string fd;
  return syscall >> number >> fd && number == "0" && fd == "0x0";
}

// The child's descriptors by number, each with what it refers to.
std::map<int, std::string> descriptors_of(pid_t pid) {
  std::map<int, std::string> out;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    // Each entry is named by its descriptor number and links to its target; a socket shows as
    // "socket:[inode]".
    out[std::stoi(entry.path().filename().string())] =
        std::filesystem::read_symlink(entry.path()).string();
  }
  return out;
}

// A listening TCP socket on loopback and an open file, both opened without
// close-on-exec, stay out of the child; a passed descriptor gets through.
TEST(LaunchProcess, TheChildHoldsOnlyItsStreamsAndThePassedDescriptors) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  const int file = ::open("/proc/self/status", O_RDONLY);
  ASSERT_GE(file, 0);
  fs::Pipe passed = fs::open_pipe().value();

  // cat waits on its piped input, so its descriptors can be read after exec.
  LaunchedProcess child = launch_process({.executable = "/bin/cat",
                                          .input = StandardStream::Pipe,
                                          .output = StandardStream::Null,
                                          .passed_fds = {{passed.write.get(), 7}}})
                              .value();
  // launch_process returns once exec has happened, while the loader may still have files open; a
  // list taken then could show an extra descriptor.
  ASSERT_TRUE(sv::testing::eventually([&] { return reads_its_input(child.pid); }));
  // Taken before the input closes: cat exits at end of file and its descriptors go with it.
  const auto held = descriptors_of(child.pid);
  child.input.reset();
  EXPECT_EQ(exit_code(child.pid), 0);
  ::close(listener);
  ::close(file);

  std::vector<int> numbers;
  for (const auto& [fd, target] : held) {
    numbers.push_back(fd);
    EXPECT_EQ(target.find("socket:"), std::string::npos) << fd << " -> " << target;
  }
  // The map is sorted, so the numbers come in rising order: the three streams and the passed 7,
  // without the read end of that pipe.
  EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 7}));
}

// A blocked or ignored signal stays so through fork and exec, so the child would show both here if
// run_child did not reset them. SIGTERM tests the mask, SIGUSR1 the handling.
TEST(LaunchProcess, TheChildStartsWithNoSignalBlockedOrIgnored) {
  sigset_t blocked;
  sigset_t previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGUSR1, &ignore, &before);

  const std::string status = output_of(
      {.executable = "/bin/grep", .arguments = {"-E", "^Sig(Blk|Ign)", "/proc/self/status"}});

  ::sigaction(SIGUSR1, &before, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // "SigBlk:\t<hex mask>\nSigIgn:\t<hex mask>\n"; signal n is bit n - 1.
  const auto mask = [&](std::string_view name) {
    const std::size_t at = status.find(name);
    // A missing label gives all bits set, so the checks below fail instead of passing on no data.
    return at == std::string::npos ? ~0ull
                                   : std::stoull(status.substr(at + name.size()), nullptr, 16);
  };
  // SIGTERM is 15, so its bit is 14, mask 0x4000. Other bits are not looked at.
  EXPECT_EQ(mask("SigBlk:\t") & (1ull << (SIGTERM - 1)), 0u) << status;
  EXPECT_EQ(mask("SigIgn:\t") & (1ull << (SIGUSR1 - 1)), 0u) << status;
}

TEST(LaunchProcess, AMissingProgramIsAnError) {
  const auto missing = launch_process({.executable = "/no/such/program"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "cannot start /no/such/program: No such file or directory");
}

// exec fails inside the child; its reason still reaches the caller.
TEST(LaunchProcess, AProgramThatCannotBeExecutedIsAnError) {
  // /dev/null exists but is no regular file, so execve refuses it with EACCES.
  const auto not_executable = launch_process({.executable = "/dev/null"});
  ASSERT_FALSE(not_executable);
  EXPECT_EQ(not_executable.error().message(), "cannot start /dev/null: Permission denied");
}

}  // namespace
}  // namespace sv::core::process
