// The commands behind the buttons and the exchanges that write into the window's controls.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "http/encodings.h"
#include "http/fetch.h"
#include "json/json_document.h"
#include "market/hosts.h"
#include "market/market_internal.h"
#include "market/marketplace.h"
#include "platform/exchange_wait.h"

namespace quillax {

using namespace market_detail;

namespace {

// The columns of 超级列表框1 (No, 产品名称, 状态), and the 状态 of a product not yet in the shop.
constexpr int kNoColumn = 0;
constexpr int kTitleColumn = 1;
constexpr int kStatusColumn = 2;
constexpr std::string_view kNotInShop = "null";
// The most catalogue pages one walk asks for (20 000 products): the page count comes from the
// server, and an absurd one must not keep the walk going for days.
constexpr int kMaxCataloguePages = 1000;

Text decimal(int value) { return std::to_string(value); }

Text products_url(std::string_view shop_id, int page) {
  return market_url("/api/plan-market/supplier/products?order_by=0&title=&parent_name=&shop_id=" +
                    Text(shop_id) + "&page=" + decimal(page) + "&page_size=20&is_main=");
}

// One catalogue page, its "\u" escapes resolved, loaded into `doc`. The answer is held once,
// its escapes resolved in place and the bytes handed to the document: a page may be tens of
// MiB.
// The first page that failed sets `cause`, if wanted and not set yet.
void fetch_products_page(JsonDocument& doc, Text& cookie_jar, std::string_view shop_id, int page,
                         const Text& headers, std::string* cause) {
  // The previous page goes first: two pages are never held at once.
  doc.init_engine();
  platform::ExchangeReport report;
  WinInetOptions options = get_options(cookie_jar, headers);
  options.report = &report;
  Bytes answer = wininet_fetch(products_url(shop_id, page), options);
  // Read off the window's thread: a page may take seconds to read.
  platform::run_aside([&] {
    cut_at_zero(answer);
    unescape_response_bytes(answer);
    doc.load_taking(std::move(answer));
    if (cause != nullptr && cause->empty() &&
        (!report.ok || (report.status != 0 && report.status != 200) || !doc.exists("data.data"))) {
      *cause = "catalogue: " + answer_fault(report, doc, "data.data");
    }
  });
}

}  // namespace

void login_command(MainWindow& window, MarketState& state) {
  const Text account = window.text(Control::Edit1);
  const Text password = window.text(Control::Edit2);
  const LoginResult result = login_shop(account, password);
  if (result.code.empty()) {
    window.show_message(gbk(kLoginUnansweredText), gbk("登录失败"), MessageStyle::stop);
    return;
  }
  if (result.code != "0") {
    window.show_message(result.info + gbk("(错误码:") + result.code + ")", gbk("登录失败"),
                        MessageStyle::stop);
    return;
  }
  window.show_message(gbk("尊敬的") + result.shop_name +
                          gbk("您好，感谢您选择使用本软件。祝愿您生意兴隆，财源广进！"),
                      gbk("登录成功"), MessageStyle::plain);
  state.cookie_jar = result.cookies;
  state.account = account;
  state.password = password;
  // Once the window has closed (here or during the pause) nothing more goes out.
  if (window.closed()) return;
  register_supplier(state.cookie_jar);
  window.pause_with_events(200);
  if (window.closed()) return;
  load_suppliers(window, state.cookie_jar);
}

LoginResult log_in_again(MarketState& state) {
  LoginResult result = login_shop(state.account, state.password);
  if (result.code == "0") state.cookie_jar = result.cookies;
  return result;
}

void load_suppliers(MainWindow& window, Text& cookie_jar) {
  const Text headers = content_type_header(kJson);
  Bytes answer = wininet_fetch(
      market_url("/api/qlx/supplier/list?page=1&page_size=100&is_shield_goods=&is_shield_notice="),
      get_options(cookie_jar, headers));
  // Read off the window's thread, the bytes taken over: a large answer never freezes the window.
  std::vector<std::pair<Text, int>> suppliers;
  platform::run_aside([&] {
    JsonDocument doc;
    load_answer(doc, answer);
    const int n = doc.count("data.data");
    for (int i = 0; i < n; ++i) {
      const Text element = "data.data[" + decimal(i) + "]";
      // A name is shown in the drop-down and written in records, never sent.
      suppliers.emplace_back(doc.get_text_head(element + ".name", kMaxShownTextBytes),
                             id_value(json_at(doc, element + "['shop_id']")));
    }
  });
  for (const auto& [name, shop_id] : suppliers) window.combo_add(name, shop_id);
  window.combo_select(0);
}

void products_command(MainWindow& window, MarketState& state) {
  // No selection reads as the item value -1, which the request then carries.
  load_products(window, state.cookie_jar, decimal(window.combo_value(window.combo_selection())));
}

void load_products(MainWindow& window, Text& cookie_jar, std::string_view shop_id) {
  load_products(window, cookie_jar, shop_id, nullptr);
}

void load_products(MainWindow& window, Text& cookie_jar, std::string_view shop_id,
                   std::string* cause) {
  const Text headers = content_type_header(kJsonUtf8);
  JsonDocument doc;
  window.list_clear();
  if (window.closed()) return;
  fetch_products_page(doc, cookie_jar, shop_id, 1, headers, cause);
  const int last_page =
      std::min(leading_integer(json_at(doc, "data['last_page']")), kMaxCataloguePages);
  window.pause_with_events(500);
  // Page 1 is asked for again: the first answer only tells how many pages there are.
  for (int page = 1; page <= last_page; ++page) {
    // A window closed during a pause or between rows ends the walk before its next exchange.
    if (window.closed()) return;
    fetch_products_page(doc, cookie_jar, shop_id, page, headers, cause);
    const int n = doc.count("data.data");
    for (int k = 0; k < n; ++k) {
      // A close between rows ends the walk at once, however long the page: a closed window's
      // list is never shown again.
      if (window.closed()) return;
      const Text product = "data.data[" + decimal(k) + "]";
      window.list_add_row();
      // Every write goes to the last row as it is now: a click handled during the event
      // processing below may have changed the list.
      window.list_set_cell(window.list_row_count() - 1, kNoColumn,
                           decimal(window.list_row_count()));
      window.list_set_value(window.list_row_count() - 1, id_value(json_at(doc, product + ".id")));
      // Shown (a line of it) and written in records; the release reads its own from the order
      // page.
      window.list_set_cell(window.list_row_count() - 1, kTitleColumn,
                           doc.get_text_head(product + ".title", kMaxShownTextBytes));
      window.list_set_cell(window.list_row_count() - 1, kStatusColumn,
                           json_at(doc, product + ".added"));
      window.process_events();
    }
    window.process_events();
  }
}

WalkCounts release_rows(MainWindow& window, Text& cookie_jar, const ReleaseObserver& observer) {
  const int n = window.list_row_count();
  WalkCounts counts;
  counts.rows = n;
  for (int row = 0; row < n; ++row) {
    if (window.closed()) break;  // no release goes out once the window has closed
    if (window.list_cell(row, kStatusColumn) == kNotInShop) {
      ReleaseAttempt attempt;
      attempt.row = row;
      attempt.order_page_id = decimal(window.list_value(row));
      attempt.title = window.list_cell(row, kTitleColumn);
      attempt.status = release_product(cookie_jar, attempt.order_page_id, &attempt.cause);
      attempt.released = !attempt.status.empty() && attempt.status != kNotInShop;
      window.list_set_cell(row, kStatusColumn, attempt.status);
      ++(attempt.released ? counts.released : counts.failed);
      if (observer) observer(attempt);
      window.process_events();
    }
    window.process_events();
  }
  counts.skipped = counts.rows - counts.released - counts.failed;
  return counts;
}

WalkCounts release_command(MainWindow& window, MarketState& state,
                           const ReleaseObserver& observer) {
  const WalkCounts walk = release_rows(window, state.cookie_jar, observer);
  window.show_message(gbk("已全部上架"), {}, MessageStyle::plain);
  return walk;
}

void shop_command(MainWindow& window, MarketState& state) {
  const ShopInfo shop = fetch_shop_info(state.cookie_jar);
  if (shop.code != "0") {
    window.show_message(shop.info + gbk("(错误码:") + shop.code + ")", gbk("获取店铺信息失败"),
                        MessageStyle::stop);
    return;
  }
  window.show_message(gbk("即将打开您的店铺链接\r\n") + shop.shop_name, gbk("获取店铺信息成功"),
                      MessageStyle::plain);
  if (window.closed()) return;
  window.open_url(shop_link(shop));
}

void show_announcement(MainWindow& window) {
  JsonDocument doc;
  // Closing the window gives the transfer up at once, so the program never waits on this host.
  WinInetOptions options;
  options.abort = [&window] { return window.closed(); };
  // Anything bigger than a real announcement is junk: it is read only to one byte past the
  // limit, and its connection is closed.
  options.max_body = kMaxAnnouncementBytes;
  Bytes answer = wininet_fetch("http://" + notice_host() + "/qlxnotice.txt", options);
  if (answer.size() > kMaxAnnouncementBytes || window.closed()) return;
  // The UTF-8 answer becomes local text where it stands, and the document takes it over.
  utf8_to_local_in_place(answer);
  doc.load_taking(std::move(answer));
  if (json_at(doc, "code") != "200" || window.closed()) return;
  if (window.show_message(doc.get_text_head("title", kMaxShownTextBytes), gbk("公告"),
                          MessageStyle::yes_no) == MessageButton::yes) {
    window.open_url(doc.get_text("url"));
  }
}

}  // namespace quillax
