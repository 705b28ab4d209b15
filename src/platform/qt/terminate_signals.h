// Termination requests (SIGTERM, SIGINT, SIGHUP: a session ending, Ctrl-C) for the Qt window.
// The handler only writes a byte to a socket pair that the running loop watches, so the window
// closes as the user would close it and the program ends cleanly through its usual path. A
// request must end the program whatever it is doing, though (the loop may be held up by an
// exchange): when the clean way has not ended it within a few seconds, or a second request
// comes, it ends at once.
#pragma once

namespace quillax::platform {

// Installs the handlers once per process and lets the signals through; false when the socket
// pair cannot be made (the signals then keep their default action).
bool watch_terminate_signals();

// The descriptor that turns readable when a request has come, for the loop to watch; valid once
// watch_terminate_signals has answered true.
int terminate_requests();

// Reads the requests that have come, so that the descriptor is quiet until the next one.
void take_terminate_requests();

}  // namespace quillax::platform
