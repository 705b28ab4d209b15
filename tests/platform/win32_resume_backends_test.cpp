// The Windows backends of a resumed timed update under Wine: the password as a generic
// credential (written, read back, replaced, deleted; read after the delete fails), and the Run
// value "Quillax" holding this exe's quoted path and --resume, made and removed.
// windows.h first: the system headers after it build on its definitions.
// clang-format off
#include <windows.h>
// clang-format on

#include <string>

#include <gtest/gtest.h>

#include "platform/autostart.h"
#include "platform/credential_store.h"
#include "support/credential_store_checks.h"

namespace quillax::platform {
namespace {

constexpr char kHost[] = "localhost:8443";

TEST(Win32CredentialStore, APasswordIsWrittenReadBackReplacedAndDeleted) {
  const auto store = make_credential_store();
  ASSERT_NO_FATAL_FAILURE(testing::check_credential_store(*store, kHost));
}

std::wstring run_value() {
  wchar_t value[4096] = {};
  DWORD size = sizeof(value);
  const LONG error =
      RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                   L"Quillax", RRF_RT_REG_SZ, nullptr, value, &size);
  return error == ERROR_SUCCESS ? std::wstring(value) : std::wstring();
}

TEST(Win32Autostart, TheRunValueStartsThisExeWithResumeUntilTurnedOff) {
  const auto autostart = make_autostart();
  std::string why;
  ASSERT_TRUE(autostart->disable(why)) << why;
  EXPECT_FALSE(autostart->enabled());
  ASSERT_TRUE(autostart->enable(why)) << why;
  EXPECT_TRUE(autostart->enabled());
  wchar_t exe[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
  EXPECT_EQ(run_value(), L"\"" + std::wstring(exe) + L"\" --resume");
  ASSERT_TRUE(autostart->disable(why)) << why;
  EXPECT_FALSE(autostart->enabled());
  EXPECT_EQ(run_value(), L"");
  EXPECT_TRUE(autostart->disable(why)) << "nothing to remove is no failure";
}

}  // namespace
}  // namespace quillax::platform
