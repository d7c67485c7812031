/*
 * Runs the registry reader against the live registry. The first test checks the form of the
 * machine's GUID and that it stays the same; the second writes its own values under
 * HKEY_CURRENT_USER, reads them back and removes them.
 */
#include "os/win/machine_guid.h"

#include <windows.h>

#include <cctype>

#include <gtest/gtest.h>

using namespace sv::os::win;

namespace {

constexpr const wchar_t* kTestKey = L"Software\\SkelvoranTests\\MachineGuid";

}  // namespace

TEST(WinMachineGuid, IsTheInstallationsGuid) {
  const auto guid = read_machine_guid();
  ASSERT_TRUE(guid) << guid.error().full();
  // 8-4-4-4-12 hexadecimal digits.
  ASSERT_EQ(guid->size(), 36u) << *guid;
  for (std::size_t i = 0; i < guid->size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ((*guid)[i], '-') << *guid;
    } else {
      // isxdigit is undefined for negative values, which a plain char can hold, hence the cast.
      EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>((*guid)[i]))) << *guid;
    }
  }
  EXPECT_EQ(read_machine_guid(), guid);
}

TEST(WinMachineGuid, RegistryTextsAreReadOrRefused) {
  // The outer spaces and the newline must survive untrimmed, and each U+00E9 must become the two
  // bytes C3 A9.
  const std::wstring text = L"  \u00e9t\u00e9-guid \n";
  // Creates the key if needed. The size counts the closing zero: (12 + 1) * 2 = 26 bytes.
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kTestKey, L"Text", REG_SZ, text.c_str(),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
            LONG{ERROR_SUCCESS});
  const DWORD number = 5;
  ASSERT_EQ(
      RegSetKeyValueW(HKEY_CURRENT_USER, kTestKey, L"Number", REG_DWORD, &number, sizeof number),
      LONG{ERROR_SUCCESS});

  EXPECT_EQ(read_registry_string(HKEY_CURRENT_USER, kTestKey, L"Text"),
            std::string("  \xc3\xa9t\xc3\xa9-guid \n"));
  // The value exists, but RRF_RT_REG_SZ refuses a REG_DWORD.
  const auto number_read = read_registry_string(HKEY_CURRENT_USER, kTestKey, L"Number");
  ASSERT_FALSE(number_read);
  EXPECT_EQ(number_read.error().message(), "failed to read Number");
  const auto missing = read_registry_string(HKEY_CURRENT_USER, kTestKey, L"Missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "failed to read Missing");
  const auto no_key =
      read_registry_string(HKEY_CURRENT_USER, L"Software\\SkelvoranTests\\None", L"Text");
  ASSERT_FALSE(no_key);
  EXPECT_EQ(no_key.error().message(), "failed to open Software\\SkelvoranTests\\None");

  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\SkelvoranTests");
}
