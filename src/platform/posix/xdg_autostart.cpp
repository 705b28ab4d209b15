// The autostart seam over the XDG autostart folder: a desktop entry in
// $XDG_CONFIG_HOME/autostart that the desktop runs when the user's session starts.
#include "platform/posix/xdg_autostart.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "platform/autostart.h"
#include "platform/files.h"

namespace quillax::platform {

std::string autostart_entry_text(std::string_view program) {
  // Inside the quotes of an Exec argument a '"', '`', '$' and '\' take a backslash; then, as in
  // every string value, each backslash is doubled, and '%' is doubled for the field codes.
  std::string quoted = "\"";
  for (const char c : program) {
    if (c == '\\') {
      quoted += "\\\\\\\\";
      continue;
    }
    if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
    if (c == '%') quoted += '%';
    if (c == '\n' || c == '\r' || c == '\t') {
      quoted += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
      continue;
    }
    quoted += c;
  }
  quoted += '"';
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Quillax上架助手\n"
         "Comment=Resumes the timed update after the session starts\n"
         "Exec=" +
         quoted +
         " --resume\n"
         "Icon=quillax\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::string autostart_entry_path() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/')
    return std::string(config) + "/autostart/quillax.desktop";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return {};
  return std::string(home) + "/.config/autostart/quillax.desktop";
}

namespace {

// This program's own path, as the kernel knows it.
std::string own_path() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(n));
  return path;
}

class XdgAutostart : public Autostart {
 public:
  bool enable(std::string& why) override {
    const std::string path = autostart_entry_path();
    const std::string program = own_path();
    if (path.empty() || program.empty()) {
      why = path.empty() ? "no XDG_CONFIG_HOME and no HOME" : "this program's path is unknown";
      return false;
    }
    Files& files = system_files();
    return files.make_folders(path.substr(0, path.rfind('/')), why) &&
           replace_file(files, path, autostart_entry_text(program), why);
  }

  bool disable(std::string& why) override {
    const std::string path = autostart_entry_path();
    return path.empty() || system_files().remove_file(path, why);
  }

  bool enabled() override {
    const std::string path = autostart_entry_path();
    return !path.empty() && access(path.c_str(), F_OK) == 0;
  }
};

}  // namespace

std::unique_ptr<Autostart> make_autostart() { return std::make_unique<XdgAutostart>(); }

}  // namespace quillax::platform
