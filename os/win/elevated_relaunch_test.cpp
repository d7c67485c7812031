// The relaunch as administrator with the Win32 single instance (named mutex
// and channel window): a refused elevated start takes the instance back, so
// that a later launch hands its command line over again; an accepted one
// leaves it to the elevated process.

#include "os/elevated_relaunch.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "os/single_instance.h"

namespace {

using sv::os::ForwardedCommand;

// An elevation that answers as told and records the starts it was asked for.
class FakeElevation final : public sv::os::ElevationService {
 public:
  explicit FakeElevation(bool accepts) : accepts_(accepts) {}
  bool available() const override { return true; }
  bool process_is_elevated() override { return false; }
  sv::Result<void> create_admin_task(std::string_view, const std::filesystem::path&) override {
    return {};
  }
  sv::Result<void> remove_admin_task(std::string_view) override { return {}; }
  bool run_admin_task(std::string_view task, const std::filesystem::path&,
                      std::span<const std::string> arguments) override {
    started.push_back(std::string(task) + (arguments.empty() ? "" : " with arguments"));
    return accepts_;
  }

  std::vector<std::string> started;

 private:
  bool accepts_;
};

std::string fresh_identifier() {
  static std::atomic<int> counter = 0;
  return fmt::format("com.gwenlarch.skelvoran.relaunch-{}-{}", ::GetCurrentProcessId(), ++counter);
}

// The single instance of `identifier` as the program holds it.
struct Held {
  std::string identifier;
  std::unique_ptr<sv::os::SingleInstance> instance;
  std::vector<ForwardedCommand> received;

  sv::Result<void> take() {
    auto acquired = sv::os::single_instance_acquire(
        identifier, [this](ForwardedCommand command) { received.push_back(std::move(command)); });
    if (!acquired) return sv::fail(acquired.error());
    if (std::holds_alternative<sv::os::Forwarded>(*acquired)) {
      return sv::fail("another instance holds the name");
    }
    instance = std::get<std::unique_ptr<sv::os::SingleInstance>>(std::move(*acquired));
    return {};
  }
  sv::os::InstanceHandover handover() {
    return {.release = [this] { instance.reset(); }, .reacquire = [this] { return take(); }};
  }
};

TEST(WinElevatedRelaunch, ARefusedStartServesTheSingleInstanceAgain) {
  for (const bool accepted : {false, true}) {
    Held held{.identifier = fresh_identifier(), .instance = {}, .received = {}};
    ASSERT_TRUE(held.take().has_value());
    FakeElevation elevation(accepted);
    const auto relaunched = sv::os::relaunch_elevated(
        elevation, "SkelvoranAdmin", "C:\\Skelvoran\\skelvoran.exe", held.handover());
    EXPECT_EQ(elevation.started, std::vector<std::string>{"SkelvoranAdmin"}) << accepted;
    EXPECT_EQ(relaunched.has_value(), accepted);
    if (!accepted) {
      EXPECT_EQ(relaunched.error().full(), sv::os::kElevatedStartRefused);
    }

    // A later launch: handed over to the window taken back, or the first
    // instance itself when the elevated process is to take the name.
    auto later = sv::os::single_instance_acquire(held.identifier, [](ForwardedCommand) {});
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(std::holds_alternative<sv::os::Forwarded>(*later), !accepted) << accepted;
    EXPECT_EQ(held.received.size(), accepted ? 0U : 1U);
  }
}

}  // namespace
