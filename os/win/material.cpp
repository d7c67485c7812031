/*
 * Gives a window its backdrop through DWM attributes or user32's accent policy, chosen by material
 * and Windows build. Two window subclasses then keep the look: one sets the acrylic accent again
 * after a resize, the other holds a tool window's frame active. Both take themselves off when the
 * window is destroyed. Subclassing works only on the thread that owns the window, so
 * apply_window_material has to be called there. Its failures are only logged at debug level, while
 * set_window_cloaked returns its error.
 */
#include "os/win/material.h"

#include <commctrl.h>
#include <dwmapi.h>

#include <string_view>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "os/win/os_error.h"

namespace sv::os::win {
namespace {

// Attributes newer than the SDK headers of the cross compiler.
constexpr DWORD kImmersiveDarkMode = 20;
constexpr DWORD kWindowCornerPreference = 33;
constexpr DWORD kSystemBackdropType = 38;
// The Mica switch of builds 22000 to 22522.
constexpr DWORD kLegacyMicaEffect = 1029;
constexpr DWORD kCloak = 13;
constexpr std::uint32_t kRoundCorners = 2;
// Not 0, which would leave the choice of backdrop to the system.
constexpr std::uint32_t kBackdropNone = 1;
constexpr std::uint32_t kBackdropMainWindow = 2;

constexpr std::uint32_t kAccentDisabled = 0;
constexpr std::uint32_t kAccentAcrylicBlurBehind = 4;
constexpr std::uint32_t kAcrylicLight = 0x8CFFFFFF;
constexpr std::uint32_t kAcrylicDark = 0x01000000;

// "SVFR" and "SVMA".
constexpr UINT_PTR kFrostedResizeId = 0x53564652;
constexpr UINT_PTR kActiveFrameId = 0x53564D41;
// The subclass consumes this message, so a window that gets the active frame must not use WM_APP +
// 0x4D for anything else.
constexpr UINT kReassertActiveFrame = WM_APP + 0x4D;

// user32 reads this through a bare pointer, so the order and the 32-bit width of the fields must
// stay.
struct AccentPolicy {
  std::uint32_t state;
  std::uint32_t flags;
  std::uint32_t colour;
  std::uint32_t animation;
};
static_assert(sizeof(AccentPolicy) == 16);

struct CompositionAttributeData {
  DWORD attribute;
  void* data;
  SIZE_T size;
};
constexpr DWORD kAccentPolicyAttribute = 19;
using SetWindowCompositionAttributeFn = BOOL(WINAPI*)(HWND, CompositionAttributeData*);

// The accent colour travels as the subclass's reference data, so the procedure needs no state of
// its own. The window handles the message first, and the accent is set on its new size.
LRESULT CALLBACK frosted_resize_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                     UINT_PTR /*id*/, DWORD_PTR colour) {
  const LRESULT reply = DefSubclassProc(window, message, wparam, lparam);
  if (message == WM_SIZE && wparam != SIZE_MINIMIZED) {
    // Windows drops the accent's blur when the window is resized.
    set_accent_policy(window, kAccentAcrylicBlurBehind, 0, static_cast<std::uint32_t>(colour));
  } else if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(window, frosted_resize_proc, kFrostedResizeId);
  }
  return reply;
}

// Keeps a tool window that never activates drawn as active, so its frame and
// backdrop do not turn grey.
LRESULT CALLBACK active_frame_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                   UINT_PTR /*id*/, DWORD_PTR /*data*/) {
  switch (message) {
    case WM_SHOWWINDOW:
      // With -1 as lparam, DefWindowProc notes the active state without repainting the frame
      // itself.
      if (wparam != FALSE) SendMessageW(window, WM_NCACTIVATE, TRUE, -1);
      break;
    case WM_NCACTIVATE:
      // The procedures further down see TRUE in place of FALSE and so never draw the inactive
      // frame. The posted message asserts the state once more after the current deactivation is
      // through. This cannot loop, as the messages sent from here carry TRUE and pass on
      // unchanged.
      if (wparam == FALSE) {
        if (!PostMessageW(window, kReassertActiveFrame, 0, 0)) {
          core::log::debug(core::log::target::kOsWinMaterial,
                           "active frame could not be reasserted after deactivation: {}",
                           windows_error_text(GetLastError()));
        }
        return DefSubclassProc(window, WM_NCACTIVATE, TRUE, -1);
      }
      break;
    case kReassertActiveFrame:
      SendMessageW(window, WM_NCACTIVATE, TRUE, -1);
      return 0;
    case WM_NCDESTROY:
      RemoveWindowSubclass(window, active_frame_proc, kActiveFrameId);
      break;
    default:
      break;
  }
  return DefSubclassProc(window, message, wparam, lparam);
}

}  // namespace

// The function is looked up at run time; where user32 does not export it, the call does nothing.
void set_accent_policy(HWND window, std::uint32_t state, std::uint32_t flags,
                       std::uint32_t colour) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return;
  FARPROC proc = GetProcAddress(user32, "SetWindowCompositionAttribute");
  if (proc == nullptr) return;
  const auto set = reinterpret_cast<SetWindowCompositionAttributeFn>(reinterpret_cast<void*>(proc));
  AccentPolicy policy{state, flags, colour, 0};
  CompositionAttributeData data{kAccentPolicyAttribute, &policy, sizeof policy};
  if (!set(window, &data)) {
    core::log::debug(core::log::target::kOsWinMaterial,
                     "SetWindowCompositionAttribute(accent {}) failed", state);
  }
}

// BOOL attributes are four bytes wide as well, so switches (0 or 1) and enumeration values share
// this call.
void dwm_set_attribute(HWND window, DWORD attribute, std::uint32_t value) {
  const DWORD data = value;
  if (const HRESULT result = DwmSetWindowAttribute(window, attribute, &data, sizeof data);
      FAILED(result)) {
    core::log::debug(core::log::target::kOsWinMaterial, "DwmSetWindowAttribute({}, {}) failed: {}",
                     attribute, value, hresult_text(result));
  }
}

// The newer attribute is tested first because its builds also satisfy the second condition. Going
// by the range noted at kLegacyMicaEffect, build 22000 gets the old switch cleared, and build
// 19045 gets no call at all.
void clear_system_backdrop(HWND window, std::uint32_t build) {
  if (build >= kSystemBackdropFirstBuild) {
    dwm_set_attribute(window, kSystemBackdropType, kBackdropNone);
  } else if (build >= kMicaFirstBuild) {
    dwm_set_attribute(window, kLegacyMicaEffect, 0);
  }
}

// The kind is not checked against the build: Mica on a build before kMicaFirstBuild would still
// send the legacy switch, so the caller passes a kind the build can show. Calling again for the
// same window is fine, since a subclass with the same procedure and id is updated, not stacked.
void apply_window_material(HWND window, bool dark, MaterialKind effective, std::uint32_t build) {
  if (window == nullptr || !IsWindow(window)) return;
  dwm_set_attribute(window, kImmersiveDarkMode, dark ? 1 : 0);
  switch (effective) {
    case MaterialKind::Default:
      RemoveWindowSubclass(window, frosted_resize_proc, kFrostedResizeId);
      clear_system_backdrop(window, build);
      break;
    case MaterialKind::Mica:
      // Has to go, or the next WM_SIZE would switch the acrylic accent on again over Mica.
      RemoveWindowSubclass(window, frosted_resize_proc, kFrostedResizeId);
      set_accent_policy(window, kAccentDisabled, 2, 0);
      if (build < kSystemBackdropFirstBuild) {
        dwm_set_attribute(window, kLegacyMicaEffect, 1);
      } else {
        dwm_set_attribute(window, kSystemBackdropType, kBackdropMainWindow);
      }
      break;
    case MaterialKind::Acrylic: {
      const std::uint32_t colour = dark ? kAcrylicDark : kAcrylicLight;
      clear_system_backdrop(window, build);
      set_accent_policy(window, kAccentAcrylicBlurBehind, 0, colour);
      // After a change between dark and light this replaces the stored colour, so later resizes
      // use the new one.
      if (!SetWindowSubclass(window, frosted_resize_proc, kFrostedResizeId, colour)) {
        core::log::debug(core::log::target::kOsWinMaterial,
                         "frosted resize subclass could not be installed");
      }
      break;
    }
  }
  dwm_set_attribute(window, kWindowCornerPreference, kRoundCorners);
  if ((GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0) {
    if (SetWindowSubclass(window, active_frame_proc, kActiveFrameId, 0)) {
      // The window may be showing already, in which case no WM_SHOWWINDOW would come to set the
      // active state.
      SendMessageW(window, WM_NCACTIVATE, TRUE, -1);
    } else {
      core::log::debug(core::log::target::kOsWinMaterial,
                       "active frame subclass could not be installed");
    }
  }
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
}

// A cloaked window is not seen on screen, yet it still counts as visible to IsWindowVisible.
Result<void> set_window_cloaked(HWND window, bool cloaked) {
  const BOOL value = cloaked ? TRUE : FALSE;
  if (const HRESULT result = DwmSetWindowAttribute(window, kCloak, &value, sizeof value);
      FAILED(result)) {
    return fail(hresult_error("DwmSetWindowAttribute(DWMWA_CLOAK)", result));
  }
  return {};
}

}  // namespace sv::os::win
