/*
 * Exercises single-instance acquisition against real locks, Unix sockets and processes. The
 * fixture points XDG_RUNTIME_DIR at a fresh private folder, and a typical test takes the instance
 * in this process through acquire_first. It then plays the later launch by running the probe, by
 * calling single_instance_acquire again, or by writing bytes to the channel itself. Commands that
 * get through arrive in the Inbox on the instance's listener thread, and the test thread takes
 * them out with next. The probe inherits the environment, which is how both sides find the same
 * channel.
 */
#include "os/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include "core/fs/path_text.h"
#include "os/process.h"
#include "testing/captured_log.h"
#include "testing/temp_dir.h"

namespace sv::os {
namespace {

// Commands received by the instance's handler, which runs on its listener thread.
class Inbox {
 public:
  // The returned function keeps a bare pointer to this Inbox, so the Inbox must outlive the
  // instance it is given to. Here the fixture owns the Inbox, while the instance is a local of the
  // test body and is destroyed first.
  ForwardedCommandHandler handler() {
    return [this](ForwardedCommand command) {
      std::lock_guard lock(mutex_);
      commands_.push_back(std::move(command));
      changed_.notify_all();
    };
  }
  // Takes out the oldest command, or returns nothing once the timeout has passed. The condition is
  // checked before sleeping, so a command that arrived before the call is returned at once. Tests
  // that expect no command pass a short timeout, as they wait it out in full.
  std::optional<ForwardedCommand> next(
      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return !commands_.empty(); })) return {};
    auto command = std::move(commands_.front());
    commands_.pop_front();
    return command;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ForwardedCommand> commands_;
};

// The status stays -1 when popen fails or the shell does not exit normally, so it can't be
// mistaken for one of the probe's exit codes.
struct ProbeRun {
  int status = -1;
  std::string output;
};

// Runs the probe (a later launch) with `arguments` through the shell and
// collects its exit status and output.
ProbeRun run_probe(const std::string& identifier, const std::vector<std::string>& arguments) {
  // Single quotes keep the shell from splitting or interpreting an argument: a|b is passed as
  // 'a|b', and an empty string as '', which still counts as one argument. The arguments must
  // therefore contain no single quote themselves.
  std::string command = std::string("'") + SV_SINGLE_INSTANCE_PROBE + "' '" + identifier + "'";
  for (const auto& a : arguments) command += " '" + a + "'";
  // popen captures standard output only. The probe prints its error on stderr, which has to be
  // joined in to appear in failure messages.
  command += " 2>&1";
  ProbeRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) run.output += buffer;
  // The output has been read to its end by now, so the probe can't be stuck on a full pipe while
  // pclose waits for it.
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// These two values must stay equal to the exit codes returned by the probe's main.
constexpr int kForwarded = 10;
constexpr int kAcquired = 11;

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = dir_ / "run";
    std::filesystem::create_directory(runtime_);
    // A new folder gets its mode from the umask. It is narrowed to the owner because acquisition
    // refuses a runtime folder that the group can read and enter.
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }

  // Returns null, with a failure recorded, both on an error and when the command line was
  // forwarded instead. ASSERT macros can't be used in a function that returns a value, so callers
  // check the pointer themselves.
  std::unique_ptr<SingleInstance> acquire_first() {
    auto acquired = single_instance_acquire(identifier_, inbox_.handler());
    // The streamed message is evaluated only when the check fails, so error() is not called on a
    // successful result.
    EXPECT_TRUE(acquired) << acquired.error().full();
    if (!acquired) return nullptr;
    auto* instance = std::get_if<std::unique_ptr<SingleInstance>>(&*acquired);
    EXPECT_NE(instance, nullptr);
    return instance ? std::move(*instance) : nullptr;
  }

  // Sends raw bytes over the channel and reports whether the instance
  // answered that it took them.
  bool send_raw(const std::filesystem::path& channel, std::string_view bytes) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its terminating null must fit into sun_path, which holds 108 bytes on Linux.
    std::strcpy(address.sun_path, channel.c_str());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // send may take only part of the bytes, so the rest is offered again. An instance that refuses
    // a payload may close early; MSG_NOSIGNAL turns that into an error return instead of a SIGPIPE
    // that would kill the test.
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    ::shutdown(fd, SHUT_WR);
    char answer = 0;
    // Shutting down the write side tells the instance that the payload is complete, while the
    // answer can still come back. A connection closed without an answer gives 0, a reset one -1,
    // and both count as refused.
    const ssize_t n = ::recv(fd, &answer, 1, 0);
    ::close(fd);
    return n == 1 && answer == '1';
  }

  sv::testing::TempDir dir_;
  std::filesystem::path runtime_;
  std::string identifier_ = "com.example.skelvoran-test";
  Inbox inbox_;
};

TEST_F(SingleInstanceTest, ALaterLaunchHandsItsCommandLineOver) {
  auto instance = acquire_first();
  ASSERT_NE(instance, nullptr);
  struct stat info {};
  ASSERT_EQ(::stat(instance->channel_path().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  // Connecting to a Unix socket on Linux needs write permission on its file, so 0600 keeps other
  // ordinary users out.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Covers an option, a shell metacharacter next to an empty argument, and no arguments at all.
  // The empty string must arrive as an element of its own.
  const std::vector<std::vector<std::string>> launches = {
      {"--quit"},
      {"a|b", "", "--auto-launch"},
      {},
  };
  for (const auto& arguments : launches) {
    const auto run = run_probe(identifier_, arguments);
    EXPECT_EQ(run.status, kForwarded) << run.output;
    auto command = inbox_.next();
    ASSERT_TRUE(command);
    EXPECT_EQ(command->working_directory, current_working_directory());
    // The whole argv is handed over, program name included: for --quit the handler gets the
    // probe's path, the identifier and --quit.
    std::vector<std::string> expected = {SV_SINGLE_INSTANCE_PROBE, identifier_};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(command->arguments, expected);
  }
}

TEST_F(SingleInstanceTest, ALaunchInTheSameProcessAlsoForwards) {
  auto instance = acquire_first();
  ASSERT_NE(instance, nullptr);
  auto second = single_instance_acquire(identifier_, [](ForwardedCommand) {});
  ASSERT_TRUE(second) << second.error().full();
  EXPECT_TRUE(std::holds_alternative<Forwarded>(*second));
  auto command = inbox_.next();
  ASSERT_TRUE(command);
  // The second attempt comes from this process, so the command line handed over is that of the
  // test binary.
  EXPECT_EQ(command->arguments, current_arguments());
}

TEST_F(SingleInstanceTest, TearDownLetsTheNextLaunchBecomeTheInstance) {
  auto instance = acquire_first();
  ASSERT_NE(instance, nullptr);
  // Copied, because the instance that knows the path is gone after the reset.
  const auto channel = instance->channel_path();
  instance.reset();
  EXPECT_FALSE(std::filesystem::exists(channel));
  // The probe took the free lock itself. With no hold time set it exits at once, which frees the
  // lock for the next acquire_first.
  EXPECT_EQ(run_probe(identifier_, {}).status, kAcquired);

  // Taken back after the launch went away.
  instance = acquire_first();
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(run_probe(identifier_, {"x"}).status, kForwarded);
  EXPECT_TRUE(inbox_.next());
}

TEST_F(SingleInstanceTest, AChannelLeftByADeadInstanceIsReplaced) {
  // A socket file nobody listens on, as a killed instance leaves it.
  const auto channel = runtime_ / (identifier_ + "-siw.sock");
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, channel.c_str());
  // bind creates the socket file and close leaves it there. As listen is never called, a
  // connection attempt is refused although the file exists.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);

  auto instance = acquire_first();
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(run_probe(identifier_, {"--quit"}).status, kForwarded);
  EXPECT_TRUE(inbox_.next());
}

TEST_F(SingleInstanceTest, AHolderWithoutAChannelIsNeverPassedButFollowedOnceItLetsGo) {
  // Takes the lock alone without opening a channel, so a later launch finds a holder that never
  // answers.
  auto holder = create_single_instance_mutex(single_instance_names(identifier_).mutex_name);
  ASSERT_TRUE(holder);
  ASSERT_FALSE(holder->already_exists);

  const auto refused = single_instance_acquire(identifier_, inbox_.handler());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().full(),
            "another instance holds the single instance lock but its channel " +
                core::fs::path_utf8(runtime_ / (identifier_ + "-siw.sock")) +
                " did not answer within 2 seconds; not starting a second instance");

  // A holder that lets the lock go while a launch waits (it is shutting
  // down) is followed by that launch.
  std::thread release([&] {
    // 300 ms lies well inside the 2 seconds a launch waits, so acquire_first should still be
    // waiting when the lock is let go.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Moving the mutex into a local releases the lock when the lambda ends, although holder itself
    // lives on.
    auto released = std::move(holder->mutex);
  });
  auto instance = acquire_first();
  // Joined before the assertion, since a failed ASSERT returns from the test and destroying a
  // joinable thread would terminate the process.
  release.join();
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(run_probe(identifier_, {"y"}).status, kForwarded);
  EXPECT_TRUE(inbox_.next());
}

TEST_F(SingleInstanceTest, AChannelRemovedWhileRunningIsOpenedAgain) {
  auto instance = acquire_first();
  ASSERT_NE(instance, nullptr);
  // The second round shows that a channel which was itself reopened is also noticed when it
  // disappears.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(std::filesystem::remove(instance->channel_path()));
    const auto run = run_probe(identifier_, {"after removal"});
    EXPECT_EQ(run.status, kForwarded) << run.output;
    auto command = inbox_.next();
    ASSERT_TRUE(command);
    EXPECT_EQ(command->arguments.back(), "after removal");
  }
}

TEST_F(SingleInstanceTest, AClientThatSendsSlowlyHoldsUpNobodyElse) {
  auto instance = acquire_first();
  ASSERT_NE(instance, nullptr);
  const int slow = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, instance->channel_path().c_str());
  ASSERT_EQ(::connect(slow, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  std::atomic<bool> done{false};
  // One byte a second, longer than a later launch waits for its answer.
  std::thread trickle([&] {
    // Twenty rounds of ten 100 ms naps last about 20 seconds if nothing stops them. Checking done
    // between naps lets the thread end about 100 ms after the flag is set.
    for (int i = 0; i < 20 && !done; ++i) {
      ::send(slow, "1", 1, MSG_NOSIGNAL);
      for (int j = 0; j < 10 && !done; ++j) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
  });
  const auto run = run_probe(identifier_, {"not held up"});
  done = true;
  trickle.join();
  ::close(slow);
  EXPECT_EQ(run.status, kForwarded) << run.output;
  auto command = inbox_.next();
  ASSERT_TRUE(command);
  EXPECT_EQ(command->arguments.back(), "not held up");
}

TEST_F(SingleInstanceTest, WaitingForTheMutexEndsWhenTheHolderReleasesOrDies) {
  const auto name = single_instance_names(identifier_).mutex_name;
  {
    auto holder = create_single_instance_mutex(name);
    ASSERT_TRUE(holder && !holder->already_exists);
    auto waiter = create_single_instance_mutex(name);
    ASSERT_TRUE(waiter && waiter->already_exists);
    // The second handle refers to the same lock without owning it, so the wait has to time out
    // while the first one holds it.
    EXPECT_FALSE(waiter->mutex.wait(std::chrono::milliseconds(100)));
    { auto released = std::move(holder->mutex); }
    EXPECT_TRUE(waiter->mutex.wait(std::chrono::milliseconds(1000)));
    EXPECT_TRUE(waiter->mutex.owned());
  }

  // A holder killed without a tear-down has released the lock.
  const auto ready = dir_ / "ready";
  // The block above has ended, so its waiter no longer holds the lock and the probe can take it.
  // The probe creates the ready file only after acquiring, which makes the file proof that the
  // lock is held.
  auto probe = spawn_process(SV_SINGLE_INSTANCE_PROBE, {identifier_},
                             {{{"SV_PROBE_HOLD_MS", "30000"}, {"SV_PROBE_READY_FILE", ready}}});
  ASSERT_TRUE(probe);
  for (int i = 0; i < 1000 && !std::filesystem::exists(ready); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(std::filesystem::exists(ready)) << "the probe never took the lock";
  auto waiter = create_single_instance_mutex(name);
  ASSERT_TRUE(waiter && waiter->already_exists);
  // The probe is still in its 30 second sleep here, so the lock becomes free through the death of
  // the process and not through an orderly exit.
  probe->terminate_and_wait();
  EXPECT_TRUE(waiter->mutex.wait(std::chrono::milliseconds(5000)));
}

TEST_F(SingleInstanceTest, OversizedAndMalformedPayloadsAreRefused) {
  auto instance = acquire_first();
  ASSERT_NE(instance, nullptr);
  EXPECT_FALSE(send_raw(instance->channel_path(), std::string(kMaxForwardingPayload + 1, '7')));
  // The prefix announces five bytes, but only three follow.
  EXPECT_FALSE(send_raw(instance->channel_path(), "5:ab,"));
  EXPECT_FALSE(inbox_.next(std::chrono::milliseconds(100)));
  // Each field is a byte count, a colon, the bytes and a comma. The first is the working directory
  // and the rest are arguments, giving /w and one argument p. Success here also shows that the
  // refusals left the channel working.
  EXPECT_TRUE(send_raw(instance->channel_path(), "2:/w,1:p,"));
  auto command = inbox_.next();
  ASSERT_TRUE(command);
  EXPECT_EQ(*command, (ForwardedCommand{"/w", {"p"}}));
}

TEST_F(SingleInstanceTest, APeerOfAnotherUserIsRefused) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  auto instance = acquire_first();
  ASSERT_NE(instance, nullptr);
  // Let another user reach the channel, so that only the peer check stands in
  // the way.
  ::chmod(dir_.path().c_str(), 0711);
  ::chmod(runtime_.c_str(), 0711);
  ::chmod(instance->channel_path().c_str(), 0666);
  // Both strings are built before the fork. The child has only the forking thread, so a lock held
  // at that moment by the listener thread, such as the allocator's, might never be released there.
  const std::string channel = core::fs::path_utf8(instance->channel_path());
  const std::string payload = "2:/w,1:p,";

  const pid_t child = ::fork();
  if (child == 0) {
    // The group has to change first, because after setuid the process lacks the privilege for it.
    // Codes 3 and 4 keep a failed setup apart from a refusal, which is 1.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, channel.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) ::_exit(4);
    // The instance may close a refused connection before the payload is sent.
    if (::send(fd, payload.data(), payload.size(), MSG_NOSIGNAL) < 0) ::_exit(1);
    ::shutdown(fd, SHUT_WR);
    char answer = 0;
    ::_exit(::recv(fd, &answer, 1, 0) == 1 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::chmod(runtime_.c_str(), 0700);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_FALSE(inbox_.next(std::chrono::milliseconds(100)));
}

TEST_F(SingleInstanceTest, ARuntimeFolderOpenToOthersIsRefused) {
  // This replaces the mode with 0750. Others still can't write to the folder, yet read and enter
  // rights for the group are enough for a refusal.
  std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all |
                                             std::filesystem::perms::group_read |
                                             std::filesystem::perms::group_exec);
  auto acquired = single_instance_acquire(identifier_, inbox_.handler());
  ASSERT_FALSE(acquired);
  EXPECT_EQ(acquired.error().message(),
            "the runtime folder " + core::fs::path_utf8(runtime_) + " is not private to this user");
}

}  // namespace
}  // namespace sv::os
