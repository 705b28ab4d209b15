// The test side of a resumed start: keeps a password for a marketplace host and account in the
// system's credential store, as the seller's choice would have (the Secret Service on Linux, the
// Credential Manager through CredWriteW on Windows), or deletes it again. The password comes in
// the environment variable KEEP_PASSWORD, so it is never on a command line.
//   KEEP_PASSWORD=... keep_password HOST ACCOUNT
//   keep_password --forget HOST ACCOUNT
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/credential_store.h"

int main(int argc, char** argv) {
  const bool forget = argc == 4 && std::string_view(argv[1]) == "--forget";
  const char* const password = std::getenv("KEEP_PASSWORD");
  if (!(forget || (argc == 3 && password != nullptr))) {
    std::fprintf(stderr,
                 "usage: KEEP_PASSWORD=... keep_password HOST ACCOUNT\n"
                 "       keep_password --forget HOST ACCOUNT\n");
    return 2;
  }
  const auto store = quillax::platform::make_credential_store();
  std::string why;
  const auto outcome =
      forget ? store->remove(argv[2], argv[3], why) : store->store(argv[1], argv[2], password, why);
  if (outcome != quillax::platform::StoreOutcome::done) {
    std::fprintf(stderr, "keep_password: %s (%s)\n", forget ? "not deleted" : "not kept",
                 why.c_str());
    return 1;
  }
  return 0;
}
