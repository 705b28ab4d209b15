// A walk that dies as a killed process does: the program's handlers with the record and the log
// on the in-memory window, against the demo marketplace the environment names; logs in, loads
// 星河号卡's products and releases them, and in the middle of the walk, after the release of
// the row given as the argument (default 3), sends itself SIGKILL. Exits 1 if it gets past that.
#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include "app/journal.h"
#include "app/program_handlers.h"
#include "demo_market/demo_market.h"
#include "form/main_window.h"
#include "platform/codepage.h"
#include "support/fake_ui.h"

int main(int argc, char** argv) {
  using quillax::Control;
  const int kill_after = argc > 1 ? std::atoi(argv[1]) : 3;
  quillax::platform::set_local_code_page(quillax::platform::kGbkCodePage);
  quillax::Journal journal(quillax::platform::system_files());
  journal.open();
  quillax::testing::FakeUi ui;
  quillax::MainWindow window(ui);
  window.create();
  quillax::ProcessState state;
  quillax::Handlers handlers = quillax::program_handlers(journal);
  window.set_text(Control::Edit1, quillax::demo::kDemoAccount);
  window.set_text(Control::Edit2, quillax::demo::kDemoPassword);
  handlers.button1(window, state);
  handlers.button2(window, state);
  // The walk tells every attempt to the record before it goes on: count them there.
  int released = 0;
  const quillax::ReleaseObserver record = journal.observer(window, false);
  quillax::release_rows(window, state.market.cookie_jar,
                        [&](const quillax::ReleaseAttempt& attempt) {
                          record(attempt);
                          if (++released == kill_after) ::kill(::getpid(), SIGKILL);
                        });
  return 1;
}
