// The autostart seam: an entry that starts this program with "--resume" when the user's session
// starts. Windows: the value "Quillax" under HKCU\Software\Microsoft\Windows\CurrentVersion\Run,
// and an application restart registration with "--resume" (platform/win32); Linux: the XDG
// autostart file $XDG_CONFIG_HOME/autostart/quillax.desktop (platform/posix). Tests use the fake
// of tests/support.
#pragma once

#include <memory>
#include <string>

namespace quillax::platform {

// No call raises; a failing one returns false with the system's words in `why`. Window's thread.
class Autostart {
 public:
  virtual ~Autostart() = default;
  // Makes (or remakes) the entry for this program's own path.
  virtual bool enable(std::string& why) = 0;
  // Removes the entry; true when there is none afterwards, also when there was none.
  virtual bool disable(std::string& why) = 0;
  // Whether the entry is there.
  virtual bool enabled() = 0;
};

// The build's backend. Makes no system call before its first use.
std::unique_ptr<Autostart> make_autostart();

}  // namespace quillax::platform
