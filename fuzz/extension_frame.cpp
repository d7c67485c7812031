// The extension pipe's frames: any bytes read as a run of frames that ends
// in an error, never beyond the body limit; each frame written again reads
// back as the same JSON value. The reader thread's loop over the same bytes
// hands over the same frames and then that one error.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/extensions/frame.h"
#include "core/fs/fd.h"

namespace ext = sv::core::extensions;

namespace {

// A small limit, so that the fuzzer reaches it.
constexpr std::uint32_t kLimit = 4096;

sv::core::fs::UniqueFd readable(std::string_view bytes) {
  sv::core::fs::UniqueFd fd(::memfd_create("extension-frames", 0));
  if (!fd || !sv::core::fs::write_all(fd.get(), bytes) || ::lseek(fd.get(), 0, SEEK_SET) != 0) {
    std::abort();
  }
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = readable(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string buffer;
  std::vector<std::string> bodies;
  for (;;) {
    auto frame = ext::read_extension_frame(input.get(), buffer, kLimit, "extension closed stdout");
    if (!frame) break;
    const std::string body = frame->dump();
    bodies.push_back(body);
    sv::core::fs::UniqueFd out(::memfd_create("extension-frame-out", 0));
    std::string out_buffer;
    if (!ext::write_extension_frame(out.get(), *frame, out_buffer, kLimit)) {
      // Writing may only refuse what is over the limit once compact.
      if (body.size() <= kLimit) std::abort();
      continue;
    }
    ::lseek(out.get(), 0, SEEK_SET);
    std::string back_buffer;
    const auto back = ext::read_extension_frame(out.get(), back_buffer, kLimit, "closed");
    if (!back || back->dump() != body) std::abort();
  }
  std::size_t handed = 0;
  bool ended = false;
  ext::run_frame_reader(readable(bytes), kLimit, [&](sv::Result<sv::core::json::Document> frame) {
    if (ended) std::abort();  // nothing after the error
    if (!frame) {
      ended = true;
      return true;
    }
    if (handed >= bodies.size() || frame->dump() != bodies[handed]) std::abort();
    ++handed;
    return true;
  });
  if (!ended || handed != bodies.size()) std::abort();
  return 0;
}
