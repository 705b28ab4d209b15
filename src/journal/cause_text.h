// Causes in the seller's language: the English cause of a failed exchange or release, as the log
// writes it, turned into a short Chinese text for the record's 结果 column, 按钮4's tooltip and
// the desktop's notifications. The log keeps the English, which support reads.
#pragma once

#include <string>
#include <string_view>

namespace quillax::journal {

// The seller's text (UTF-8) for a cause as the exchanges and the walk give it: a step
// ("catalogue: ", "order page: ", "release: ", "login: ") and the fault, e.g.
// "order page: HTTP status 503" -> "订单页读取失败 (HTTP 503)". A fault the table does not know
// reads as "网络错误"; the marketplace's own msg.info is kept as it came. The empty cause gives
// the empty text.
std::string seller_cause(std::string_view cause);

}  // namespace quillax::journal
