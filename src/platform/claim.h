// The process-claim seam: a name that one running process at a time can hold, released by the
// operating system when its holder ends, however it ends. Windows: a named mutex in the session's
// Local\ namespace (platform/win32); Linux: flock on a file in $XDG_RUNTIME_DIR, or in the data
// folder without one (platform/posix). Tests use the fake of tests/support.
#pragma once

#include <memory>
#include <string>

namespace quillax::platform {

enum class ClaimOutcome {
  held,         // this process holds the claim now (also when it already did)
  taken,        // another running process holds it
  unavailable,  // the system could not be asked; the cause went to diagnose()
};

// The claims this process holds; each lasts until the object is destroyed or the process ends.
class ProcessClaims {
 public:
  virtual ~ProcessClaims() = default;

  // Claims `name`, a short name of ASCII letters, digits and '-' that is the same in every
  // process that must exclude the others. Never waits for a holder. Window's thread.
  virtual ClaimOutcome claim(const std::string& name) = 0;
};

// The build's backend. Makes no system call before claim().
std::unique_ptr<ProcessClaims> make_process_claims();

}  // namespace quillax::platform
