// Claims the name given as its one argument, writes "held", "taken" or "unavailable" and a line
// end to standard output, and then waits until it is ended: the other process of the claims test.
#include <cstdio>
#include <windows.h>

#include "platform/claim.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const auto claims = quillax::platform::make_process_claims();
  const char* const outcomes[] = {"held", "taken", "unavailable"};
  std::printf("%s\n", outcomes[static_cast<int>(claims->claim(argv[1]))]);
  std::fflush(stdout);
  Sleep(INFINITE);
  return 0;
}
