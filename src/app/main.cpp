// The program: start-up over the build's window backend with the marketplace commands bound.
#include "app/program_handlers.h"
#include "app/startup.h"
#include "platform/claim.h"
#include "platform/network.h"
#include "platform/power.h"
#include "platform/ui_backend.h"

int main(int argc, char** argv) {
  int status = 0;
  {
    std::unique_ptr<quillax::platform::Ui> ui = quillax::platform::make_ui(argc, argv);
    // What an armed timed update holds from the system, kept until the program ends.
    const std::unique_ptr<quillax::platform::KeepAwake> keep_awake =
        quillax::platform::make_keep_awake();
    const std::unique_ptr<quillax::platform::ProcessClaims> claims =
        quillax::platform::make_process_claims();
    quillax::ProcessState state;
    state.keep_awake = keep_awake.get();
    state.claims = claims.get();
    status = quillax::run_program(*ui, state, quillax::program_handlers());
  }
  // The window and its workers have ended: the network's sessions close here, not in the
  // order of static destructors.
  quillax::platform::close_network();
  return status;
}
