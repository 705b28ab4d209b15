// The program: start-up over the build's window backend with the marketplace commands bound,
// the release record and the diagnostics log kept in the user's folders.
#include "app/journal.h"
#include "app/program_handlers.h"
#include "app/startup.h"
#include "platform/files.h"
#include "platform/ui_backend.h"

int main(int argc, char** argv) {
  quillax::Journal journal(quillax::platform::system_files());
  journal.open();
  std::unique_ptr<quillax::platform::Ui> ui = quillax::platform::make_ui(argc, argv);
  quillax::ProcessState state;
  return quillax::run_program(*ui, state, quillax::program_handlers(journal));
}
