// A stand-in recognition engine for the tests of text recognition. It
// speaks the recognition messages on its standard streams like the real
// extension and behaves as its arguments say:
//   --log PATH    appends one line per request to PATH: "Probe" or
//                 "Recognize <file name of the image>"
//   --mode MODE   how it answers a Recognize request:
//                   done       Done with the line "text of <file name>"
//                   failed     Failed
//                   wrong-id   Done, for another job id
//                   probe      a Probe reply
//                   crash      exits with code 3 before answering
//                   hang       never answers
//   --probe-recognize  answers a Probe request with a Recognize reply
// Started without arguments, as the recognition service starts an installed
// engine, it takes them from "arguments.txt" beside itself, one a line.
// It ends when its input ends.

#include <unistd.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/extensions/frame.h"
#include "core/ocr/messages.h"

namespace {

using namespace sv::core;

struct Script {
  std::string log;
  std::string mode = "done";
  bool probe_recognize = false;
};

void note(const Script& script, const std::string& line) {
  if (script.log.empty()) return;
  if (std::FILE* file = std::fopen(script.log.c_str(), "a")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

ocr::Response answer(const Script& script, const ocr::ExtensionRequest& request) {
  const auto* recognize = std::get_if<ocr::RecognizeRequest>(&request);
  if (recognize == nullptr) {
    note(script, "Probe");
    if (script.probe_recognize) {
      return ocr::RecognizeResponse{"probe", {ocr::Outcome::Kind::Failed, {}, {}, "no"}};
    }
    return ocr::ProbeResponse{{ocr::OcrSupport::Kind::Available, {"en-US"}}};
  }
  const std::string name = std::filesystem::path(recognize->path).filename().string();
  note(script, "Recognize " + name);
  const ocr::Quad box{{{0, 0}, {100, 0}, {100, 20}, {0, 20}}};
  ocr::Outcome done{ocr::Outcome::Kind::Done, {{"text of " + name, box}}, "en-US", {}};
  if (script.mode == "failed") return ocr::RecognizeResponse{recognize->job_id, {}};
  if (script.mode == "wrong-id") return ocr::RecognizeResponse{recognize->job_id + "-x", done};
  if (script.mode == "probe") return ocr::ProbeResponse{{ocr::OcrSupport::Kind::Disabled, {}}};
  return ocr::RecognizeResponse{recognize->job_id, done};
}

std::vector<std::string> arguments_of(int argc, char** argv) {
  if (argc > 1) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> arguments;
  if (argc < 1) return arguments;
  const std::filesystem::path self(argv[0]);
  std::ifstream file(self.parent_path() / "arguments.txt");
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) arguments.push_back(line);
  }
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // The frames are bytes: no line ends may be translated.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  Script script;
  const std::vector<std::string> arguments = arguments_of(argc, argv);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& flag = arguments[i];
    if (flag == "--probe-recognize") {
      script.probe_recognize = true;
      continue;
    }
    if (i + 1 == arguments.size()) return 2;
    const std::string& value = arguments[++i];
    if (flag == "--log") {
      script.log = value;
    } else if (flag == "--mode") {
      script.mode = value;
    }
  }
  std::string in_buffer;
  std::string out_buffer;
  for (;;) {
    auto body = extensions::read_extension_frame_body(STDIN_FILENO, in_buffer,
                                                      extensions::kOcrFrameLimit, "closed");
    if (!body) return 0;
    auto request = ocr::decode_request_text(*body);
    if (!request) return 2;
    const bool recognize = std::holds_alternative<ocr::RecognizeRequest>(*request);
    if (recognize && script.mode == "crash") {
      note(script, "crash");
      return 3;
    }
    const ocr::Response reply = answer(script, *request);
    if (recognize && script.mode == "hang") std::this_thread::sleep_for(std::chrono::hours(1));
    if (!extensions::write_extension_frame(STDOUT_FILENO, ocr::encode_response(reply), out_buffer,
                                           extensions::kOcrFrameLimit)) {
      return 1;
    }
  }
}
