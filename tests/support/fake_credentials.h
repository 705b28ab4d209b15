// In-memory stand-ins for the credential store and the autostart entry: what they keep is in
// plain view of the test, and each can be made to answer as a system without a store, with a
// locked store or a refusing one would.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "platform/autostart.h"
#include "platform/credential_store.h"

namespace quillax::testing {

class FakeCredentialStore : public platform::CredentialStore {
 public:
  // While not done, every call answers this outcome (and keeps, reads and deletes nothing).
  platform::StoreOutcome outcome = platform::StoreOutcome::done;
  // The passwords kept, by (host, account).
  std::map<std::pair<std::string, std::string>, std::string> kept;
  int calls = 0;

  platform::StoreOutcome store(const std::string& host, const std::string& account,
                               const std::string& password, std::string& why) override;
  platform::StoreOutcome read(const std::string& host, const std::string& account,
                              std::string& password, std::string& why) override;
  platform::StoreOutcome remove(const std::string& host, const std::string& account,
                                std::string& why) override;
};

class FakeAutostart : public platform::Autostart {
 public:
  // While not empty, enable and disable fail with this cause.
  std::string failure;
  bool entry = false;

  bool enable(std::string& why) override;
  bool disable(std::string& why) override;
  bool enabled() override { return entry; }
};

}  // namespace quillax::testing
