#include <windows.h>

#include <ole2.h>

#include "app/platform/ui_session.h"

namespace sv::app::platform {

bool display_reachable() { return true; }

// Qt's own initialisation of the UI thread then finds the apartment in place.
UiApartment::UiApartment() : entered_(SUCCEEDED(OleInitialize(nullptr))) {}

UiApartment::~UiApartment() {
  if (entered_) OleUninitialize();
}

DisplayWatch::DisplayWatch(const QGuiApplication&) {}
DisplayWatch::~DisplayWatch() = default;

}  // namespace sv::app::platform
