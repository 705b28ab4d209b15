// The end of the network backend's process-wide state (the stacks' sessions and connection
// pools), at a point of the program's shutdown that the program chooses rather than the order
// of static destructors.
#pragma once

namespace quillax::platform {

// Call once, after the window and every worker thread have ended, on the thread that ran the
// program. Waits a short while for transfers that were given up to end, then closes the
// process-wide sessions; a transfer still running then keeps its session, which the process's
// end releases, so no handle is closed under a call that may still use it. Exchanges started
// afterwards fail. Never raises.
void close_network();

}  // namespace quillax::platform
