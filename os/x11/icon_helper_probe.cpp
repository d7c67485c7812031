// The icon helper mode as its own small program, for the tests:
// icon_helper_probe --icon-helper [idle milliseconds]

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string_view>

#include "os/x11/icon_helper.h"

int main(int argc, char** argv) {
  if (argc < 2 || std::string_view(argv[1]) != sv::os::kIconHelperArgument) return 2;
  const std::chrono::milliseconds idle =
      argc > 2 ? std::chrono::milliseconds(std::atoi(argv[2])) : std::chrono::seconds(30);
  return sv::os::x11::icon_helper_main(STDIN_FILENO, STDOUT_FILENO, idle);
}
