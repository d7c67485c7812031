// Holds Wine's desktop open for the Windows stage: Wine closes the desktop
// (its explorer process) once no program is attached to it and opens it
// again for the next program, which then waits about ten seconds. This
// program attaches to the desktop without showing a window and waits until
// it is ended (the stage's wineserver -k).

#include <windows.h>

int main() {
  ::GetDesktopWindow();
  // A message queue of its own, which attaches the thread to the desktop.
  MSG message;
  ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
  ::Sleep(INFINITE);
  return 0;
}
