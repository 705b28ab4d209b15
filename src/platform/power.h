// The keep-awake seam: while the timed update is armed the system must not go to sleep on idle
// (the display may). Windows: the window thread's execution state (platform/win32); Linux: a
// logind inhibitor over the system bus (platform/qt). Tests use the fake of tests/support.
#pragma once

#include <memory>

namespace quillax::platform {

// Keeps the system from sleeping on idle from a successful hold() until the object is destroyed
// or the process ends, however it ends.
class KeepAwake {
 public:
  virtual ~KeepAwake() = default;

  // Asks the system not to sleep on idle. True once the system has agreed (a later call then asks
  // nothing more); false when it refused or could not be asked, with the cause handed to
  // diagnose(), and a later call asks again. Window's thread: Windows ties the request to the
  // calling thread, and the object must be destroyed there.
  virtual bool hold() = 0;
};

// The build's backend. Makes no system call before hold(). Window's thread, after make_ui.
std::unique_ptr<KeepAwake> make_keep_awake();

}  // namespace quillax::platform
