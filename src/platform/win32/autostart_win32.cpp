// The autostart seam on Windows: the value "Quillax" under the current user's Run key, holding
// the quoted path of this quillax.exe and "--resume"; and, for this process, a restart
// registration with "--resume", so that an update's restart, and a crash or a hang after the
// first minute, bring the program back.
// windows.h first: the system headers after it build on its definitions.
// clang-format off
#include <windows.h>
// clang-format on

#include <memory>
#include <string>

#include "platform/autostart.h"

namespace quillax::platform {
namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The name another engineer's uninstaller removes: keep it exactly so.
constexpr wchar_t kRunValue[] = L"Quillax";
constexpr wchar_t kResumeArgument[] = L"--resume";

std::string why_of(const char* call, LONG error) {
  return std::string(call) + " failed with error " + std::to_string(error);
}

// This program's own path; empty when it cannot be had.
std::wstring own_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

class RunKeyAutostart : public Autostart {
 public:
  bool enable(std::string& why) override {
    const std::wstring path = own_path();
    if (path.empty()) {
      why = why_of("GetModuleFileNameW", static_cast<LONG>(GetLastError()));
      return false;
    }
    const std::wstring command = L"\"" + path + L"\" " + kResumeArgument;
    const LONG error =
        RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, kRunValue, REG_SZ, command.c_str(),
                        static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    if (error != ERROR_SUCCESS) {
      why = why_of("RegSetKeyValueW", error);
      return false;
    }
    // Per process: made again at every start while the choice is on.
    const HRESULT restart = RegisterApplicationRestart(kResumeArgument, 0);
    if (FAILED(restart)) {
      why = why_of("RegisterApplicationRestart", static_cast<LONG>(restart));
      return false;
    }
    return true;
  }

  bool disable(std::string& why) override {
    UnregisterApplicationRestart();
    const LONG error = RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kRunValue);
    if (error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND) return true;
    why = why_of("RegDeleteKeyValueW", error);
    return false;
  }

  bool enabled() override {
    return RegGetValueW(HKEY_CURRENT_USER, kRunKey, kRunValue, RRF_RT_REG_SZ, nullptr, nullptr,
                        nullptr) == ERROR_SUCCESS;
  }
};

}  // namespace

std::unique_ptr<Autostart> make_autostart() { return std::make_unique<RunKeyAutostart>(); }

}  // namespace quillax::platform
