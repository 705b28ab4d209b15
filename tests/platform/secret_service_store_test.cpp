// The credential store over a real Secret Service: a keyring daemon on a private session bus
// that secret_service_session.sh starts, unlocked with a throw-away password; the same keyring
// locked; and a bus on which no service keeps secrets. Run through that script only.
#include <string>

#include <gtest/gtest.h>

#include "platform/credential_store.h"

namespace quillax::platform {
namespace {

constexpr char kHost[] = "127.0.0.1:8443";

TEST(SecretService, APasswordIsKeptReadBackReplacedAndDeleted) {
  const auto store = make_credential_store();
  std::string why;
  std::string password;
  struct Case {
    const char* account;
    const char* password;
  };
  // A Chinese account, and a password with quotes, a backslash and a space.
  const Case cases[] = {{"demo", "demo123"}, {"张三", "p\"a\\ss word\xE5\xAF\x86"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account);
    ASSERT_EQ(store->store(kHost, c.account, c.password, why), StoreOutcome::done) << why;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account);
    ASSERT_EQ(store->read(kHost, c.account, password, why), StoreOutcome::done) << why;
    EXPECT_EQ(password, c.password);
  }
  // Another host is another shop.
  EXPECT_EQ(store->read("market.example.com", "demo", password, why), StoreOutcome::missing);

  // Kept again: replaced, not kept twice.
  ASSERT_EQ(store->store(kHost, "demo", "new-secret", why), StoreOutcome::done) << why;
  ASSERT_EQ(store->read(kHost, "demo", password, why), StoreOutcome::done);
  EXPECT_EQ(password, "new-secret");
  ASSERT_EQ(store->remove(kHost, "demo", why), StoreOutcome::done) << why;
  EXPECT_EQ(store->read(kHost, "demo", password, why), StoreOutcome::missing)
      << "one remove leaves nothing behind";
  EXPECT_EQ(store->remove(kHost, "demo", why), StoreOutcome::missing);

  // Left kept for the locked keyring's test, which runs after this one.
  ASSERT_EQ(store->read(kHost, "张三", password, why), StoreOutcome::done);
}

TEST(LockedSecretService, ALockedKeyringIsToldAndNeverPromptedFor) {
  const auto store = make_credential_store();
  std::string why;
  std::string password;
  EXPECT_EQ(store->read(kHost, "张三", password, why), StoreOutcome::locked) << why;
  EXPECT_TRUE(password.empty());
}

TEST(NoSecretService, EveryCallSaysThereIsNoStore) {
  const auto store = make_credential_store();
  std::string why;
  std::string password;
  EXPECT_EQ(store->store(kHost, "demo", "demo123", why), StoreOutcome::no_store) << why;
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(why.find("demo123"), std::string::npos);
  EXPECT_EQ(store->read(kHost, "demo", password, why), StoreOutcome::no_store) << why;
  EXPECT_EQ(store->remove(kHost, "demo", why), StoreOutcome::no_store) << why;
}

}  // namespace
}  // namespace quillax::platform
