/*
 * Plays WAV data on a worker thread that sleeps until play() leaves a sound in a one-place slot.
 * play() and stop() only change the slot and the flags under the mutex; the worker takes the
 * sound, releases the lock and writes it piece by piece, looking at the flags before each piece. A
 * newer sound or a stop therefore cuts the current one short, and the destructor uses the same
 * path before it joins.
 */
#include "os/x11/pulse_sound.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <string_view>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/runtime/thread_name.h"

namespace sv::os::x11 {
namespace {

// Written in pieces of about 20 ms, so that a stop ends a sound quickly.
constexpr std::size_t kPieceMilliseconds = 20;

struct SimpleDeleter {
  void operator()(pa_simple* stream) const { pa_simple_free(stream); }
};

}  // namespace

// thread_ is the last member, so the mutex, the flags and the slot exist before run() touches
// them.
PulseSoundOutput::PulseSoundOutput() : thread_([this] { run(); }) {}

PulseSoundOutput::~PulseSoundOutput() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    cancel_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

bool PulseSoundOutput::play(std::shared_ptr<const std::string> wav) {
  {
    std::lock_guard lock(mutex_);
    pending_ = std::move(wav);
    cancel_ = false;
  }
  wake_.notify_all();
  return true;
}

void PulseSoundOutput::stop() {
  // No wake is needed: an idle worker has nothing to do, and a playing one sees cancel_ before its
  // next piece.
  std::lock_guard lock(mutex_);
  pending_.reset();
  cancel_ = true;
}

void PulseSoundOutput::run() {
  core::runtime::name_current_thread("copy-sound");
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return quit_ || pending_; });
    if (quit_) return;
    std::shared_ptr<const std::string> wav = std::move(pending_);
    pending_.reset();
    lock.unlock();
    play_now(*wav);
    lock.lock();
  }
}

void PulseSoundOutput::play_now(const std::string& wav) {
  const Result<PcmLayout> layout = validate_wav(wav);
  if (!layout) {
    core::log::warn(core::log::target::kOsSound, "the copy sound data is invalid: {}",
                    layout.error().full());
    return;
  }
  const pa_sample_spec spec{
      PA_SAMPLE_S16LE, layout->sample_rate,
      static_cast<std::uint8_t>(std::min<std::uint16_t>(layout->channels, PA_CHANNELS_MAX))};
  // A clamped channel count no longer equals the layout's, so a file with 40 channels, cut to 32,
  // is refused here.
  if (pa_sample_spec_valid(&spec) == 0 || spec.channels != layout->channels) {
    core::log::warn(core::log::target::kOsSound, "the copy sound could not be played");
    return;
  }
  int error = 0;
  std::unique_ptr<pa_simple, SimpleDeleter> stream(
      pa_simple_new(nullptr, "Skelvoran", PA_STREAM_PLAYBACK, nullptr, "copy sound", &spec, nullptr,
                    nullptr, &error));
  if (!stream) {
    std::lock_guard lock(mutex_);
    if (!unavailable_logged_) {
      unavailable_logged_ = true;
      core::log::info(core::log::target::kOsSound, "the copy sound is not available: {}",
                      pa_strerror(error));
    }
    return;
  }
  // Whole frames only: 44100 Hz with 4-byte frames gives 882 frames, 3528 bytes. Below 50 Hz the
  // product is 0, and the minimum of one frame keeps the loop moving.
  const std::size_t piece = std::max<std::size_t>(
      layout->block_align, layout->sample_rate * kPieceMilliseconds / 1000 * layout->block_align);
  for (std::size_t at = layout->data_begin; at < layout->data_end; at += piece) {
    {
      std::lock_guard lock(mutex_);
      if (cancel_ || pending_) {
        // Drops what is already buffered, which could otherwise still be heard after the stop.
        pa_simple_flush(stream.get(), nullptr);
        return;
      }
    }
    const std::size_t length = std::min(piece, layout->data_end - at);
    if (pa_simple_write(stream.get(), wav.data() + at, length, &error) < 0) {
      core::log::warn(core::log::target::kOsSound, "the copy sound could not be played");
      return;
    }
  }
  // Waits for the buffered end of the sound, which freeing the stream would cut off.
  pa_simple_drain(stream.get(), nullptr);
}

}  // namespace sv::os::x11
