// The Linux build's run of the end-to-end flow: the program's own handlers on the in-memory
// window, against the demo marketplace named by QUILLAX_MARKET_HOST, QUILLAX_NOTICE_HOST and
// QUILLAX_CA_FILE: log in, load 星河号卡's products, release them, open the shop link. Its
// requests are the reference the Windows build's are compared with (cmake/demo-markets).
// Exits 0 when every step ended as the demo marketplace makes it end.
#include <cstdio>

#include "app/program_handlers.h"
#include "app/startup.h"
#include "demo_market/demo_market.h"
#include "form/main_window.h"
#include "platform/codepage.h"
#include "support/fake_ui.h"

int main() {
  using quillax::Control;
  quillax::platform::set_local_code_page(quillax::platform::kGbkCodePage);
  quillax::testing::FakeUi ui;
  quillax::MainWindow window(ui);
  window.create();
  quillax::ProcessState state;
  const quillax::Handlers handlers = quillax::program_handlers();
  window.set_text(Control::Edit1, quillax::demo::kDemoAccount);
  window.set_text(Control::Edit2, quillax::demo::kDemoPassword);
  handlers.button1(window, state);
  const bool logged_in = window.combo_count() == 4;
  handlers.button2(window, state);
  const bool loaded = window.list_row_count() == 47;
  handlers.button3(window, state);
  handlers.button5(window, state);
  const bool opened = ui.opened_urls().size() == 1;
  std::printf("logged in %d, loaded %d, shop link opened %d\n", logged_in, loaded, opened);
  return logged_in && loaded && opened ? 0 : 1;
}
