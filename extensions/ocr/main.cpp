// skelvoran-ext-ocr: the text-recognition extension. It reads one request
// frame at a time from its standard input and answers each with one reply
// frame on its standard output, until its input ends. A frame that is not a
// valid request ends it with exit code 1: the core then sees its output
// close and starts a new helper.

#include <omp.h>
#include <signal.h>
#include <unistd.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <chrono>
#include <cstdio>
#include <string>

#include "core/extensions/frame.h"
#include "core/ocr/messages.h"
#include "extensions/ocr/engine.h"

namespace {

using namespace sv::core;

// Below the core's 60 s reply time-out, with room for loading the models.
constexpr std::chrono::milliseconds kRecognitionDeadline{45000};
constexpr std::string_view kInputClosed = "input closed";

ocr::Response answer(sv::ext::ocr::Engine& engine, const ocr::ExtensionRequest& request) {
  if (const auto* recognize = std::get_if<ocr::RecognizeRequest>(&request)) {
    return ocr::RecognizeResponse{recognize->job_id, engine.recognize(recognize->path)};
  }
  return ocr::ProbeResponse{engine.probe()};
}

}  // namespace

int main() {
#ifdef _WIN32
  // Frames are bytes: no line-end translation on the pipes. A write to a
  // pipe whose reader has gone fails there without a signal.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#else
  // A core that has gone makes writes fail instead of killing us mid-frame.
  ::signal(SIGPIPE, SIG_IGN);
#endif
  // One recognition thread: Tesseract's parallel loops spin on a busy
  // machine and make a recognition ten times slower, while this helper runs
  // in the background at a lowered priority anyway. Setting OMP_THREAD_LIMIT
  // here would come too late (the OpenMP runtime reads its environment when
  // it is loaded, before main); with no active level allowed, every parallel
  // region runs on the calling thread alone.
  omp_set_max_active_levels(0);
  sv::ext::ocr::Engine engine(kRecognitionDeadline);
  std::string in_buffer;
  std::string out_buffer;
  for (;;) {
    auto body = extensions::read_extension_frame_body(STDIN_FILENO, in_buffer,
                                                      extensions::kOcrFrameLimit, kInputClosed);
    if (!body) {
      if (body.error().message() == kInputClosed) return 0;
      std::fprintf(stderr, "cannot read a request: %s\n", body.error().full().c_str());
      return 1;
    }
    auto request = ocr::decode_request_text(*body);
    if (!request) {
      std::fprintf(stderr, "invalid request: %s\n", request.error().full().c_str());
      return 1;
    }
    const json::Document reply = ocr::encode_response(answer(engine, *request));
    if (auto written = extensions::write_extension_frame(STDOUT_FILENO, reply, out_buffer,
                                                         extensions::kOcrFrameLimit);
        !written) {
      std::fprintf(stderr, "cannot send a reply: %s\n", written.error().full().c_str());
      return 1;
    }
  }
}
