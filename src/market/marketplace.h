// The marketplace and announcement exchanges, and the commands behind the window's buttons.
//
// Every exchange builds its own header list and JSON document and releases them before it
// returns. Those that talk to the marketplace after the login take the cookie jar by reference:
// it is sent as the request cookies and receives the merge of the cookies the answer set.
// Nothing here raises: a failed exchange reads as empty texts, and only the commands tell the
// user anything, through the window's message box. Every function runs on the window's thread
// except show_announcement, which runs on the announcement thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "form/main_window.h"
#include "market/market_state.h"
#include "text/text.h"

namespace quillax {

// The fixed code that registers a shop with the supplier (member "secret").
inline constexpr std::string_view kRegistrationCode = "Pw3hRy7dKa";

// The outcome of one login exchange. `code` is the JSON text of msg.code ("0" on success, the
// empty text when the answer had none); `cookies` the cookie text the answer set.
struct LoginResult {
  Text code;
  Text info;
  Text shop_name;
  Text cookies;
};

// The shop's identity. `code` as in LoginResult; `shop_id` is the share id of the shop page.
struct ShopInfo {
  Text code;
  Text info;
  Text shop_id;
  Text shop_name;
};

// ---- Login, supplier registration and supplier list ----

// The login body {"name":...,"password":...}: both texts as JSON strings, exactly as typed
// (quotes, backslashes and control characters escaped, nothing else changed).
Text build_login_body(std::string_view account, std::string_view password);

// What 按钮1 says when the login's answer held no msg.code (nothing came, or no JSON): the
// marketplace was not reached as it should be. UTF-8.
inline constexpr std::string_view kLoginUnansweredText = "登录间隔太短，请过几秒再试";

// One login exchange (POST /api/plan-market/shop/login). Sends no cookies.
LoginResult login_shop(std::string_view account, std::string_view password);

// 按钮1: logs in with 编辑框1/编辑框2 and tells the outcome; on success replaces the cookie jar
// by the login's cookies, registers the shop, pauses 200 ms and appends the supplier list to
// 组合框1 (stopping before the next exchange once the window has closed). A failed login changes
// nothing.
void login_command(MainWindow& window, MarketState& state);

// Logs in again with the account and password of the last successful login (state.account,
// state.password), as the marketplace ending the session asks: the same login exchange as 按钮1,
// but no box, no registration and no supplier list. When it succeeds (code "0") the cookie jar
// is replaced by the login's cookies, as 按钮1 does; otherwise nothing changes. Returns the
// login's result.
LoginResult log_in_again(MarketState& state);

// Registers the shop with the supplier (POST /api/plan-market/supplier/add); the answer is not
// looked at.
void register_supplier(Text& cookie_jar);

// Appends one 组合框1 entry per supplier (text = name, item value = shop_id) and selects the
// box's first entry.
void load_suppliers(MainWindow& window, Text& cookie_jar);

// ---- Product catalogue ----

// 按钮2: load_products for the item value of 组合框1's selected entry (-1 when none).
void products_command(MainWindow& window, MarketState& state);

// Empties 超级列表框1 and fills it with every product of the supplier `shop_id` (decimal text),
// page by page: No = row number over all pages, 产品名称 = title, 状态 = JSON text of "added",
// item value = the product's order-page id. Asks for at most 1000 pages. Lets window events run
// between rows and pages; once the window has closed it adds no further row and asks for no
// further page.
void load_products(MainWindow& window, Text& cookie_jar, std::string_view shop_id);
// The same, telling in `cause` (UTF-8) why the catalogue did not come whole: "catalogue: " and
// the first failed page's fault (the exchange's cause, the HTTP status, or the answer's msg.code
// and msg.info when it held no product list). Left empty when every page came.
void load_products(MainWindow& window, Text& cookie_jar, std::string_view shop_id,
                   std::string* cause);

// ---- Product release ----

// One release attempt of a walk, told to the walk's observer after the row's 状态 is written.
struct ReleaseAttempt {
  int row = 0;
  Text order_page_id;     // decimal text of the row's item value
  Text title;             // the row's 产品名称 (GBK)
  Text status;            // what release_product returned
  bool released = false;  // a new id came back (neither empty nor "null")
  std::string cause;      // why not, when not (UTF-8)
};
using ReleaseObserver = std::function<void(const ReleaseAttempt&)>;

// What a walk did with the rows it found.
struct WalkCounts {
  int rows = 0;      // rows when it started
  int released = 0;  // attempts that got a new id
  int failed = 0;    // attempts that did not
  int skipped = 0;   // rows not in "null", or left when the window closed
};

// 按钮3: release_rows, then the message "已全部上架"; returns the walk's counts.
WalkCounts release_command(MainWindow& window, MarketState& state,
                           const ReleaseObserver& observer = {});

// The release walk: for every row present when it starts whose 状态 is exactly "null", releases
// the product of the row's item value and writes the result into 状态, then tells `observer`
// (if any). Lets window events run after every row; once the window has closed it releases
// nothing more. Shared by the release command and the timed run.
WalkCounts release_rows(MainWindow& window, Text& cookie_jar, const ReleaseObserver& observer = {});

// Reads the order page of `order_page_id` and posts its release. Returns the new status text:
// the JSON text of the release answer's data.id, or the empty text when the order page had no
// data.id (nothing is posted then) or the release failed. With `cause`, a result that is empty
// or "null" comes with the reason (UTF-8): the transport's cause, the HTTP status or the answer's
// own msg.code and msg.info.
Text release_product(Text& cookie_jar, std::string_view order_page_id);
Text release_product(Text& cookie_jar, std::string_view order_page_id, std::string* cause);

// The release body for an order-page answer: a compact JSON object of eleven string members
// (title, parent_id, selling_point, commission_rule, is_need_photo, description, image1,
// fetch_code, status, fetch_code2, expect_income) that carries every value exactly. An answer
// in raw UTF-8 is read as UTF-8; a character GBK lacks stays in the body in its four-byte form,
// which the request carries as UTF-8.
Text build_release_body(std::string_view order_page);

// Posts a release body (POST /api/plan-market/order-page/release); returns the JSON text of
// the answer's data.id, empty when there is none.
Text post_release(Text& cookie_jar, std::string_view body);
Text post_release(Text& cookie_jar, std::string_view body, std::string* cause);

// ---- Shop link ----

// The shop's identity (GET /api/plan-market/user/shop).
ShopInfo fetch_shop_info(Text& cookie_jar);

// The shop page: "https://" + host + "/qlx/#/minishop?share_id=" + shop_id (as it is) +
// "&shop_name=" + the name's UTF-8 bytes percent-encoded.
Text shop_link(const ShopInfo& shop);

// 按钮5: fetches the shop's identity, tells it, and opens the shop page in the browser.
void shop_command(MainWindow& window, MarketState& state);

// ---- Start-up announcement ----

// The largest announcement document that is read (64 KiB). A real one is a few hundred bytes;
// a title as long as a message box shows fits many times over.
inline constexpr std::size_t kMaxAnnouncementBytes = std::size_t{64} << 10;

// Fetches http://<announcement host>/qlxnotice.txt; when its code is 200 shows its title in a
// Yes/No box captioned "公告" and opens its url on Yes. Reports nothing otherwise: neither for
// a document over kMaxAnnouncementBytes. Once the window has closed the transfer is given up
// and nothing more is done, so the program's end never waits on the host. Runs on the
// announcement thread and touches no control and not the cookie jar.
void show_announcement(MainWindow& window);

// ---- Shared reading rule ----

// The leading decimal integer of a text (white space and one sign allowed first; reading stops
// at the first other character; 0 without digits), saturated to the int range.
int leading_integer(std::string_view text);

// The item value for the JSON text of an id (a product's order-page id, a supplier's shop_id):
// a number's integer part (toward zero), leading_integer for any other text. A number outside
// the 32-bit range, in exponent form included, gives 0, as a missing id does: saturated or cut
// at its exponent it would name another product or supplier.
int id_value(std::string_view json_text);

}  // namespace quillax
