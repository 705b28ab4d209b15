/*
 * Chooses the response to each marketplace or announcement request, and a scripted answer stored
 * for the path always wins. answer_market lets only the login through without a session and
 * requires a live DemoStore session for every other /api/ path. It then dispatches by method and
 * exact path to small handlers, which read the JSON body through body_member and build envelopes
 * from the store's catalogues and shop. Several handlers call rotate_track, so successive answers
 * carry changing cookies.
 */
#include "demo_routes.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include <httplib.h>

#include "demo_data.h"
#include "demo_market.h"
#include "demo_store.h"
#include "http/encodings.h"
#include "json/json_document.h"

namespace quillax::demo {
namespace {

// Compared with the body's secret member by supplier_add; any other value, or no such member, is
// answered with code 40001.
constexpr char kRegistrationSecret[] = "Pw3hRy7dKa";
constexpr int kNotLoggedIn = 401;

// Falls back only when the parameter is absent. A present but non-numeric value parses as 0, and
// out-of-range values are clamped, e.g. page=99999999999 becomes INT_MAX.
int int_param(const httplib::Request& req, const char* name, int fallback) {
  if (!req.has_param(name)) return fallback;
  const long value = std::strtol(req.get_param_value(name).c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

void reply(httplib::Response& res, const std::string& json) {
  res.set_content(json, "application/json;charset=utf-8");
}

// A second cookie that changes with some answers, so that clients must merge.
void rotate_track(DemoStore& store, httplib::Response& res) {
  // Each call draws a fresh number, so successive answers carry t1, t2 and so on; httplib adds
  // this as a further Set-Cookie header beside any session cookie.
  res.set_header("Set-Cookie", std::string(kTrackCookie) + "=t" +
                                   std::to_string(store.next_track()) + "; Path=/; Secure");
}

void login(DemoStore& store, const httplib::Request& req, httplib::Response& res) {
  const std::string name = body_member(req.body, "name");
  const std::string password = body_member(req.body, "password");
  // Presence is checked before correctness, so an empty or missing field gets 10001 and a wrong
  // pair 10002.
  if (name.empty() || password.empty()) {
    return reply(res, envelope(10001, "请输入账号和密码", "null"));
  }
  if (name != kDemoAccount || password != kDemoPassword) {
    return reply(res, envelope(10002, "账号或密码错误", "null"));
  }
  // Each successful login opens a new session rather than reusing one, and its token becomes the
  // HttpOnly cookie.
  res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + store.open_session() +
                                   "; Path=/; HttpOnly; Secure");
  rotate_track(store, res);
  const Shop& shop = store.shop();
  reply(res,
        envelope(0, "登录成功",
                 json_object({{"name", json_quote(shop.seller_name)},
                              {"shop_id", std::to_string(shop.shop_id)},
                              {"avatar", json_quote("https://img.demo-market.test/a/" +
                                                    std::to_string(shop.shop_id) + ".png")}})));
}

void supplier_add(const httplib::Request& req, httplib::Response& res) {
  if (body_member(req.body, "secret") != kRegistrationSecret) {
    return reply(res, envelope(40001, "邀请码无效", "null"));
  }
  reply(res, envelope(0, "添加成功", "[]"));
}

void products(DemoStore& store, const httplib::Request& req, httplib::Response& res) {
  // A missing or unparsable shop_id reads as 0 through strtoll; paging defaults to page 1 of 20.
  const Supplier* s =
      store.supplier(std::strtoll(req.get_param_value("shop_id").c_str(), nullptr, 10));
  if (s == nullptr) return reply(res, envelope(40004, "供应商不存在", "null"));
  rotate_track(store, res);
  reply(res, products_page_json(*s, int_param(req, "page", 1), int_param(req, "page_size", 20)));
}

void order_page(DemoStore& store, const httplib::Request& req, httplib::Response& res) {
  // order_page_id is a product id, searched across every supplier; an unknown one is answered
  // 40004 without rotating the track cookie.
  const Product* p =
      store.product(std::strtoll(req.get_param_value("order_page_id").c_str(), nullptr, 10));
  if (p == nullptr) return reply(res, envelope(40004, "商品不存在或已下架", "null"));
  rotate_track(store, res);
  reply(res, order_page_json(*p));
}

void release(DemoStore& store, const httplib::Request& req, httplib::Response& res) {
  Product* p = store.product(std::strtoll(body_member(req.body, "parent_id").c_str(), nullptr, 10));
  // An unknown parent_id and an empty or absent title share code 40005, so the answer does not
  // tell them apart.
  if (p == nullptr || body_member(req.body, "title").empty()) {
    return reply(res, envelope(40005, "参数错误，上架失败", "null"));
  }
  const long long id = store.release(*p, req.body);
  reply(res, envelope(0, "上架成功", json_object({{"id", std::to_string(id)}})));
}

}  // namespace

std::string body_member(const std::string& body, const std::string& path) {
  JsonDocument doc;
  // Converted to the local encoding for parsing and back, so callers pass and get UTF-8; a body
  // that does not parse gives the same empty result as a missing member.
  if (!doc.load(utf8_to_local(body))) return {};
  return local_to_utf8_text(doc.get_text(path));
}

void answer_market(DemoStore& store, const httplib::Request& req, httplib::Response& res,
                   const std::string& path) {
  // Checked before the session gate, so a scripted answer is sent as given even without a session.
  if (const ScriptedAnswer* a = store.answer(path)) {
    for (const std::string& c : a->set_cookies) res.set_header("Set-Cookie", c);
    res.status = a->status;
    res.set_content(a->body, a->content_type.c_str());
    return;
  }
  const bool post = req.method == "POST";
  // Matched before the session gate, since it is the only /api/ path that must work without a
  // session.
  if (post && path == "/api/plan-market/shop/login") return login(store, req, res);
  if (path.rfind("/api/", 0) == 0) {
    const DemoStore::Session live = store.session(req.get_header_value("Cookie"));
    if (live != DemoStore::Session::live) {
      // A session that has ended is answered with the status too, as the marketplace does;
      // a cookie it never gave only in the envelope.
      if (live == DemoStore::Session::ended) res.status = kNotLoggedIn;
      return reply(res, envelope(kNotLoggedIn, "登录已失效，请重新登录", "null"));
    }
  }
  if (post && path == "/api/plan-market/supplier/add") return supplier_add(req, res);
  if (!post && path == "/api/qlx/supplier/list") {
    return reply(res, supplier_list_json(store.suppliers(), int_param(req, "page", 1),
                                         int_param(req, "page_size", 20)));
  }
  if (!post && path == "/api/plan-market/supplier/products") return products(store, req, res);
  if (!post && path == "/api/plan-market/order-page") return order_page(store, req, res);
  if (post && path == "/api/plan-market/order-page/release") return release(store, req, res);
  if (!post && path == "/api/plan-market/user/shop") {
    rotate_track(store, res);
    return reply(res, envelope(0, "success",
                               json_object({{"shop_id", std::to_string(store.shop().shop_id)},
                                            {"shop_name", json_quote(store.shop().shop_name)}})));
  }
  if (!post && path.rfind("/qlx/", 0) == 0) {
    return res.set_content(
        "<!doctype html><meta charset=utf-8><title>迷你店铺</title>"
        "<p>演示市场的店铺页面。</p>",
        "text/html;charset=utf-8");
  }
  // Reached by unknown paths and by known paths with the other method, e.g. a GET to the login
  // path.
  res.status = 404;
  reply(res, envelope(404, "接口不存在", "null"));
}

void answer_notice(const DemoStore& store, int https_port, const httplib::Request& req,
                   httplib::Response& res) {
  // The query is cut off first, e.g. /qlxnotice.txt?v=2 is served as /qlxnotice.txt, and scripted
  // answers use the trimmed path too.
  const std::string path = req.target.substr(0, req.target.find('?'));
  if (const ScriptedAnswer* a = store.answer(path)) {
    res.status = a->status;
    res.set_content(a->body, a->content_type.c_str());
    return;
  }
  if (path != "/qlxnotice.txt") {
    res.status = 404;
    return;
  }
  // Stored as UTF-8 text, as the announcement host keeps it.
  res.set_content("{\"code\":200,\"title\":\"欢迎使用演示市场：账号 " + std::string(kDemoAccount) +
                      "，密码 " + kDemoPassword +
                      "。是否查看店铺页面？\",\"url\":\"https://127.0.0.1:" +
                      std::to_string(https_port) + "/qlx/#/minishop\"}",
                  "text/plain;charset=utf-8");
}

}  // namespace quillax::demo
