// The program: start-up over the build's window backend with the marketplace commands bound,
// the release record and the diagnostics log kept in the user's folders.
#include "app/journal.h"
#include "app/program_handlers.h"
#include "app/startup.h"
#include "app/timed_alerts.h"
#include "platform/claim.h"
#include "platform/files.h"
#include "platform/network.h"
#include "platform/notifier.h"
#include "platform/power.h"
#include "platform/ui_backend.h"

int main(int argc, char** argv) {
  // First in, last out: every later part may write its diagnostic lines into the log.
  quillax::Journal journal(quillax::platform::system_files());
  journal.open();
  int status = 0;
  {
    std::unique_ptr<quillax::platform::Ui> ui = quillax::platform::make_ui(argc, argv);
    // What an armed timed update holds from the system, kept until the program ends.
    const std::unique_ptr<quillax::platform::KeepAwake> keep_awake =
        quillax::platform::make_keep_awake();
    const std::unique_ptr<quillax::platform::ProcessClaims> claims =
        quillax::platform::make_process_claims();
    // What the timed update tells the desktop; its icon goes with it.
    const std::unique_ptr<quillax::platform::Notifier> notifier =
        quillax::platform::make_notifier();
    quillax::TimedAlerts alerts(*notifier);
    quillax::ProcessState state;
    state.keep_awake = keep_awake.get();
    state.claims = claims.get();
    status = quillax::run_program(
        *ui, state,
        quillax::with_timed_alerts(quillax::program_handlers(journal), journal, alerts));
  }
  // The window and its workers have ended: the network's sessions close here, not in the
  // order of static destructors.
  quillax::platform::close_network();
  return status;
}
