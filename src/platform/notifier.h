// The notifier seam: what the timed update tells the desktop while the seller is away. A
// notification when a timed run goes wrong and when it works again, and the timer's icon in the
// notification area while the timer is armed. Linux: the freedesktop notification service over
// QtDBus and Qt's tray icon (platform/qt); Windows: the notification-area icon and its balloon
// (platform/win32). Tests use the recording fake of tests/support. Texts are UTF-8.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillax::platform {

// One notification: a summary line and a body.
struct Notice {
  std::string summary;
  std::string body;
  bool failure = false;  // true: critical urgency, the error icon; false: normal, information
};

// The timer's icon in the notification area: its tooltip and its menu. A click on the icon
// shows and raises the program's window, and so does the menu's first entry; choosing any other
// entry runs `chosen` with its index, on the window's thread.
struct TrayIcon {
  std::string tooltip;
  std::vector<std::string> menu;
  std::function<void(int index)> chosen;
};

class Notifier {
 public:
  virtual ~Notifier() = default;

  // Shows `notice` on the desktop and returns without waiting for the seller: nothing waits
  // for a click. False when the desktop could not be asked; the backend then tells
  // diagnose() why, once, until a notification gets through again. Window's thread.
  virtual bool notify(const Notice& notice) = 0;

  // Shows the icon, or brings an icon already shown up to date. Where the desktop has no
  // notification area nothing shows (the backend says so once). Window's thread.
  virtual void show_icon(const TrayIcon& icon) = 0;

  // Takes the icon away; nothing when none shows. The backend also takes it away when it is
  // destroyed and when the window closes. Window's thread.
  virtual void remove_icon() = 0;
};

// The build's backend. Makes no system call before its first use. Window's thread, after
// make_ui.
std::unique_ptr<Notifier> make_notifier();

}  // namespace quillax::platform
