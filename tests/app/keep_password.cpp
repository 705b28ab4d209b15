// The test side of a resumed start: keeps a password for a marketplace host and account in the
// system's credential store, as the seller's choice would have (the Secret Service on Linux, the
// Credential Manager through CredWriteW on Windows). The password comes on standard input, so
// it is never on a command line.
//   keep_password HOST ACCOUNT < password
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/credential_store.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: keep_password HOST ACCOUNT < password\n");
    return 2;
  }
  std::string password;
  std::getline(std::cin, password);
  std::string why;
  const auto outcome =
      quillax::platform::make_credential_store()->store(argv[1], argv[2], password, why);
  if (outcome != quillax::platform::StoreOutcome::done) {
    std::fprintf(stderr, "keep_password: not kept (%s)\n", why.c_str());
    return 1;
  }
  return 0;
}
