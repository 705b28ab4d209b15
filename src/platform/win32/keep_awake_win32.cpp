// Keep-awake on Windows: the calling (window's) thread's execution state asks for the system,
// not the display; it lasts until it is reset on the same thread or the thread ends.
#include <string>
#include <windows.h>

#include "platform/diagnostics.h"
#include "platform/power.h"

namespace quillax::platform {
namespace {

class ExecutionStateKeepAwake final : public KeepAwake {
 public:
  ~ExecutionStateKeepAwake() override {
    if (held_) SetThreadExecutionState(ES_CONTINUOUS);
  }

  bool hold() override {
    if (held_) return true;
    if (SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) == 0) {
      diagnose("keep-awake: the system refused the execution state (error " +
               std::to_string(GetLastError()) + "); it may sleep while the timer is armed");
      return false;
    }
    held_ = true;
    return true;
  }

 private:
  bool held_ = false;
};

}  // namespace

std::unique_ptr<KeepAwake> make_keep_awake() { return std::make_unique<ExecutionStateKeepAwake>(); }

}  // namespace quillax::platform
