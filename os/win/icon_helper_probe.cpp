// The icon helper mode as its own small program for the tests, and the
// stand-ins of a broken helper:
//   icon_helper_probe --icon-helper [idle milliseconds]
//   icon_helper_probe --exit <code>     ends at once with <code>
//   icon_helper_probe --reply <hex>     reads a request's first 8 bytes,
//                                       writes the bytes, then waits 10 s
//   icon_helper_probe --leave           reads a request's first 8 bytes and
//                                       ends with 0 without an answer
//   icon_helper_probe --silent          reads nothing, answers nothing

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

#include "os/win/icon_helper.h"

namespace {

void read_request_header() {
  char header[8];
  DWORD got = 0;
  for (DWORD total = 0; total < sizeof header; total += got) {
    if (!::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), header + total, sizeof header - total, &got,
                    nullptr) ||
        got == 0) {
      return;
    }
  }
}

std::string from_hex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string_view mode = argv[1];
  if (mode == sv::os::kIconHelperArgument) {
    const std::chrono::milliseconds idle =
        argc > 2 ? std::chrono::milliseconds(std::atoi(argv[2])) : std::chrono::seconds(30);
    return sv::os::win::icon_helper_main(::GetStdHandle(STD_INPUT_HANDLE),
                                         ::GetStdHandle(STD_OUTPUT_HANDLE),
                                         ::GetStdHandle(STD_ERROR_HANDLE), idle);
  }
  if (mode == "--exit" && argc > 2) return std::atoi(argv[2]);
  if (mode == "--reply" && argc > 2) {
    read_request_header();
    const std::string bytes = from_hex(argv[2]);
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
                &written, nullptr);
    ::Sleep(10'000);
    return 0;
  }
  if (mode == "--leave") {
    read_request_header();
    return 0;
  }
  if (mode == "--silent") {
    ::Sleep(30'000);
    return 0;
  }
  return 2;
}
