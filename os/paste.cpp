/*
 * Decides whether the paste keystroke may go out, and sends it if so. type_paste reads the
 * foreground, hands it back to the target if needed, reads it again, then checks the clipboard and
 * passes the chord to the keyboard layer. Each refusal returns before the keyboard is touched.
 */
#include "os/paste.h"

#include <array>
#include <fmt/format.h>

#include "core/log/log.h"
#include "core/log/targets.h"

namespace sv::os {
namespace {

namespace mod = core::settings::modifier;

// Control goes down before V and comes up after it; a V outside that pair would arrive as a plain
// letter, and a missing last step would leave Control held.
constexpr std::array<KeyStep, 4> kPasteChord{{
    {.key = std::nullopt, .modifier = mod::kControl, .press = true},
    {.key = Key::V, .modifier = 0, .press = true},
    {.key = Key::V, .modifier = 0, .press = false},
    {.key = std::nullopt, .modifier = mod::kControl, .press = false},
}};

// A set to test against, not a sequence to send: it has no releases.
constexpr std::array<KeyStep, 4> kModifierKeys{{
    {.key = std::nullopt, .modifier = mod::kControl, .press = true},
    {.key = std::nullopt, .modifier = mod::kShift, .press = true},
    {.key = std::nullopt, .modifier = mod::kAlt, .press = true},
    {.key = std::nullopt, .modifier = mod::kSuper, .press = true},
}};

}  // namespace

std::span<const KeyStep> paste_chord() { return kPasteChord; }

std::span<const KeyStep> paste_modifier_keys() { return kModifierKeys; }

Result<std::optional<std::uint64_t>> type_paste(KeyboardLayer& keyboard, PasteDesktop& desktop,
                                                std::optional<std::uint64_t> target) {
  std::optional<std::uint64_t> front = desktop.foreground();
  // Without a target this block is skipped. A foreign window in front skips it too and is refused
  // by the next check.
  if (target && front != target && (!front || desktop.is_own_window(*front))) {
    // The panel (or nobody) still holds the foreground: hand it back.
    if (!desktop.activate(*target)) {
      core::log::info(core::log::target::kPlatformPaste,
                      "window {:#x} did not take the foreground back", *target);
      return fail(
          "the window that was in front did not take the foreground back; the item is on the "
          "clipboard but was not pasted");
    }
    // Read again, since the front window may have changed during the activation.
    front = desktop.foreground();
  }
  // An empty front also differs from a target, so it ends here and is logged as 0x0.
  if (target && front != target) {
    core::log::info(core::log::target::kPlatformPaste,
                    "paste not typed: {:#x} is in front instead of {:#x}", front.value_or(0),
                    *target);
    return fail(
        "another window came to the front; the item is on the clipboard but was not pasted");
  }
  // Checked last, right before the keys go out.
  if (!desktop.owns_clipboard()) {
    core::log::info(core::log::target::kPlatformPaste,
                    "paste not typed: another program took the clipboard");
    return fail("another program took the clipboard; the item was not pasted");
  }
  SV_TRY(keyboard.send_key_sequence(paste_chord()));
  core::log::debug(core::log::target::kPlatformPaste, "paste chord sent to {:#x}",
                   front.value_or(0));
  return front;
}

}  // namespace sv::os
