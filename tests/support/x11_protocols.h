// What a window manager sends a top-level window under the protocols the window offers in its
// WM_PROTOCOLS property (ICCCM): the hung-window probe "_NET_WM_PING" and the close
// "WM_DELETE_WINDOW". Sent through the X server from a connection of the caller's own, as a
// manager does, so the window's toolkit takes them exactly as from the desktop. The header names
// no Xlib type: Xlib's macros (Button1, None, Bool) would clash with a toolkit's names.
#pragma once

struct _XDisplay;  // Xlib's Display

namespace quillax::testing {

// A connection to the X server DISPLAY names; null without one. Closed with close_display.
_XDisplay* open_display();
void close_display(_XDisplay* display);

// True when `window` lists the protocol named `protocol` in its WM_PROTOCOLS.
bool offers_protocol(_XDisplay* display, unsigned long window, const char* protocol);

// Sends `window` the WM_PROTOCOLS client message for the protocol named `protocol`, with `stamp`
// as its time stamp (which a ping's answer echoes; 0 is the current time), and flushes it to the
// server.
void send_protocol(_XDisplay* display, unsigned long window, const char* protocol, long stamp);

}  // namespace quillax::testing
