// What an armed timed update holds from Windows: the window thread's execution state, and a
// named mutex that a second process cannot take until the holder has ended.
#include <string>
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/claim.h"
#include "platform/power.h"

namespace quillax::platform {
namespace {

constexpr char kName[] = "quillax-timed-update-0123456789abcdef";

TEST(Win32KeepAwake, TheThreadAsksForTheSystemUntilTheObjectEnds) {
  auto keep_awake = make_keep_awake();
  ASSERT_TRUE(keep_awake->hold());
  ASSERT_TRUE(keep_awake->hold());
  // Setting the same state again hands back the one in force.
  EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED),
            static_cast<EXECUTION_STATE>(ES_CONTINUOUS | ES_SYSTEM_REQUIRED));
  keep_awake.reset();
  EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), static_cast<EXECUTION_STATE>(ES_CONTINUOUS));
}

// The holder, started beside this test: its first line says what it got.
class Holder {
 public:
  explicit Holder(const std::string& name) {
    wchar_t self[MAX_PATH];
    const DWORD size = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command(self, size);
    command.erase(command.find_last_of(L"\\/") + 1);
    command =
        L"\"" + command + L"win32_claim_holder.exe\" " + std::wstring(name.begin(), name.end());

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE write_end = nullptr;
    if (!CreatePipe(&output_, &write_end, &inherit, 0)) return;
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process)) {
      process_ = process.hProcess;
      CloseHandle(process.hThread);
    }
    CloseHandle(write_end);
  }
  ~Holder() {
    kill();
    if (output_ != nullptr) CloseHandle(output_);
  }

  // The holder's first line, without its end; empty if it ended first.
  std::string first_line() {
    std::string line;
    char c;
    DWORD got = 0;
    while (ReadFile(output_, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
      if (c != '\r') line += c;
    }
    return line;
  }

  // Ends the holder as a crash or the task manager would, and waits until it has ended.
  void kill() {
    if (process_ == nullptr) return;
    TerminateProcess(process_, 9);
    WaitForSingleObject(process_, INFINITE);
    CloseHandle(process_);
    process_ = nullptr;
  }

 private:
  HANDLE output_ = nullptr;
  HANDLE process_ = nullptr;
};

TEST(Win32ProcessClaims, HeldByAnotherProcessUntilItIsKilled) {
  Holder holder(kName);
  ASSERT_EQ(holder.first_line(), "held");
  {
    const auto claims = make_process_claims();
    EXPECT_EQ(claims->claim(kName), ClaimOutcome::taken);
    EXPECT_EQ(claims->claim("quillax-timed-update-other"), ClaimOutcome::held);
  }
  holder.kill();
  const auto claims = make_process_claims();
  EXPECT_EQ(claims->claim(kName), ClaimOutcome::held);
  EXPECT_EQ(claims->claim(kName), ClaimOutcome::held);  // once held, it stays held

  Holder second(kName);
  EXPECT_EQ(second.first_line(), "taken");
}

}  // namespace
}  // namespace quillax::platform
