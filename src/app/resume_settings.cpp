/*
 * Reads and writes the resume settings file as a small INI text. resume_settings_text turns
 * ResumeSettings into UTF-8 lines under [resume], with each value escaped. parse_resume_settings
 * walks that text through for_each_setting, unescaping each value and converting it back to local
 * text. The save, load and forget functions tie the text to one file in the Files config folder,
 * and resume_retry_minutes gives the waits for a resumed login that did not reach the marketplace.
 */
#include "app/resume_settings.h"

#include <array>
#include <utility>

#include "http/encodings.h"

namespace quillax {
namespace {

constexpr std::string_view kSection = "[resume]";

// Each backslash is written twice and CR and LF become \r and \n, so a value never spans two lines
// and unescaped() can tell an escape from a literal backslash.
std::string escaped(std::string_view value) {
  std::string out;
  for (const char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string unescaped(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A lone backslash at the very end is kept as it is. A backslash before r or n gives CR or LF,
    // and before any other character gives that character, so a doubled backslash gives one.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const char next = value[++i];
    out += next == 'r' ? '\r' : next == 'n' ? '\n' : next;
  }
  return out;
}

// A decimal int (one optional '-', digits only, in range); nothing otherwise.
std::optional<int> decimal_int(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  // At most ten digits keeps the long long far from overflow before the range check. After its
  // sign, -2147483648 has ten digits and passes, while an eleven-digit text is refused by its
  // length alone.
  if (text.empty() || text.size() > 10) return std::nullopt;
  long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  if (value < -2147483648LL || value > 2147483647LL) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

std::string resume_settings_text(const ResumeSettings& settings) {
  const std::array<std::pair<const char*, std::string>, 5> keys = {{
      {"host", local_to_utf8_text(settings.host)},
      {"account", local_to_utf8_text(settings.account)},
      {"supplier_id", std::to_string(settings.supplier_id)},
      {"supplier_name", local_to_utf8_text(settings.supplier_name)},
      {"interval", local_to_utf8_text(settings.interval)},
  }};
  std::string text =
      "; Quillax上架助手: the timed update a start with --resume brings back.\n"
      "; The password is kept by the system's credential store, never here.\n";
  text += kSection;
  text += '\n';
  // Keys come out in the array's fixed order, one per line; the decimal supplier id also goes
  // through escaped(), which leaves digits unchanged.
  for (const auto& [key, value] : keys) text += std::string(key) + "=" + escaped(value) + "\n";
  return text;
}

void for_each_setting(std::string_view text,
                      const std::function<void(std::string_view section, std::string_view key,
                                               std::string_view value)>& entry) {
  // A leading UTF-8 byte-order mark is dropped so that the first line is read as a key or section.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::string_view section;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without LF is taken whole and empties the text, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      // The whole header line, brackets included, becomes the section, so only a line written
      // exactly as [resume] matches kSection.
      section = line;
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    // Only the first = splits the line, so a value may itself contain =.
    entry(section, line.substr(0, equals), line.substr(equals + 1));
  }
}

std::optional<ResumeSettings> parse_resume_settings(std::string_view text) {
  ResumeSettings settings;
  bool host = false;
  bool account = false;
  std::optional<int> supplier_id;
  for_each_setting(text, [&](std::string_view section, std::string_view key, std::string_view raw) {
    if (section != kSection) return;
    const Text value = utf8_to_local(unescaped(raw));
    if (key == "host") {
      settings.host = value;
      // An empty host or account counts as missing, although the field is still set.
      host = !value.empty();
    } else if (key == "account") {
      settings.account = value;
      account = !value.empty();
    } else if (key == "supplier_id") {
      // The id is read from the raw text, not the unescaped one, so any backslash in it makes
      // decimal_int refuse it.
      supplier_id = decimal_int(raw);
    } else if (key == "supplier_name") {
      settings.supplier_name = value;
    } else if (key == "interval") {
      settings.interval = value;
    }
  });
  // With several lines for the same key, the last one decides.
  if (!host || !account || !supplier_id) return std::nullopt;
  settings.supplier_id = *supplier_id;
  return settings;
}

std::string resume_settings_path(platform::Files& files) {
  const std::string folder = files.config_folder();
  return folder.empty() ? std::string() : files.join(folder, kSettingsFileName);
}

bool save_resume_settings(platform::Files& files, const ResumeSettings& settings,
                          std::string& error) {
  const std::string folder = files.config_folder();
  if (folder.empty()) {
    error = "the system names no settings folder";
    return false;
  }
  // The folder is made first; replace_file writes only if that worked, and any failure leaves its
  // cause in error.
  return files.make_folders(folder, error) &&
         platform::replace_file(files, resume_settings_path(files), resume_settings_text(settings),
                                error);
}

std::optional<ResumeSettings> load_resume_settings(platform::Files& files, std::string& error) {
  const std::string path = resume_settings_path(files);
  std::string text;
  if (path.empty()) {
    error = "the system names no settings folder";
    return std::nullopt;
  }
  if (!files.read_file(path, text, error)) return std::nullopt;
  std::optional<ResumeSettings> settings = parse_resume_settings(text);
  // error is set only on a failed read or parse; a good file leaves it untouched.
  if (!settings) error = path + ": no host, account and supplier_id under [resume]";
  return settings;
}

bool forget_resume_settings(platform::Files& files, std::string& error) {
  const std::string path = resume_settings_path(files);
  // No settings folder means no file can exist there, which counts as forgotten.
  return path.empty() || files.remove_file(path, error);
}

int resume_retry_minutes(int retry) {
  constexpr std::array<int, 5> kMinutes = {1, 2, 5, 10, 30};
  // Retry 3 reads kMinutes[2], which is 5. Retry 0 or below gives 1, and 6 or above gives 30.
  if (retry < 1) return kMinutes[0];
  if (retry > static_cast<int>(kMinutes.size())) return kMinutes.back();
  return kMinutes[static_cast<std::size_t>(retry - 1)];
}

}  // namespace quillax
