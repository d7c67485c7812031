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
// It ends when its input ends.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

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

}  // namespace

int main(int argc, char** argv) {
  Script script;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--probe-recognize") {
      script.probe_recognize = true;
      continue;
    }
    if (i + 1 == argc) return 2;
    const std::string value = argv[++i];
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
