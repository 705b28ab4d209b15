// What every credential store backend promises, checked the same way against the Secret Service
// and the Credential Manager.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "platform/credential_store.h"

namespace quillax::testing {

// Over two accounts (a Chinese one; a password with quotes, a backslash, a space and a Chinese
// letter): each kept and read back as it was, another host's shop kept apart, a second keep
// replacing the first, and one remove leaving nothing behind. `keep_last`: the Chinese account
// stays kept, for a test that runs after this one. Use with ASSERT_NO_FATAL_FAILURE.
inline void check_credential_store(platform::CredentialStore& store, const std::string& host,
                                   bool keep_last = false) {
  using platform::StoreOutcome;
  std::string why;
  std::string password;
  struct Case {
    const char* account;
    const char* password;
  };
  const Case cases[] = {{"demo", "demo123"}, {"张三", "p\"a\\ss word\xE5\xAF\x86"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account);
    ASSERT_EQ(store.store(host, c.account, c.password, why), StoreOutcome::done) << why;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account);
    ASSERT_EQ(store.read(host, c.account, password, why), StoreOutcome::done) << why;
    EXPECT_EQ(password, c.password);
  }
  EXPECT_EQ(store.read("market.example.com", "demo", password, why), StoreOutcome::missing);

  ASSERT_EQ(store.store(host, "demo", "new-secret", why), StoreOutcome::done) << why;
  ASSERT_EQ(store.read(host, "demo", password, why), StoreOutcome::done);
  EXPECT_EQ(password, "new-secret");

  for (const Case& c : cases) {
    if (keep_last && &c == &cases[1]) break;
    SCOPED_TRACE(c.account);
    ASSERT_EQ(store.remove(host, c.account, why), StoreOutcome::done) << why;
    EXPECT_EQ(store.read(host, c.account, password, why), StoreOutcome::missing)
        << "one remove leaves nothing behind";
    EXPECT_EQ(store.remove(host, c.account, why), StoreOutcome::missing);
  }
}

}  // namespace quillax::testing
