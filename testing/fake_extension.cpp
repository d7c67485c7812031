// A stand-in extension for the tests of the extension layer. It carries out
// its arguments in order, each an action:
//   echo            reads frames from standard input and sends each back,
//                   until the input ends
//   frame:N         sends a frame whose body is a JSON string of N bytes
//   out-hex:HEX     writes the bytes to standard output as they are
//   err-hex:HEX     writes the bytes to standard error
//   err-fill:N      writes N bytes "a" to standard error
//   wait-stdin      reads standard input until it ends
//   sleep:MS        sleeps
//   exit:CODE       ends with that exit code
// It ends with 0 after the last action. Plain C++, so that it builds for
// Linux and Windows alike.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

bool read_exact(std::string& out, std::size_t size) {
  out.resize(size);
  return size == 0 || std::fread(out.data(), 1, size, stdin) == size;
}

void write_out(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

std::string length_bytes(std::uint32_t length) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((length >> (8 * i)) & 0xff);
  return out;
}

std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

void echo_frames() {
  std::string header;
  std::string body;
  while (read_exact(header, 4)) {
    std::uint32_t length = 0;
    for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(header[i]);
    if (!read_exact(body, length)) return;
    write_out(header + body);
  }
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  for (int i = 1; i < argc; ++i) {
    const std::string_view action = argv[i];
    const std::size_t colon = action.find(':');
    const std::string_view verb = action.substr(0, colon);
    const std::string value(colon == std::string_view::npos ? "" : action.substr(colon + 1));
    if (verb == "echo") {
      echo_frames();
    } else if (verb == "frame") {
      const auto size = static_cast<std::uint32_t>(std::stoul(value));
      write_out(length_bytes(size) + "\"" + std::string(size - 2, 'x') + "\"");
    } else if (verb == "out-hex") {
      write_out(from_hex(value));
    } else if (verb == "err-hex" || verb == "err-fill") {
      const std::string bytes =
          verb == "err-hex" ? from_hex(value) : std::string(std::stoul(value), 'a');
      std::fwrite(bytes.data(), 1, bytes.size(), stderr);
      std::fflush(stderr);
    } else if (verb == "wait-stdin") {
      while (std::fgetc(stdin) != EOF) {
      }
    } else if (verb == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(value)));
    } else if (verb == "exit") {
      return std::atoi(value.c_str());
    } else {
      std::fprintf(stderr, "fake extension: unknown action %s\n", argv[i]);
      return 2;
    }
  }
  return 0;
}
