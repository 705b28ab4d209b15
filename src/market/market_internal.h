// Helpers the marketplace exchanges and commands share; not part of the layer's interface.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "http/fetch.h"
#include "json/json_document.h"
#include "text/text.h"
#include "text/text_source.h"

namespace quillax::market_detail {

// Method index of POST in the request facilities.
inline constexpr int kPost = 1;

// The two Content-Type values the marketplace requests carry.
inline constexpr std::string_view kJsonUtf8 = "application/json;charset=UTF-8";
inline constexpr std::string_view kJson = "application/json";

// The header text of a one-entry header list "Content-Type: <content_type>".
Text content_type_header(std::string_view content_type);

// A POST of a local-text body with the cookie jar as request cookies (sent, then merged) and
// the header text; every other parameter at its default. The views must outlive the call.
WinHttpOptions post_options(std::string_view body, Text& cookie_jar, std::string_view headers);

// A GET with the cookie jar as request cookies and the header text, the rest at defaults.
WinInetOptions get_options(Text& cookie_jar, std::string_view headers);

// The JSON text of the value at `path` read back as a document of its own: a number's digits,
// "null" for null, empty for a missing value (the way result codes and ids are read).
Text json_at(const JsonDocument& doc, std::string_view path);

// Why an answer gave no usable `wanted` (data.id), for the record and the log: the exchange's
// cause, a status other than 200, or the answer's msg.code and msg.info (UTF-8, msg.info cut
// short).
std::string answer_fault(const platform::ExchangeReport& report, const JsonDocument& doc,
                         std::string_view wanted = "data.id");

// Loads an answer as local text into `doc`, as a text of its bytes up to the first zero byte
// loads, taking the bytes over: a large answer is never held twice.
void load_answer(JsonDocument& doc, Bytes& answer);

// The release body for an order page already loaded, made as it is read; the source keeps the
// page.
std::shared_ptr<const text::TextSource> release_body_source(JsonDocument order_page);

// Posts the release with these options (a body and its headers set) and reads the answer's
// data.id, as post_release.
Text post_release_with(WinHttpOptions options, std::string* cause);

}  // namespace quillax::market_detail
