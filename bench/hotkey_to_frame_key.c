/* Alt+C through XTest for bench/hotkey_to_frame.sh. Prints, as one JSON
 * line, the CLOCK_MONOTONIC nanoseconds before the key press was sent and
 * once the server answered a request sent after it, and the server's time of
 * the press mapped onto that clock: the server's times are read from
 * PropertyNotify events on a window of its own, and set against the clock by
 * the shortest of twenty round trips. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

static xcb_connection_t* connection;
static xcb_window_t window;
static xcb_atom_t property;

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* The server's time in milliseconds, as it stamps a property change now. */
static unsigned server_ms(void) {
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_STRING, 8, 1,
                      "x");
  xcb_flush(connection);
  for (;;) {
    xcb_generic_event_t* event = xcb_wait_for_event(connection);
    if (!event) exit(2);
    if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
      const unsigned time = ((xcb_property_notify_event_t*)event)->time;
      free(event);
      return time;
    }
    free(event);
  }
}

static void key(uint8_t type, xcb_keycode_t code) {
  xcb_test_fake_input(connection, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

int main(void) {
  connection = xcb_connect(NULL, NULL);
  if (xcb_connection_has_error(connection)) return 1;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  window = xcb_generate_id(connection);
  const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(connection, 0, window, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, 0, XCB_CW_EVENT_MASK, &events);
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, 17, "SV_HOTKEY_PROBE_T"), NULL);
  if (!atom) return 1;
  property = atom->atom;
  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
  xcb_keycode_t* alt = xcb_key_symbols_get_keycode(symbols, 0xffe9); /* Alt_L */
  xcb_keycode_t* c = xcb_key_symbols_get_keycode(symbols, 'c');
  if (!alt || !c) return 1;

  long long shortest = 1LL << 62;
  long long offset = 0;
  for (int i = 0; i < 20; ++i) {
    const long long before = now_ns();
    const unsigned time = server_ms();
    const long long after = now_ns();
    if (after - before < shortest) {
      shortest = after - before;
      offset = (before + after) / 2 - (long long)time * 1000000LL;
    }
  }

  const long long sent = now_ns();
  key(XCB_KEY_PRESS, alt[0]);
  key(XCB_KEY_PRESS, c[0]);
  const unsigned pressed = server_ms();
  const long long handled = now_ns();
  key(XCB_KEY_RELEASE, c[0]);
  key(XCB_KEY_RELEASE, alt[0]);
  free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), NULL));
  printf("{\"sent\":%lld,\"handled\":%lld,\"server_ns\":%lld}\n", sent, handled,
         (long long)pressed * 1000000LL + offset);
  return 0;
}
