// A program for the Windows tests of the child processes: it reports what it
// was started with, as its C runtime splits the command line.
//
//   launch_probe.exe args <arguments...>   writes each argument after "args"
//                                          as UTF-8, each ended by a zero byte
//   launch_probe.exe env <name>            writes the variable's value as
//                                          UTF-8 ("<unset>" when it is unset)
//   launch_probe.exe cat                   copies its input to its output

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

void write_utf8(const wchar_t* text) {
  const int length = static_cast<int>(std::wcslen(text));
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc < 2) return 2;
  const std::wstring verb = argv[1];
  if (verb == L"args") {
    for (int i = 2; i < argc; ++i) {
      write_utf8(argv[i]);
      std::fputc('\0', stdout);
    }
  } else if (verb == L"env" && argc == 3) {
    const wchar_t* value = _wgetenv(argv[2]);
    write_utf8(value != nullptr ? value : L"<unset>");
  } else if (verb == L"cat") {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) std::fwrite(buffer, 1, n, stdout);
  } else {
    return 2;
  }
  std::fflush(stdout);
  return 0;
}
