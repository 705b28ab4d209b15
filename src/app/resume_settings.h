// What a resumed start needs to know besides the password: the shop of the last successful login
// (marketplace host, account), the supplier it times (id and name) and the interval text; the
// settings file's text, where it lives and how it is replaced; and when a resumed login that
// could not reach the marketplace is tried again. The password is never part of this: it lives
// in the system's credential store alone (platform/credential_store.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "text/text.h"

namespace quillax {

// The settings of a resumed timed update. Texts are local (GBK) texts, as the window has them.
struct ResumeSettings {
  Text host;     // the marketplace host, as QUILLAX_MARKET_HOST names it (may carry a port)
  Text account;  // 编辑框1 of the last successful login
  int supplier_id = 0;
  Text supplier_name;
  Text interval;  // 编辑框3's text, minutes
  bool operator==(const ResumeSettings&) const = default;
};

// The settings file's name inside Files::config_folder().
inline constexpr char kSettingsFileName[] = "settings.ini";

// The file's text (UTF-8, LF line ends): a comment, then the section [resume] with the keys
// host, account, supplier_id, supplier_name and interval. A backslash, CR and LF in a value are
// written \\, \r and \n, so each value stays on its line exactly as it was.
std::string resume_settings_text(const ResumeSettings& settings);

// The settings a file's text holds, or nothing when the section lacks a host, an account or a
// decimal supplier_id. A UTF-8 byte-order mark, CR LF line ends, comments (";" or "#"), blank
// lines, unknown keys and other sections are passed over; a later key replaces an earlier one.
std::optional<ResumeSettings> parse_resume_settings(std::string_view text);

// Calls `entry(section, key, value)` for each key=value line of a settings file's text, in
// order: `section` is the line of the last section header ("[resume]"), `value` as written (not
// unescaped). A UTF-8 byte-order mark, CR LF line ends, comments (";" or "#"), blank lines and
// lines without "=" are passed over.
void for_each_setting(std::string_view text,
                      const std::function<void(std::string_view section, std::string_view key,
                                               std::string_view value)>& entry);

// The settings file's path; empty when the system names no settings folder.
std::string resume_settings_path(platform::Files& files);

// Writes the settings file whole through a rename (its folder made when missing). False, with
// the cause in `error`, when it could not; an earlier file is then left as it was.
bool save_resume_settings(platform::Files& files, const ResumeSettings& settings,
                          std::string& error);

// The kept settings; nothing when there is no file or it holds none (the cause in `error`).
std::optional<ResumeSettings> load_resume_settings(platform::Files& files, std::string& error);

// Removes the settings file; true when there is none afterwards.
bool forget_resume_settings(platform::Files& files, std::string& error);

// Minutes to wait before attempt `retry` (1 for the first retry) of a resumed login that could
// not reach the marketplace: 1, 2, 5, 10 and 30, then 30 for every further one.
int resume_retry_minutes(int retry);

}  // namespace quillax
