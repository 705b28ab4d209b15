#include "journal/cause_text.h"

#include <array>

namespace quillax::journal {
namespace {

struct Phrase {
  std::string_view english;  // the fault as the transports and the walk write it
  std::string_view seller;
  bool prefix;  // the fault starts with `english` (time-outs and certificates name a detail)
};

// Every fault the network backends, the redirect rules and the exchanges write (platform/posix,
// platform/win32, platform/net, market/), in the order they are tried.
constexpr std::array kFaults = {
    Phrase{"name not resolved", "域名无法解析", false},
    Phrase{"connection refused or unreachable", "连接被拒绝", false},
    Phrase{"connection broken", "连接中断", false},
    Phrase{"time-out", "等待超时", true},
    Phrase{"certificate: unknown issuer", "证书不受信任", false},
    Phrase{"certificate: name mismatch", "证书与域名不符", false},
    Phrase{"certificate: expired or not yet valid", "证书已过期或尚未生效", false},
    Phrase{"certificate: revoked", "证书已被吊销", false},
    Phrase{"certificate: revocation check failed", "无法检查证书是否吊销", false},
    Phrase{"certificate", "证书无效", true},
    Phrase{"size cap reached", "返回内容过大", false},
    Phrase{"body broke off", "返回内容不完整", false},
    Phrase{"no response", "服务器没有响应", false},
    Phrase{"too many redirects", "重定向次数过多", false},
    Phrase{"redirect not followed", "不安全的重定向", true},
    Phrase{"given up: the window closed", "窗口已关闭", false},
    // What stops a resumed start before its first run (app/resumed_start.cpp).
    Phrase{"resumed start: no password kept", "系统凭据中没有保存的密码", false},
    Phrase{"resumed start: the credential store could not be read", "无法读取系统凭据", false},
    Phrase{"resumed start: the kept supplier is no longer offered", "保存的供应商已不在供应列表中",
           false},
    Phrase{"resumed start: the kept marketplace is another one", "保存的设置属于另一个平台", false},
};

// The steps a cause may start with, and what failed in the seller's words.
constexpr std::array kSteps = {
    Phrase{"catalogue: ", "产品列表读取失败", true},
    Phrase{"order page: ", "订单页读取失败", true},
    Phrase{"release: ", "上架请求失败", true},
    Phrase{"login: ", "登录失败", true},
};

constexpr std::string_view kNullId = "data.id is null, released again next time";

bool matches(const Phrase& phrase, std::string_view fault) {
  return phrase.prefix ? fault.starts_with(phrase.english) : fault == phrase.english;
}

// "no data.id in the answer, msg.code 40005, msg.info 参数错误" -> "平台返回：参数错误 (代码
// 40005)".
std::string answer_text(std::string_view fault) {
  constexpr std::string_view kCode = ", msg.code ";
  constexpr std::string_view kInfo = ", msg.info ";
  const std::size_t info_at = fault.find(kInfo);
  const std::string_view info =
      info_at == std::string_view::npos ? std::string_view() : fault.substr(info_at + kInfo.size());
  const std::string_view head = fault.substr(0, info_at);
  const std::size_t code_at = head.find(kCode);
  const std::string_view code =
      code_at == std::string_view::npos ? std::string_view() : head.substr(code_at + kCode.size());
  if (info.empty() && code.empty()) return "返回内容无法识别";
  std::string text = "平台返回：";
  text += info.empty() ? std::string_view("无说明") : info;
  if (!code.empty()) text.append(" (代码 ").append(code).append(")");
  return text;
}

std::string fault_text(std::string_view fault) {
  for (const Phrase& phrase : kFaults) {
    if (matches(phrase, fault)) return std::string(phrase.seller);
  }
  constexpr std::string_view kStatus = "HTTP status ";
  if (fault.starts_with(kStatus)) return "HTTP " + std::string(fault.substr(kStatus.size()));
  if (fault.starts_with("no ") && fault.find(" in the answer") != std::string_view::npos) {
    return answer_text(fault);
  }
  constexpr std::string_view kError = "error ";
  if (fault.starts_with(kError)) return "网络错误 " + std::string(fault.substr(kError.size()));
  return "网络错误";
}

}  // namespace

std::string seller_cause(std::string_view cause) {
  if (cause.empty()) return {};
  if (cause == std::string("release: ").append(kNullId)) return "返回的 id 为空，下次再上架";
  for (const Phrase& step : kSteps) {
    if (matches(step, cause)) {
      return std::string(step.seller) + " (" + fault_text(cause.substr(step.english.size())) + ")";
    }
  }
  return fault_text(cause);
}

}  // namespace quillax::journal
