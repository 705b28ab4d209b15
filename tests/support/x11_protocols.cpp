/*
 * Wraps the few Xlib calls needed to read the protocols a window lists in WM_PROTOCOLS and to send
 * it one of them as a client message, so callers never include Xlib themselves.
 */
#include "support/x11_protocols.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quillax::testing {

_XDisplay* open_display() { return XOpenDisplay(nullptr); }

void close_display(_XDisplay* display) {
  if (display != nullptr) XCloseDisplay(display);
}

bool offers_protocol(_XDisplay* display, unsigned long window, const char* protocol) {
  const Atom wanted = XInternAtom(display, protocol, False);
  Atom* list = nullptr;
  int count = 0;
  // A zero return means the property could not be read, and that counts as not offered; list is
  // freed only after a successful call.
  if (XGetWMProtocols(display, window, &list, &count) == 0) return false;
  bool found = false;
  for (int i = 0; i < count; ++i) found = found || list[i] == wanted;
  XFree(list);
  return found;
}

void send_protocol(_XDisplay* display, unsigned long window, const char* protocol, long stamp) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  // Format 32 makes data.l hold longs: the protocol atom, the stamp and the window itself.
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, protocol, False));
  event.xclient.data.l[1] = stamp;
  event.xclient.data.l[2] = static_cast<long>(window);
  // With no event mask the server delivers the event to the client that created the window.
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

}  // namespace quillax::testing
