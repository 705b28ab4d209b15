// The credential-store seam over the Credential Manager: one generic credential per
// marketplace host and account, for this user on this machine (CRED_PERSIST_LOCAL_MACHINE: it
// does not roam to other machines with the profile). Texts cross as UTF-8 and are widened here.
// windows.h first: the system headers after it build on its definitions.
// clang-format off
#include <windows.h>
#include <wincred.h>
// clang-format on

#include <memory>
#include <string>

#include "platform/credential_store.h"
#include "platform/win32/utf8_wide.h"

namespace quillax::platform {
namespace {

// The credential's name as Credential Manager lists it.
std::wstring target(const std::string& host, const std::string& account) {
  return L"Quillax/" + utf8_to_wide(host) + L"/" + utf8_to_wide(account);
}

StoreOutcome outcome_of(DWORD error, const char* call, std::string& why) {
  why = std::string(call) + " failed with error " + std::to_string(error);
  // A logon session without a credential set (a service account, some remote sessions).
  if (error == ERROR_NO_SUCH_LOGON_SESSION) return StoreOutcome::no_store;
  return StoreOutcome::refused;
}

class CredentialManagerStore : public CredentialStore {
 public:
  StoreOutcome store(const std::string& host, const std::string& account,
                     const std::string& password, std::string& why) override {
    std::wstring name = target(host, account);
    std::wstring user = utf8_to_wide(account);
    // The password as the UTF-8 bytes it came in: the same bytes come back on any system.
    std::string blob = password;
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = name.data();
    credential.UserName = user.data();
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    const BOOL ok = CredWriteW(&credential, 0);
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    SecureZeroMemory(blob.data(), blob.size());
    return ok ? StoreOutcome::done : outcome_of(error, "CredWriteW", why);
  }

  StoreOutcome read(const std::string& host, const std::string& account, std::string& password,
                    std::string& why) override {
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(target(host, account).c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
      const DWORD error = GetLastError();
      if (error == ERROR_NOT_FOUND) return StoreOutcome::missing;
      return outcome_of(error, "CredReadW", why);
    }
    password.assign(reinterpret_cast<const char*>(credential->CredentialBlob),
                    credential->CredentialBlobSize);
    SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
    CredFree(credential);
    return StoreOutcome::done;
  }

  StoreOutcome remove(const std::string& host, const std::string& account,
                      std::string& why) override {
    if (CredDeleteW(target(host, account).c_str(), CRED_TYPE_GENERIC, 0)) {
      return StoreOutcome::done;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_NOT_FOUND) return StoreOutcome::missing;
    return outcome_of(error, "CredDeleteW", why);
  }
};

}  // namespace

std::unique_ptr<CredentialStore> make_credential_store() {
  return std::make_unique<CredentialManagerStore>();
}

}  // namespace quillax::platform
