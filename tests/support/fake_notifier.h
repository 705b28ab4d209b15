// Test double of the notifier seam: records every notification and the icon as it stands.
#pragma once

#include <optional>
#include <vector>

#include "platform/notifier.h"

namespace quillax::testing {

class FakeNotifier final : public platform::Notifier {
 public:
  bool desktop = true;  // false: the desktop cannot be asked
  std::vector<platform::Notice> notices;
  std::optional<platform::TrayIcon> icon;  // the icon while it shows
  int icon_shown = 0;                      // calls of show_icon

  bool notify(const platform::Notice& notice) override {
    if (desktop) notices.push_back(notice);
    return desktop;
  }
  void show_icon(const platform::TrayIcon& shown) override {
    ++icon_shown;
    icon = shown;
  }
  void remove_icon() override { icon.reset(); }
};

}  // namespace quillax::testing
