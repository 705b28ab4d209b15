// Process claims on Linux: an exclusive flock on "<name>.lock" in $XDG_RUNTIME_DIR (a per-user
// folder that lives as long as the login), or in the data folder without one. The kernel drops
// the lock when the last descriptor of the open file closes, which is when the holder ends,
// however it ends; the descriptor is close-on-exec, so a browser started from the window does
// not keep the claim alive after the program.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/claim.h"
#include "platform/diagnostics.h"

namespace quillax::platform {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Makes `path` and the folders above it (mode 0700) where they are missing.
bool make_folders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

// Where a claim file may live, best first: the runtime folder, then the data folder.
std::vector<std::string> claim_folders() {
  std::vector<std::string> folders;
  const std::string runtime = environment("XDG_RUNTIME_DIR");
  if (runtime.starts_with('/')) folders.push_back(runtime);
  std::string data = environment("XDG_DATA_HOME");
  if (!data.starts_with('/')) {
    const std::string home = environment("HOME");
    if (home.starts_with('/')) data = home + "/.local/share";
  }
  if (data.starts_with('/')) folders.push_back(data + "/quillax");
  return folders;
}

std::string cause(const char* what, const std::string& path) {
  return std::string("process claim: cannot ") + what + " " + path + ": " + std::strerror(errno);
}

class FlockClaims final : public ProcessClaims {
 public:
  ~FlockClaims() override {
    for (const auto& [name, fd] : held_) ::close(fd);
  }

  ClaimOutcome claim(const std::string& name) override {
    if (held_.contains(name)) return ClaimOutcome::held;
    const std::vector<std::string> folders = claim_folders();
    if (folders.empty()) diagnose("process claim: neither XDG_RUNTIME_DIR nor HOME is set");
    for (const std::string& folder : folders) {
      if (!make_folders(folder)) {
        diagnose(cause("make", folder));
        continue;
      }
      const std::string path = folder + "/" + name + ".lock";
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd < 0) {
        diagnose(cause("open", path));
        continue;
      }
      int locked;
      do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
      } while (locked != 0 && errno == EINTR);
      if (locked == 0) {
        held_.emplace(name, fd);
        return ClaimOutcome::held;
      }
      const int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK) return ClaimOutcome::taken;
      errno = error;
      diagnose(cause("lock", path));
    }
    return ClaimOutcome::unavailable;
  }

 private:
  std::map<std::string, int> held_;  // name -> the locked descriptor
};

}  // namespace

std::unique_ptr<ProcessClaims> make_process_claims() { return std::make_unique<FlockClaims>(); }

}  // namespace quillax::platform
