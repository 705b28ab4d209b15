// The credential store over a real Secret Service: a keyring daemon on a private session bus
// that secret_service_session.sh starts, unlocked with a throw-away password; the same keyring
// locked; and a bus on which no service keeps secrets. Run through that script only.
#include <string>

#include <gtest/gtest.h>

#include "platform/credential_store.h"
#include "support/credential_store_checks.h"

namespace quillax::platform {
namespace {

constexpr char kHost[] = "127.0.0.1:8443";

TEST(SecretService, APasswordIsKeptReadBackReplacedAndDeleted) {
  const auto store = make_credential_store();
  ASSERT_NO_FATAL_FAILURE(testing::check_credential_store(*store, kHost, /*keep_last=*/true));
  // Left kept for the locked keyring's test, which runs after this one.
  std::string why;
  std::string password;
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
