// The program: start-up over the build's window backend with the marketplace commands bound,
// the release record and the diagnostics log kept in the user's folders.
#include <memory>
#include <utility>

#include "app/journal.h"
#include "app/program_handlers.h"
#include "app/resumed_start.h"
#include "app/startup.h"
#include "app/timed_alerts.h"
#include "platform/claim.h"
#include "platform/credential_store.h"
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
  // Read before the toolkit takes its own arguments out of argv.
  const bool resume = quillax::resume_requested(argc, argv);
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
    state.timed.keep_awake = keep_awake.get();
    state.timed.claims = claims.get();
    quillax::Handlers handlers =
        quillax::with_timed_alerts(quillax::program_handlers(journal), journal, alerts);
    // --resume: the timed update kept before the restart comes back by itself once the window
    // shows. The store is made only then: a plain start asks nothing of it.
    std::unique_ptr<quillax::platform::CredentialStore> credentials;
    std::unique_ptr<quillax::ResumedStart> resumed;
    if (resume) {
      credentials = quillax::platform::make_credential_store();
      resumed = std::make_unique<quillax::ResumedStart>(quillax::platform::system_files(),
                                                        *credentials, &alerts,
                                                        quillax::resume_timing_from_environment());
      handlers = quillax::with_resumed_start(std::move(handlers), *resumed);
    }
    status = quillax::run_program(*ui, state, handlers);
  }
  // The window and its workers have ended: the network's sessions close here, not in the
  // order of static destructors.
  quillax::platform::close_network();
  return status;
}
