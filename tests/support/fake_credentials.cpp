/*
 * Implements the in-memory fakes. Each credential call counts itself, then either answers the
 * outcome a test set, with a matching cause in why, or works on the kept map keyed by host and
 * account. The autostart fake sets or clears its entry flag unless a failure cause is set, which
 * it then reports instead.
 */
#include "support/fake_credentials.h"

namespace quillax::testing {
namespace {

// Only the three failure outcomes get words; any other outcome a test sets, such as missing, gives
// an empty cause.
std::string words(platform::StoreOutcome outcome) {
  switch (outcome) {
    case platform::StoreOutcome::no_store:
      return "no credential store";
    case platform::StoreOutcome::locked:
      return "the store is locked";
    case platform::StoreOutcome::refused:
      return "the store refused";
    default:
      return {};
  }
}

}  // namespace

platform::StoreOutcome FakeCredentialStore::store(const std::string& host,
                                                  const std::string& account,
                                                  const std::string& password, std::string& why) {
  ++calls;
  if (outcome != platform::StoreOutcome::done) {
    why = words(outcome);
    return outcome;
  }
  // Storing the same host and account again replaces the password kept before.
  kept[{host, account}] = password;
  return platform::StoreOutcome::done;
}

platform::StoreOutcome FakeCredentialStore::read(const std::string& host,
                                                 const std::string& account, std::string& password,
                                                 std::string& why) {
  ++calls;
  if (outcome != platform::StoreOutcome::done) {
    why = words(outcome);
    return outcome;
  }
  const auto it = kept.find({host, account});
  // A missing pair leaves both password and why as the caller passed them.
  if (it == kept.end()) return platform::StoreOutcome::missing;
  password = it->second;
  return platform::StoreOutcome::done;
}

platform::StoreOutcome FakeCredentialStore::remove(const std::string& host,
                                                   const std::string& account, std::string& why) {
  ++calls;
  if (outcome != platform::StoreOutcome::done) {
    why = words(outcome);
    return outcome;
  }
  // erase reports how many entries it removed, 0 or 1, so removing an absent pair answers missing.
  return kept.erase({host, account}) != 0 ? platform::StoreOutcome::done
                                          : platform::StoreOutcome::missing;
}

// A set failure wins and leaves entry unchanged.
bool FakeAutostart::enable(std::string& why) {
  if (!failure.empty()) {
    why = failure;
    return false;
  }
  entry = true;
  return true;
}

bool FakeAutostart::disable(std::string& why) {
  if (!failure.empty()) {
    why = failure;
    return false;
  }
  entry = false;
  return true;
}

}  // namespace quillax::testing
