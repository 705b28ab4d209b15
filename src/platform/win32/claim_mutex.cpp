// Process claims on Windows: a named mutex "Local\<name>" in the session's namespace. The mutex
// exists while any process has a handle to it, and Windows closes a process's handles when it
// ends, however it ends; so a mutex that already exists means a running holder.
#include <map>
#include <string>
#include <windows.h>

#include "platform/claim.h"
#include "platform/diagnostics.h"

namespace quillax::platform {
namespace {

class MutexClaims final : public ProcessClaims {
 public:
  ~MutexClaims() override {
    for (const auto& [name, handle] : held_) CloseHandle(handle);
  }

  ClaimOutcome claim(const std::string& name) override {
    if (held_.contains(name)) return ClaimOutcome::held;
    const std::wstring object = L"Local\\" + std::wstring(name.begin(), name.end());
    HANDLE handle = CreateMutexW(nullptr, FALSE, object.c_str());
    const DWORD error = GetLastError();
    if (handle == nullptr) {
      // Denied: the mutex exists under another account's rights, so someone holds it.
      if (error == ERROR_ACCESS_DENIED) return ClaimOutcome::taken;
      diagnose("process claim: cannot create the mutex " + name + " (error " +
               std::to_string(error) + ")");
      return ClaimOutcome::unavailable;
    }
    if (error == ERROR_ALREADY_EXISTS) {
      CloseHandle(handle);
      return ClaimOutcome::taken;
    }
    held_.emplace(name, handle);
    return ClaimOutcome::held;
  }

 private:
  std::map<std::string, HANDLE> held_;
};

}  // namespace

std::unique_ptr<ProcessClaims> make_process_claims() { return std::make_unique<MutexClaims>(); }

}  // namespace quillax::platform
