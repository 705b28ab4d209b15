// Which answer each request gets: the marketplace's endpoints over HTTPS and the announcement
// over plain HTTP, in the marketplace's form (msg.code, msg.info, data), from what the store
// keeps, or the answer a test scripted for the path in their place. The caller holds the
// server's lock.
#pragma once

#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace quillax::demo {

class DemoStore;

// A member of a JSON request body (UTF-8 on the wire) as UTF-8 text; empty when the body is not
// JSON or has no such member.
std::string body_member(const std::string& body, const std::string& path);

// The marketplace's answer to `req`, whose target up to "?" is `path`: the login, which gives
// a session; every other /api/ path only within a live session (an ended one is answered 401);
// the shop page under /qlx/; 404 for anything else.
void answer_market(DemoStore& store, const httplib::Request& req, httplib::Response& res,
                   const std::string& path);

// The announcement host's answer to `req`: /qlxnotice.txt names the demo account and the shop
// page on the marketplace's `https_port`; 404 for anything else.
void answer_notice(const DemoStore& store, int https_port, const httplib::Request& req,
                   httplib::Response& res);

}  // namespace quillax::demo
