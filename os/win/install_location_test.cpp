/*
 * Stores default values under a test key in both registry roots and checks that they come back
 * with the user's first and the machine's second. The tests pass kTestKey explicitly, so a real
 * installation does not affect them. Writing to HKEY_LOCAL_MACHINE requires a process with the
 * rights to do so.
 */
#include "os/win/install_location.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

constexpr const wchar_t* kTestKey = L"Software\\SkelvoranTests\\InstallLocation";

class RecordedInstallDirectory : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so no value is left to upset the next run, which expects
  // both roots to start empty.
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\SkelvoranTests");
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\SkelvoranTests");
  }
  // The key's default value (the empty value name).
  static void store(HKEY root, DWORD type, const void* data, DWORD bytes) {
    // RegSetKeyValueW creates the key when it is missing, so no setup is needed.
    ASSERT_EQ(RegSetKeyValueW(root, kTestKey, nullptr, type, data, bytes), LONG{ERROR_SUCCESS});
  }
  static void store_text(HKEY root, const std::wstring& text) {
    // The size of a REG_SZ value is in bytes and includes the terminating zero: two characters
    // take 6.
    store(root, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
};

TEST_F(RecordedInstallDirectory, ReadsTheDefaultValueOfTheUserAndThenTheMachine) {
  using sv::os::win::recorded_install_directories;
  using Directories = std::vector<std::optional<std::string>>;
  EXPECT_EQ(recorded_install_directories(kTestKey), (Directories{std::nullopt, std::nullopt}));

  store_text(HKEY_LOCAL_MACHINE, L"C:\\Program Files\\Skelvoran");
  EXPECT_EQ(recorded_install_directories(kTestKey),
            (Directories{std::nullopt, "C:\\Program Files\\Skelvoran"}));

  // As stored: the comparison trims and normalises it.
  store_text(HKEY_CURRENT_USER, L" C:\\Users\\Ann\\AppData\\Local\\Skelvoran\\ ");
  EXPECT_EQ(recorded_install_directories(kTestKey),
            (Directories{" C:\\Users\\Ann\\AppData\\Local\\Skelvoran\\ ",
                         "C:\\Program Files\\Skelvoran"}));

  // A default value that is no text reads as none.
  const DWORD number = 1;
  store(HKEY_CURRENT_USER, REG_DWORD, &number, sizeof number);
  EXPECT_EQ(recorded_install_directories(kTestKey),
            (Directories{std::nullopt, "C:\\Program Files\\Skelvoran"}));
}

}  // namespace
