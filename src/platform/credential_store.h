// The credential-store seam: the one place the seller's password is kept between runs, for a
// resumed timed update. Windows: the Credential Manager, a generic credential of this user on
// this machine (platform/win32); Linux: the Secret Service on the session bus (platform/posix,
// libsecret). Tests use the fake of tests/support. There is no fallback: where the system keeps
// no secrets, nothing is kept. Texts are UTF-8.
#pragma once

#include <memory>
#include <string>

namespace quillax::platform {

enum class StoreOutcome {
  done,      // stored, read or deleted
  missing,   // nothing kept for this host and account (read), or nothing to delete
  no_store,  // the system has no credential store (no Secret Service on the bus)
  locked,    // the store is locked and waits for the person to unlock it
  refused,   // the store said no (denied, an error of its own)
};

// One password per marketplace host and account. A call may wait on the system's service (a
// few seconds at most); it never raises and never shows a window of its own. `why` receives the
// system's words when the outcome is neither done nor missing; it never holds the password.
// Window's thread.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual StoreOutcome store(const std::string& host, const std::string& account,
                             const std::string& password, std::string& why) = 0;
  virtual StoreOutcome read(const std::string& host, const std::string& account,
                            std::string& password, std::string& why) = 0;
  virtual StoreOutcome remove(const std::string& host, const std::string& account,
                              std::string& why) = 0;
};

// The build's backend. Makes no system call before its first use.
std::unique_ptr<CredentialStore> make_credential_store();

}  // namespace quillax::platform
